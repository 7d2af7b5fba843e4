// Rows of the format-convert window's task list.
#pragma once

#include "tools/common/FFmpegTaskListModel.h"

#include <QList>

#include <memory>

class FormatConvertTask;

class FormatConvertTaskModel : public tools::FFmpegTaskListModel
{
public:
    enum Role {
        TargetFormatRole = FirstToolRole,
        TargetResolutionRole,
        StatusRole,
        ProgressRole,
        MessageRole,
    };

    explicit FormatConvertTaskModel(QObject *parent = nullptr);
    ~FormatConvertTaskModel() override;

    // Also logs each added row.
    int addTask(std::unique_ptr<BackgroundTask> task) override;
    FormatConvertTask *taskObjectAt(int row) const;
    QList<FormatConvertTask *> tasks() const;

protected:
    bool isOwnType(const BackgroundTask &task) const override;
};
