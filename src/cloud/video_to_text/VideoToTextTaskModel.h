// Rows of the video-to-text window's job list.
#pragma once

#include "tools/common/TaskListModel.h"

#include <QList>

class VideoToTextTask;

class VideoToTextTaskModel : public tools::TaskListModel<VideoToTextTask>
{
public:
    enum Role {
        TargetFormatRole = FirstToolRole,
        TargetLanguageRole,
        StatusRole,
        ProgressRole,
        MessageRole,
    };

    explicit VideoToTextTaskModel(QObject *parent = nullptr);
    ~VideoToTextTaskModel() override;

    // Null for a row out of range.
    VideoToTextTask *taskObjectAt(int row) const;
    QList<VideoToTextTask *> tasks() const;

protected:
    void setSourceFileSizeOf(BackgroundTask &task, qint64 bytes) override;
};
