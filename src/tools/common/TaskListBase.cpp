// Rows and list edits every tool's task list shares (see TaskListBase.h).
#include "tools/common/TaskListBase.h"

#include "tasks/BackgroundTask.h"

#include <algorithm>

namespace tools {

TaskListBase::TaskListBase(QObject *parent) : QAbstractListModel(parent) {}

TaskListBase::~TaskListBase() = default;

int TaskListBase::rowCount(const QModelIndex &parent) const
{
    // Flat list: only the invisible root has rows, and any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TaskListBase::addTask(std::unique_ptr<BackgroundTask> task)
{
    // A refused task is freed here when task goes out of scope.
    if (!task || !isOwnType(*task))
        return -1;
    const int row = rowCount();
    // The raw pointer is taken before the move, because task is empty after push_back.
    BackgroundTask *added = task.get();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(std::move(task));
    endInsertRows();
    notifyTaskChanged(added);
    return row;
}

void TaskListBase::removeAt(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The task is moved out before erase, so erase destroys only an empty pointer. Retirement runs
    // after endRemoveRows, once views no longer show the row.
    std::unique_ptr<BackgroundTask> task = std::move(m_rows[static_cast<size_t>(row)]);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    retire(std::move(task));
}

void TaskListBase::clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    std::vector<std::unique_ptr<BackgroundTask>> cleared;
    // The swap empties m_rows inside the reset; the tasks are handed on only after views have seen
    // the empty list.
    cleared.swap(m_rows);
    endResetModel();
    for (std::unique_ptr<BackgroundTask> &task : cleared)
        retire(std::move(task));
}

void TaskListBase::setRetirement(Retirement retirement)
{
    m_retirement = std::move(retirement);
}

void TaskListBase::retire(std::unique_ptr<BackgroundTask> task)
{
    // Without a retirement, the task is freed when this parameter goes out of scope.
    if (m_retirement)
        m_retirement(std::move(task));
}

BackgroundTask *TaskListBase::taskAtRow(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
}

QList<BackgroundTask *> TaskListBase::rowTasks() const
{
    return tasksAs<BackgroundTask>();
}

BackgroundTask *TaskListBase::taskWithId(const QString &taskId) const
{
    // A linear scan that returns the first match. It dereferences each row without a null check,
    // which holds because addTask never stores a null task.
    const auto it = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                 [&taskId](const auto &task) { return task->taskId() == taskId; });
    return it == m_rows.cend() ? nullptr : it->get();
}

bool TaskListBase::containsSourcePath(const QString &path) const
{
    // Calls the subclass's sourcePathOf for each row and compares the paths as exact strings.
    return std::any_of(m_rows.cbegin(), m_rows.cend(),
                       [this, &path](const auto &task) { return sourcePathOf(*task) == path; });
}

void TaskListBase::notifyTaskChanged(const BackgroundTask *task)
{
    const auto it =
        std::find_if(m_rows.cbegin(), m_rows.cend(), [task](const auto &own) { return own.get() == task; });
    if (it == m_rows.cend())
        return;
    const QModelIndex idx = index(static_cast<int>(it - m_rows.cbegin()), 0);
    // An empty role list tells views that every role of the row may have changed.
    emit dataChanged(idx, idx, {});
}

} // namespace tools
