// Job queue owner.
#include "tasks/TaskManager.h"

#include "tasks/BackgroundTask.h"
#include "tasks/TaskScheduler.h"

// The scheduler is this object's QObject child, destroyed with it; its destructor waits up to five
// seconds for running jobs.
TaskManager::TaskManager(QObject *parent) : QObject(parent), m_scheduler(new TaskScheduler(this)) {}

bool TaskManager::submitTask(BackgroundTask *task)
{
    return task && m_scheduler && m_scheduler->enqueue(task);
}

void TaskManager::retireTask(std::unique_ptr<BackgroundTask> task)
{
    // Without a scheduler, the task is freed as soon as this call returns.
    if (m_scheduler)
        m_scheduler->retire(std::move(task));
}

bool TaskManager::shutdown(int waitMs)
{
    return m_scheduler ? m_scheduler->shutdown(waitMs) : true;
}
