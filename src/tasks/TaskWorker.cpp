// Hands a task's start() to the pool; the job ends when start() has returned.
#include "tasks/TaskWorker.h"

#include "tasks/BackgroundTask.h"

PoolJob TaskWorker::runTask(BackgroundTask *task, QObject *receiver, std::function<void()> ended) const
{
    if (!task)
        return PoolJob();
    // The queue is the list: it hands over one task at a time, each one the user started.
    return startPoolJob(
        receiver, [task] { task->start(); }, std::move(ended));
}
