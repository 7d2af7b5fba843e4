// Rows of the video-compress window's task list.
#pragma once

#include "tools/common/FFmpegTaskListModel.h"

#include <QList>

class VideoCompressTask;

class VideoCompressTaskModel : public tools::FFmpegTaskListModel
{
public:
    enum Role {
        TargetFormatRole = FirstToolRole,
        TargetResolutionRole,
        CompressionModeLabelRole,
        CompressionRatioTextRole,
        TargetSizeLabelRole,
        TargetSizeTextRole,
        StatusRole,
        ProgressRole,
        MessageRole,
    };

    explicit VideoCompressTaskModel(QObject *parent = nullptr);
    ~VideoCompressTaskModel() override;

    VideoCompressTask *taskObjectAt(int row) const;
    QList<VideoCompressTask *> tasks() const;

protected:
    bool isOwnType(const BackgroundTask &task) const override;
};
