// Runs callables on Qt's global thread pool: the one way every library runs a job there, the job
// queue's own worker included.
//
// A job's result reaches its receiver through a queued call on the receiver's thread, never
// through a future: a QFuture keeps its result behind atomics of the uninstrumented Qt library,
// so ThreadSanitizer cannot see the order that makes the pool thread's write and the receiver's
// free of that store safe. Every hand-over here (the job's start, its end, its result) happens
// under one std::mutex of our own, which the sanitizer sees. It is one for all jobs because the
// side that takes a hand-over must lock before it reads anything the other side wrote, the
// job's own state included; it is held only for a few pointer moves.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace pooljob {

// Guards every State and every hand-over between threads (see above).
std::mutex &handOverMutex();

// What a job shares with its handles and with the delivery of its result.
struct State
{
    std::condition_variable ended;
    bool finished = false;
    // Set on the receiver's thread: the result, even one already on its way, is not delivered.
    bool dropped = false;
    // The receiver's end of the delivery (see Inbox); null once the receiver is gone.
    QObject *inbox = nullptr;
};

// A child of the receiver, on its thread: results are posted to it, so that they go with the
// receiver, and its end closes the delivery under the job's lock, so that no pool thread posts
// to an object being destroyed.
class Inbox : public QObject
{
public:
    Inbox(QObject *receiver, std::shared_ptr<State> state);
    ~Inbox() override;

private:
    std::shared_ptr<State> m_state;
};

// Takes the hand-over lock once on either side of QThreadPool::start, whose own hand-over the
// sanitizer does not see: what the job captured is visible to the pool thread through it.
void publish();

// Marks the job ended and, unless the receiver is gone or dropped the result, posts deliver to
// the receiver's inbox; both under the hand-over lock.
template <typename Deliver> void finish(const std::shared_ptr<State> &state, Deliver deliver)
{
    {
        std::lock_guard<std::mutex> lock(handOverMutex());
        state->finished = true;
        if (state->inbox && !state->dropped)
            QMetaObject::invokeMethod(state->inbox, std::move(deliver), Qt::QueuedConnection);
    }
    state->ended.notify_all();
}

// On the receiver's thread, the first thing the delivered call makes, before it reads what it
// carries: it takes the hand-over lock, which orders the pool thread's writes of the call before
// those reads. take() says whether the result is still wanted, and lets the lock go, so that
// the receiver's code runs without it.
class Delivery
{
public:
    Delivery() : m_lock(handOverMutex()) {}
    bool take(const std::shared_ptr<State> &state);

private:
    std::unique_lock<std::mutex> m_lock;
};

} // namespace pooljob

// A handle to a job on the pool: whether it has ended, a bounded wait for its end, and the
// dropping of a result nobody wants any more. A default handle stands for no job (ended).
class PoolJob
{
public:
    PoolJob() = default;
    explicit PoolJob(std::shared_ptr<pooljob::State> state) : m_state(std::move(state)) {}

    bool isFinished() const;
    // True once the job has ended, waiting at most timeoutMs for it.
    bool waitForFinished(int timeoutMs) const;
    // On the receiver's thread: the job's result, even one already posted, never reaches done.
    void dropResult();

private:
    std::shared_ptr<pooljob::State> m_state;
};

namespace pooljob {

template <typename Body> class Runnable : public QRunnable
{
public:
    Runnable(std::shared_ptr<State> state, Body body) : m_state(std::move(state)), m_body(std::move(body)) {}
    void run() override
    {
        publish();
        m_body(m_state);
    }

private:
    std::shared_ptr<State> m_state;
    Body m_body;
};

template <typename Body> PoolJob start(std::shared_ptr<State> state, Body body)
{
    auto *runnable = new Runnable<Body>(state, std::move(body));
    publish();
    QThreadPool::globalInstance()->start(runnable);
    return PoolJob(std::move(state));
}

} // namespace pooljob

// Runs job on the pool; the handle tells when it has ended.
template <typename Fn, std::enable_if_t<std::is_void_v<std::invoke_result_t<Fn>>, int> = 0>
PoolJob startPoolJob(Fn job)
{
    return pooljob::start(std::make_shared<pooljob::State>(),
                          [job = std::move(job)](const std::shared_ptr<pooljob::State> &state) mutable {
                              job();
                              pooljob::finish(state, [] {});
                          });
}

// Runs job on the pool, then done(its result) (done() for a job without one) on receiver's
// thread through a queued call. The call is dropped when the receiver is gone by then, or when
// the handle's dropResult() came first. Start it on the receiver's thread.
template <typename Fn, typename Done> PoolJob startPoolJob(QObject *receiver, Fn job, Done done)
{
    using T = std::invoke_result_t<Fn>;
    auto state = std::make_shared<pooljob::State>();
    new pooljob::Inbox(receiver, state);
    return pooljob::start(state, [job = std::move(job), done = std::move(done)](
                                     const std::shared_ptr<pooljob::State> &shared) mutable {
        if constexpr (std::is_void_v<T>) {
            job();
            pooljob::finish(shared, [shared, done = std::move(done)]() mutable {
                pooljob::Delivery delivery;
                if (delivery.take(shared))
                    done();
            });
        } else {
            T value = job();
            pooljob::finish(shared, [shared, done = std::move(done), value = std::move(value)]() mutable {
                pooljob::Delivery delivery;
                if (delivery.take(shared))
                    done(std::move(value));
            });
        }
    });
}
