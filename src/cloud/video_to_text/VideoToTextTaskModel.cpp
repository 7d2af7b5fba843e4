// Video-to-text job list model.
#include "cloud/video_to_text/VideoToTextTaskModel.h"

#include "cloud/video_to_text/VideoToTextTask.h"

VideoToTextTaskModel::VideoToTextTaskModel(QObject *parent)
    : TaskListModel({{"targetFormat", &read<VideoToTextTask, &VideoToTextTask::targetFormat>},
                     {"targetLanguage", &read<VideoToTextTask, &VideoToTextTask::targetLanguage>}},
                    parent)
{
    // The table above lists every role of the enum between the opening ones and the job's.
    static_assert(StatusRole == FirstToolRole + 2, "one reader a role of the tool");
}

VideoToTextTaskModel::~VideoToTextTaskModel() = default;

VideoToTextTask *VideoToTextTaskModel::taskObjectAt(int row) const
{
    return rowTask(row);
}

QList<VideoToTextTask *> VideoToTextTaskModel::tasks() const
{
    return tasksAs<VideoToTextTask>();
}

void VideoToTextTaskModel::setSourceFileSizeOf(BackgroundTask &task, qint64 bytes)
{
    static_cast<VideoToTextTask &>(task).setSourceFileSizeBytes(bytes);
}
