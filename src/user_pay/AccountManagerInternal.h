// What the account manager shares with the threads that answer it: the web client's channels and
// the pool's picture decodes.
#pragma once

#include "tasks/HandOver.h"
#include "user_pay/AccountManager.h"

#include <QMutex>

#include <utility>

namespace user_pay {

// Answers arrive on other threads and may do so while or after the manager is destroyed: they
// post to it only through this gate, under its lock. The work gets the manager on its thread,
// and a work still queued when the manager goes is dropped with the manager's events.
struct CallbackGate
{
    QMutex mutex;
    AccountManager *manager = nullptr;

    template <typename F> void post(F &&work)
    {
        QMutexLocker lock(&mutex);
        if (!manager)
            return;
        AccountManager *target = manager;
        handover::post(target, [target, work = std::forward<F>(work)]() mutable { work(target); });
    }
};

} // namespace user_pay
