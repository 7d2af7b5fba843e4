// Hands one task's start operation to Qt's global thread pool.
#pragma once

#include "tasks/PoolJob.h"

#include <functional>

class BackgroundTask;

class TaskWorker
{
public:
    // Runs task->start() on the pool, then ended() on receiver's thread (dropped when the receiver
    // is gone by then). A null task gives no job and no call.
    PoolJob runTask(BackgroundTask *task, QObject *receiver, std::function<void()> ended) const;
};
