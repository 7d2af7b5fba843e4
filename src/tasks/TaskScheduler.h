// The one first-in-first-out job queue of the toolbox: one task at a time, each in the interactive
// lane (each is a job the user started; the queue is its list).
// The queue does not own the tasks it is given, but it is where a list hands back a task that
// leaves it: only the queue knows when that task's job has ended.
#pragma once

#include "tasks/BackgroundTask.h"
#include "tasks/TaskWorker.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class TaskScheduler : public QObject
{
    Q_OBJECT
public:
    explicit TaskScheduler(QObject *parent = nullptr);
    // Cancels the running job and waits for it (bounded), so the job never outlives what it uses.
    ~TaskScheduler() override;

    // Returns whether the task will run: false for a null task, after shutdown, and for a task
    // whose job is still active and that is not Pending. A Pending task whose previous job is
    // still being wound up waits in the queue until that job has been reported; a task already
    // waiting is not queued twice.
    bool enqueue(BackgroundTask *task);

    void setMaxConcurrentTasks(int count);
    int maxConcurrentTasks() const { return m_maxConcurrentTasks; }
    int activeTaskCount() const { return m_jobs.size(); }
    int queuedTaskCount() const { return m_queue.size(); }
    // True while the task has been handed to the pool and its job has not been reported back.
    bool isTaskActive(const BackgroundTask *task) const;
    // True while the task waits in the queue for a job (it may also be active: see enqueue).
    bool isTaskQueued(const BackgroundTask *task) const;

    // Quit path: drops the queue (no taskFinished for dropped tasks), cancels the running tasks
    // and waits up to waitMs for their jobs. Returns true when no job is left running.
    bool shutdown(int waitMs);

    // Takes a task that has left its owner's list and frees it once nothing can reach it. A task
    // without a job (one that only waits in the queue, or was never queued) is taken off the
    // queue and freed at once: it never gets a job nor a taskFinished. A task whose job has been
    // handed to the pool is cancelled and freed right after that job's taskFinished, or when the
    // queue is destroyed and the job has ended. A job still running when the queue is destroyed
    // keeps its task: freeing it would pull it from under the job.
    void retire(std::unique_ptr<BackgroundTask> task);

signals:
    // The task is valid while the signal is delivered; a retired one is freed right after.
    void taskFinished(BackgroundTask *task);

private:
    void startNextTasks();
    // Frees the retired tasks whose jobs have been reported.
    void freeRetiredTasks();

    // Its job's end, reported on this object's thread.
    void onJobEnded(quint64 id, BackgroundTask *task);

    // A job handed to the pool, until its end has been reported.
    struct Job
    {
        quint64 id;
        BackgroundTask *task;
        PoolJob handle;
    };

    QList<BackgroundTask *> m_queue;
    QList<Job> m_jobs;
    int m_maxConcurrentTasks = 1;
    quint64 m_lastJobId = 0;
    TaskWorker m_worker;
    bool m_shutDown = false;
    std::vector<std::unique_ptr<BackgroundTask>> m_retired;
};
