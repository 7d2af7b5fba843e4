// What the account manager shares with the threads that answer it: the web client's channels and
// the pool's picture decodes.
#pragma once

#include "user_pay/AccountManager.h"

#include <QMetaObject>
#include <QMutex>

#include <mutex>
#include <utility>

namespace user_pay {

// Answers arrive on other threads and may do so while or after the manager is destroyed: they
// post to it only through this gate, under its lock. The work gets the manager on its thread,
// and a work still queued when the manager goes is dropped with the manager's events.
struct CallbackGate
{
    QMutex mutex;
    AccountManager *manager = nullptr;

    // Qt's queued call hands the work over inside the uninstrumented Qt library, where
    // ThreadSanitizer cannot see that the posting thread's writes of it come first. Both sides
    // take this lock of our own: the post around the hand-over, the call before it reads
    // anything it carries (a lock that is not one of its captures).
    static std::mutex &handOverMutex()
    {
        static std::mutex handOver;
        return handOver;
    }

    template <typename F> void post(F &&work)
    {
        QMutexLocker lock(&mutex);
        if (!manager)
            return;
        AccountManager *target = manager;
        std::lock_guard<std::mutex> handOver(handOverMutex());
        QMetaObject::invokeMethod(
            target,
            [target, work = std::forward<F>(work)]() mutable {
                {
                    std::lock_guard<std::mutex> taken(handOverMutex());
                }
                work(target);
            },
            Qt::QueuedConnection);
    }
};

} // namespace user_pay
