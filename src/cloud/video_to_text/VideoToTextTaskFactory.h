// Makes video-to-text jobs with fresh task ids.
#pragma once

#include "cloud/video_to_text/VideoToTextParams.h"

#include <memory>

class VideoToTextTask;

class VideoToTextTaskFactory
{
public:
    // Never null.
    std::unique_ptr<VideoToTextTask> createTask(const VideoToTextParams &params) const;
};
