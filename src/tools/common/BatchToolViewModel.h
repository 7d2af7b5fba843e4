// What the format-convert and video-compress view models add to the page of a list tool
// (BatchListViewModel): the shutdown option and whether ffmpeg was found.
#pragma once

#include "tools/common/BatchListViewModel.h"

namespace tools {

class BatchToolViewModel : public BatchListViewModel
{
    Q_OBJECT
    Q_PROPERTY(bool shutdownWhenFinished READ shutdownWhenFinished WRITE setShutdownWhenFinished NOTIFY
                   shutdownWhenFinishedChanged)
    Q_PROPERTY(bool ffmpegReady READ ffmpegReady NOTIFY ffmpegReadyChanged)

public:
    bool shutdownWhenFinished() const;
    bool ffmpegReady() const;

public slots:
    void setShutdownWhenFinished(bool shutdownWhenFinished);

signals:
    void shutdownWhenFinishedChanged();
    void ffmpegReadyChanged();
    void ffmpegStatusTextChanged();

protected:
    explicit BatchToolViewModel(QObject *parent);
};

} // namespace tools
