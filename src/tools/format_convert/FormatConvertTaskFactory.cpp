// Format-convert task factory.
#include "tools/format_convert/FormatConvertTaskFactory.h"

#include "tools/format_convert/FormatConvertTask.h"

#include <QUuid>

FormatConvertTaskFactory::FormatConvertTaskFactory(FFprobeService *prober) : m_ffprobeService(prober) {}

std::unique_ptr<FormatConvertTask>
FormatConvertTaskFactory::createTask(const FormatConvertParams &params) const
{
    return std::make_unique<FormatConvertTask>(QUuid::createUuid().toString(QUuid::WithoutBraces), params,
                                               m_ffprobeService);
}
