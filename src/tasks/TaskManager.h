// Owner of the job queue; the tool view models submit their tasks here and hand back the tasks
// that leave their lists. It outlives every list that submits to it.
#pragma once

#include <QObject>

#include <memory>

class BackgroundTask;
class TaskScheduler;

class TaskManager : public QObject
{
public:
    explicit TaskManager(QObject *parent = nullptr);

    TaskScheduler *scheduler() const { return m_scheduler; }
    // Whether the task will run (see TaskScheduler::enqueue).
    bool submitTask(BackgroundTask *task);
    // Frees a task that left its list once its job, if any, has ended (see TaskScheduler::retire).
    void retireTask(std::unique_ptr<BackgroundTask> task);
    // Quit path: cancel the running job and wait for it at most waitMs.
    bool shutdown(int waitMs);

private:
    TaskScheduler *m_scheduler = nullptr;
};
