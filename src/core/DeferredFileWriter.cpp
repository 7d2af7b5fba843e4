// A file written whole off the GUI thread, the latest state winning.
#include "core/DeferredFileWriter.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "core/StateFile.h"

#include <QFileInfo>

#include <chrono>

namespace app {

DeferredFileWriter::DeferredFileWriter(const QString &path, const QString &logTag)
    : m_path(path), m_logTag(logTag), m_thread([this] { run(); })
{
}

DeferredFileWriter::~DeferredFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

quint64 DeferredFileWriter::submit(Render render, bool keepCopyFirst)
{
    quint64 change = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return m_submitted;
        m_pending = std::move(render);
        // A copy asked for by a change that was folded into this one is still owed.
        m_pendingKeepCopy = m_pendingKeepCopy || keepCopyFirst;
        change = ++m_submitted;
    }
    m_wake.notify_one();
    return change;
}

quint64 DeferredFileWriter::submitWrite(Write write)
{
    quint64 change = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return m_submitted;
        m_pendingWrite = std::move(write);
        change = ++m_submitted;
    }
    m_wake.notify_one();
    return change;
}

void DeferredFileWriter::takeNoMoreChanges(Finish finish)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        if (!finish)
            return;
        // Earlier writes end first: the writer is one thread, so the disk holds the latest
        // state by the time this runs, unless a newer one still waits here.
        m_pending = [previous = std::move(m_pending), finish = std::move(finish)]() {
            if (!previous)
                return finish(nullptr);
            const QByteArray latest = previous();
            return finish(&latest);
        };
        ++m_submitted;
    }
    m_wake.notify_one();
}

void DeferredFileWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_submitted;
    m_done.wait(lock, [&] { return m_finished >= target; });
}

bool DeferredFileWriter::flushFor(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_submitted;
    return m_done.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                           [&] { return m_finished >= target; });
}

DeferredFileWriter::Outcome DeferredFileWriter::outcomeWithin(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_submitted;
    if (!m_done.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                         [&] { return m_finished >= target; }))
        return Outcome::Waiting;
    return m_written >= target ? Outcome::OnDisk : Outcome::Failed;
}

bool DeferredFileWriter::failed(quint64 change) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished >= change && m_written < change;
}

int DeferredFileWriter::writesDone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writesDone;
}

int DeferredFileWriter::writesFailed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writesFailed;
}

void DeferredFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_pending || m_pendingWrite || m_stopping; });
        if (!m_pending && !m_pendingWrite)
            return; // stopping, and nothing is left to write
        Render render = std::move(m_pending);
        m_pending = nullptr;
        Write write = std::move(m_pendingWrite);
        m_pendingWrite = nullptr;
        const bool keepCopy = m_pendingKeepCopy;
        m_pendingKeepCopy = false;
        const quint64 covered = m_submitted;
        lock.unlock();

        // A lock left by a save of another program on the same file would hold QSettings' next
        // save of it: it goes as soon as it is seen. A write of its own takes that lock itself,
        // and judges a lock left over only once it stayed unheld long enough not to be one that
        // QLockFile made and has yet to flock().
        if (!write)
            clearStaleStateLock(m_path);
        bool copyMissing = false;
        bool written = false;
        if (write) {
            written = write();
        } else {
            // The file that did not load whole is the only record of what it held: without its
            // copy it is not replaced, and the copy stays owed to the next try.
            copyMissing = keepCopy && QFileInfo(m_path).isFile() && keepStateFileCopy(m_path).isEmpty();
            const QByteArray bytes = copyMissing ? QByteArray() : render();
            written = !copyMissing && (bytes.isNull() || writeFileAtomically(m_path, bytes));
        }
        render = nullptr; // lets go of the state it held before anyone waits on the result
        write = nullptr;

        lock.lock();
        if (copyMissing)
            m_pendingKeepCopy = true;
        if (written) {
            ++m_writesDone;
            m_written = covered;
            m_failing = false;
        } else {
            ++m_writesFailed;
            // One line for a run of failures (a full disk fails every save until it is freed).
            if (!m_failing)
                TVX_LOG_WARN << m_logTag << "could not write" << m_path;
            m_failing = true;
        }
        m_finished = covered;
        m_done.notify_all();
    }
}

} // namespace app
