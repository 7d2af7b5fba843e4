// Makes video-compress tasks with fresh ids and the shared prober.
#pragma once

#include "tools/video_compress/VideoCompressParams.h"

#include <memory>

class FFprobeService;
class VideoCompressTask;

class VideoCompressTaskFactory
{
public:
    explicit VideoCompressTaskFactory(FFprobeService *prober);
    std::unique_ptr<VideoCompressTask> createTask(const VideoCompressParams &params) const;

private:
    FFprobeService *m_ffprobeService = nullptr;
};
