// Base of the ffmpeg tools' task list models: the rows and the edits shared by every tool; each
// tool's model adds its own roles.
#pragma once

#include "tools/common/TaskListModel.h"

#include <QList>
#include <QVariantMap>

namespace tools {

class FFmpegOutputTask;

class FFmpegTaskListModel : public TaskListModel<FFmpegOutputTask>
{
public:
    bool containsTask(const FFmpegOutputTask *task) const;
    // Every role of the row, by name; invalid values for a row out of range.
    QVariantMap taskAt(int row) const;
    // Null for a row out of range.
    FFmpegOutputTask *outputTaskAt(int row) const;
    void setSourceFileSizeOf(BackgroundTask &task, qint64 bytes) override;

protected:
    FFmpegTaskListModel(QVector<ToolRole> toolRoles, QObject *parent);
};

} // namespace tools
