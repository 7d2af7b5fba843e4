// Video-to-text job factory.
#include "cloud/video_to_text/VideoToTextTaskFactory.h"

#include "cloud/video_to_text/VideoToTextTask.h"

#include <QUuid>

// Each job gets a freshly generated UUID, written without braces, as its task id.
std::unique_ptr<VideoToTextTask> VideoToTextTaskFactory::createTask(const VideoToTextParams &params) const
{
    return std::make_unique<VideoToTextTask>(QUuid::createUuid().toString(QUuid::WithoutBraces), params);
}
