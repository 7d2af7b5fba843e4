// The rows of a tool window's task list whatever the task type, as the tool's batch sees them:
// the tasks in row order, owned by the list, the list edits, and the source of each row, which
// the tool's typed model (TaskListModel) reads from its own tasks.
// A row that leaves the list hands its task to the list's retirement (the tool's batch, which
// gives it to the job queue): the queue may still run it, so the list never frees it there.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class BackgroundTask;

namespace tools {

class TaskListBase : public QAbstractListModel
{
public:
    // Takes a task that has left the list.
    using Retirement = std::function<void(std::unique_ptr<BackgroundTask> task)>;

    ~TaskListBase() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    // Takes task as the new last row and announces it twice, inserted and then changed. Returns
    // its row; -1 (and no row) for a null task or one of another type than the list's own.
    virtual int addTask(std::unique_ptr<BackgroundTask> task);
    // Both hand the tasks of the rows they drop to the retirement once the rows have gone.
    void removeAt(int row);
    void clear();

    // Where the tasks of dropped rows go; unset (or set empty), the list frees them itself, which
    // only a list whose tasks were never queued may do. The list frees the rows it still holds
    // when it is destroyed.
    void setRetirement(Retirement retirement);

    // Null for a row out of range.
    BackgroundTask *taskAtRow(int row) const;
    QList<BackgroundTask *> rowTasks() const;
    // Null when no row holds a task with that id.
    BackgroundTask *taskWithId(const QString &taskId) const;
    bool containsSourcePath(const QString &path) const;
    // Redraws the task's first row when it is listed.
    void notifyTaskChanged(const BackgroundTask *task);

    // What the rows show of a task's source; task is one of this list's own type.
    virtual QString sourcePathOf(const BackgroundTask &task) const = 0;
    virtual QString sourceResolutionOf(const BackgroundTask &task) const = 0;
    virtual void setSourceResolutionOf(BackgroundTask &task, const QString &text) = 0;
    // The source's size as the probe of the file found it, for the rows that show it.
    virtual void setSourceFileSizeOf(BackgroundTask &task, qint64 bytes)
    {
        Q_UNUSED(task)
        Q_UNUSED(bytes)
    }

protected:
    explicit TaskListBase(QObject *parent);

    // Whether task is of the type the list's roles read.
    virtual bool isOwnType(const BackgroundTask &task) const = 0;

    // The rows as the tool's own task type (or a base of it).
    template <typename Own> QList<Own *> tasksAs() const
    {
        QList<Own *> result;
        result.reserve(static_cast<int>(m_rows.size()));
        for (const std::unique_ptr<BackgroundTask> &task : m_rows)
            result.append(static_cast<Own *>(task.get()));
        return result;
    }

private:
    void retire(std::unique_ptr<BackgroundTask> task);

    std::vector<std::unique_ptr<BackgroundTask>> m_rows;
    Retirement m_retirement;
};

} // namespace tools
