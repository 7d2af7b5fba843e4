// Keeps one file mirroring a state that changes on the GUI thread, without the GUI thread ever
// waiting on the disk: each change hands over how to render the file, a thread of the writer's
// own renders and writes it whole (writeFileAtomically), and changes that come while it writes
// are folded into the next write. flush() and the destructor wait until the last change is on
// the disk.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

class DeferredFileWriter
{
public:
    // Renders the file's bytes on the writer's thread; it must own everything it reads. A null
    // QByteArray leaves the file as it is.
    using Render = std::function<QByteArray()>;
    // The last change: given the bytes of the latest state handed over and not written yet, or
    // null when none waits (the file on the disk is the latest), it returns what to write.
    using Finish = std::function<QByteArray(const QByteArray *latest)>;

    // logTag names the file's owner in the log line of a failed write ("[Playlist]").
    DeferredFileWriter(const QString &path, const QString &logTag);
    ~DeferredFileWriter(); // writes what is waiting, then ends its thread
    DeferredFileWriter(const DeferredFileWriter &) = delete;
    DeferredFileWriter &operator=(const DeferredFileWriter &) = delete;

    // Replaces whatever waits to be written. With keepCopyFirst the file as it stands is copied
    // aside (keepStateFileCopy) before this write replaces it. Returns the change's number.
    quint64 submit(Render render, bool keepCopyFirst = false);
    // The same for a file written by a means of its own (the settings files, whose writes keep
    // what others put in them): write runs on the writer's thread and says whether it got there. A
    // writer takes one kind of change or the other, never both.
    using Write = std::function<bool()>;
    quint64 submitWrite(Write write);

    // For an end that runs no teardown: the file takes no change after this one (later submits
    // are dropped), whatever thread hands them over. An empty finish only closes it; a finish is
    // for a writer of rendered bytes. Any thread.
    void takeNoMoreChanges(Finish finish = {});

    // Returns once everything submitted so far has been written, or has failed to be.
    void flush();
    // The same, for at most timeoutMs; true when it got there. Safe on any thread: it reads none
    // of the owner's state.
    bool flushFor(int timeoutMs);

    // What became of everything submitted so far, once waited for at most timeoutMs: on the disk,
    // failed (the file holds an earlier state, or none), or still waiting for the disk.
    enum class Outcome { OnDisk, Failed, Waiting };
    Outcome outcomeWithin(int timeoutMs);

    // Whether the write of the change numbered `change` ended and failed, and no later change
    // has reached the disk since. A change still waiting or being written has not failed.
    bool failed(quint64 change) const;

    // How many writes reached the disk, and how many failed: for tests and benchmarks.
    int writesDone() const;
    int writesFailed() const;

    QString path() const { return m_path; }

private:
    void run();

    const QString m_path;
    const QString m_logTag;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Render m_pending;
    Write m_pendingWrite;
    bool m_pendingKeepCopy = false;
    bool m_stopping = false;
    bool m_closed = false;   // takes no more changes
    quint64 m_submitted = 0; // changes handed over
    quint64 m_finished = 0;  // changes whose write has ended, well or not
    quint64 m_written = 0;   // changes whose state, or a later one, is on the disk
    int m_writesDone = 0;
    int m_writesFailed = 0;
    bool m_failing = false; // the last write failed: the next failure is not logged again
    std::thread m_thread;
};

} // namespace app
