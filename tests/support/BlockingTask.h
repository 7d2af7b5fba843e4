// A job of another tool on the shared job queue that holds its place until released: while it
// runs, the jobs of the tool under test wait in the queue.
#pragma once

#include "tasks/BackgroundTask.h"

#include <QSemaphore>
#include <QString>

namespace tvxtest {

class BlockingTask : public BackgroundTask
{
public:
    // toolId names a tool other than the one under test.
    explicit BlockingTask(const QString &toolId) : BackgroundTask(QStringLiteral("blocker"), toolId) {}
    QSemaphore latch;

protected:
    void executeStart() override
    {
        if (!markRunning(QStringLiteral("run")))
            return;
        latch.acquire();
        markCompleted(QStringLiteral("done"));
    }
};

} // namespace tvxtest
