// A callable handed from one thread to another through Qt: a queued call, or a runnable on a pool.
//
// Qt's event queue and its pools already order the sender's writes of the callable before the
// receiver's reads; the lock that does it is inside the uninstrumented Qt library, where
// ThreadSanitizer cannot see it. The sanitizer build alone is told of that order: the callable
// is published where it comes to rest (the end of its last move) and taken on its own address
// before it is read, run or freed. The program itself takes no lock for it.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

// The compilers' own mark of a build with -fsanitize=thread (TVX_SANITIZE_THREAD).
#if defined(__SANITIZE_THREAD__)
#define TVX_HANDOVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_HANDOVER_ANNOTATED 1
#endif
#endif

#ifdef TVX_HANDOVER_ANNOTATED
extern "C" {
void __tsan_acquire(void *address);
void __tsan_release(void *address);
}
#endif

namespace handover {

#ifdef TVX_HANDOVER_ANNOTATED
inline void published(const void *token)
{
    __tsan_release(const_cast<void *>(token));
}
inline void taken(const void *token)
{
    __tsan_acquire(const_cast<void *>(token));
}
#else
inline void published(const void *) {}
inline void taken(const void *) {}
#endif

// Wraps work for its crossing. Qt moves a callable into the call it posts before it posts it,
// and then touches it only from inside the library until the receiver runs or frees it: what
// the receiver reads was all written before the last move's publish.
template <typename Work> class Carried
{
public:
    explicit Carried(Work work) : m_work(std::move(work)) { published(this); }
    Carried(Carried &&other) : m_work(std::move(other.m_work)) { published(this); }
    Carried(const Carried &) = delete;
    Carried &operator=(const Carried &) = delete;
    Carried &operator=(Carried &&) = delete;
    // Runs before the work's captures are freed, a call that never ran included.
    ~Carried() { taken(this); }

    void operator()()
    {
        taken(this);
        m_work();
    }

private:
    Work m_work;
};

// Runs work on target's thread through its event queue; dropped with target when it goes first.
template <typename Work> void post(QObject *target, Work work)
{
    QMetaObject::invokeMethod(target, Carried<Work>(std::move(work)), Qt::QueuedConnection);
}

} // namespace handover
