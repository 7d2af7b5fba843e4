// Hands a task's start() to the pool; the job ends when start() has returned.
#include "tasks/TaskWorker.h"

#include "tasks/BackgroundTask.h"

PoolJob TaskWorker::runTask(BackgroundTask *task, QObject *receiver, std::function<void()> ended) const
{
    if (!task)
        return PoolJob();
    return startPoolJob(
        pooljob::Lane::Bulk, receiver, [task] { task->start(); }, std::move(ended));
}
