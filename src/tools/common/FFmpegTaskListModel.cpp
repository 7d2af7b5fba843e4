// Rows and list edits shared by the ffmpeg tools' task list models.
#include "tools/common/FFmpegTaskListModel.h"

#include "tools/common/FFmpegOutputTask.h"

namespace tools {

FFmpegTaskListModel::FFmpegTaskListModel(QVector<ToolRole> toolRoles, QObject *parent)
    : TaskListModel(std::move(toolRoles), parent)
{
}

bool FFmpegTaskListModel::containsTask(const FFmpegOutputTask *task) const
{
    // The row list holds non-const pointers, so the pointer is cast only to search for it; a null
    // task is never searched and gives false.
    return task && rowTasks().contains(const_cast<FFmpegOutputTask *>(task));
}

FFmpegOutputTask *FFmpegTaskListModel::outputTaskAt(int row) const
{
    return rowTask(row);
}

void FFmpegTaskListModel::setSourceFileSizeOf(BackgroundTask &task, qint64 bytes)
{
    // The task is treated as an FFmpegOutputTask, the row type of this model.
    static_cast<FFmpegOutputTask &>(task).setSourceFileSizeBytes(bytes);
}

QVariantMap FFmpegTaskListModel::taskAt(int row) const
{
    QVariantMap map;
    const QModelIndex idx = index(row, 0);
    // Keys are the names from roleNames, so each tool model's added roles appear too; an
    // out-of-range row gives an invalid index and thus invalid values.
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(idx, it.key()));
    return map;
}

} // namespace tools
