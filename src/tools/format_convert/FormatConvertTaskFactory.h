// Makes format-convert tasks with fresh ids and the shared prober.
#pragma once

#include "tools/format_convert/FormatConvertParams.h"

#include <memory>

class FFprobeService;
class FormatConvertTask;

class FormatConvertTaskFactory
{
public:
    explicit FormatConvertTaskFactory(FFprobeService *prober);
    std::unique_ptr<FormatConvertTask> createTask(const FormatConvertParams &params) const;

private:
    FFprobeService *m_ffprobeService = nullptr;
};
