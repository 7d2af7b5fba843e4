// Hands a task's start() to the pool; the future ends when start() has returned.
#include "tasks/TaskWorker.h"

#include "tasks/BackgroundTask.h"
#include "tasks/PoolJob.h"

QFuture<void> TaskWorker::runTask(BackgroundTask *task) const
{
    if (!task)
        return QFuture<void>();
    return startPoolJob([task] { task->start(); });
}
