// Rows and list edits every tool's task list shares (see TaskListBase.h).
#include "tools/common/TaskListBase.h"

#include "tasks/BackgroundTask.h"

namespace tools {

TaskListBase::TaskListBase(QObject *parent) : QAbstractListModel(parent) {}

int TaskListBase::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_tasks.size();
}

void TaskListBase::removeAt(int row)
{
    if (row < 0 || row >= m_tasks.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_tasks.removeAt(row);
    endRemoveRows();
}

void TaskListBase::clear()
{
    if (m_tasks.isEmpty())
        return;
    beginResetModel();
    m_tasks.clear();
    endResetModel();
}

BackgroundTask *TaskListBase::taskAtRow(int row) const
{
    return row >= 0 && row < m_tasks.size() ? m_tasks.at(row) : nullptr;
}

BackgroundTask *TaskListBase::taskWithId(const QString &taskId) const
{
    for (BackgroundTask *task : m_tasks) {
        if (task->taskId() == taskId)
            return task;
    }
    return nullptr;
}

bool TaskListBase::containsSourcePath(const QString &path) const
{
    for (const BackgroundTask *task : m_tasks) {
        if (sourcePathOf(*task) == path)
            return true;
    }
    return false;
}

void TaskListBase::notifyTaskChanged(const BackgroundTask *task)
{
    const int row = m_tasks.indexOf(const_cast<BackgroundTask *>(task));
    if (row < 0)
        return;
    const QModelIndex idx = index(row, 0);
    emit dataChanged(idx, idx, {});
}

int TaskListBase::appendRow(BackgroundTask *task)
{
    if (!task)
        return -1;
    const int row = m_tasks.size();
    beginInsertRows(QModelIndex(), row, row);
    m_tasks.append(task);
    endInsertRows();
    return row;
}

} // namespace tools
