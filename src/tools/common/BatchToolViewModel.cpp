// The ffmpeg tools' options over the shared page of a list tool (see BatchToolViewModel.h).
#include "tools/common/BatchToolViewModel.h"

namespace tools {

BatchToolViewModel::BatchToolViewModel(QObject *parent) : BatchListViewModel(parent) {}

bool BatchToolViewModel::shutdownWhenFinished() const
{
    return batch()->shutdownWhenFinished();
}

bool BatchToolViewModel::ffmpegReady() const
{
    return batch()->ffmpegReady();
}

void BatchToolViewModel::setShutdownWhenFinished(bool shutdownWhenFinished)
{
    if (!batch()->setShutdownWhenFinished(shutdownWhenFinished))
        return;
    applyPresetToTasks();
    emit shutdownWhenFinishedChanged();
}

} // namespace tools
