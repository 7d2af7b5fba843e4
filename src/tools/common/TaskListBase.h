// The rows of a tool window's task list whatever the task type, as the tool's batch sees them:
// the tasks in row order (not owned: the batch that appended them owns them), the list edits, and
// the source of each row, which the tool's typed model (TaskListModel) reads from its own tasks.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

class BackgroundTask;

namespace tools {

class TaskListBase : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    void removeAt(int row);
    void clear();

    // Null for a row out of range.
    BackgroundTask *taskAtRow(int row) const;
    const QList<BackgroundTask *> &rowTasks() const { return m_tasks; }
    // Null when no row holds a task with that id.
    BackgroundTask *taskWithId(const QString &taskId) const;
    bool containsSourcePath(const QString &path) const;
    // Redraws the task's first row when it is listed.
    void notifyTaskChanged(const BackgroundTask *task);

    // What the rows show of a task's source; task is one of this list's own type.
    virtual QString sourcePathOf(const BackgroundTask &task) const = 0;
    virtual QString sourceResolutionOf(const BackgroundTask &task) const = 0;
    virtual void setSourceResolutionOf(BackgroundTask &task, const QString &text) = 0;

protected:
    explicit TaskListBase(QObject *parent);

    // Appends a non-null task and returns its row; -1 (and no row) for null.
    int appendRow(BackgroundTask *task);

    // The rows as the tool's own task type (or a base of it).
    template <typename Own> QList<Own *> tasksAs() const
    {
        QList<Own *> result;
        result.reserve(m_tasks.size());
        for (BackgroundTask *task : m_tasks)
            result.append(static_cast<Own *>(task));
        return result;
    }

private:
    QList<BackgroundTask *> m_tasks;
};

} // namespace tools
