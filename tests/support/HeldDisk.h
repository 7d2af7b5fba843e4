// A stalled home in the test's own process: every sync and rename under the test's scratch folder
// (home, XDG folders) waits while the disk is stuck, as on a network home that stopped answering.
// The calls are held by the shim linked into the test (tvx_link_held_disk in CMake), and a
// GuiGapMeter measures how long the GUI thread went without turning meanwhile.
#pragma once

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tvxtest {

class HeldDisk
{
public:
    // In main, before the application and any other thread exist: the shim reads these on
    // every call. The folder held is the scratch folder's, or the one named by the environment
    // variable folderVariable inside it ("XDG_DATA_HOME"). False outside the test runner's
    // scratch folder, which is then left alone.
    static bool configure(const char *folderVariable = nullptr)
    {
        const QByteArray scratch = qgetenv("TVX_TEST_SCRATCH");
        if (scratch.isEmpty())
            return false;
        const QByteArray held = folderVariable ? qgetenv(folderVariable) : scratch;
        if (!held.startsWith(scratch))
            return false;
        setenv("TVX_SHIM_HOLD_DIR", held.constData(), 1);
        setenv("TVX_SHIM_HOLD_WHILE", (scratch + "/disk-stuck").constData(), 1);
        setenv("TVX_SHIM_HELD_LOG", (scratch + "/held.log").constData(), 1);
        return true;
    }
    static bool configured() { return !qEnvironmentVariableIsEmpty("TVX_SHIM_HOLD_WHILE"); }
    // Besides, while the disk is stuck, every look-up of the file at path (stat, open, access)
    // waits too, as on a share that stopped answering. Before any other thread exists, after
    // configure; false outside the scratch folder.
    static bool holdLookupsOf(const QString &path)
    {
        const QByteArray scratch = qgetenv("TVX_TEST_SCRATCH");
        const QByteArray file = QFile::encodeName(path);
        if (scratch.isEmpty() || !file.startsWith(scratch + '/'))
            return false;
        setenv("TVX_SHIM_DEAD_SHARE_DIR", file.constData(), 1);
        return true;
    }

    // Sticks the disk; hangLimitMs later a thread of its own releases it, so that a test whose
    // GUI thread waits on it ends (and fails) instead of hanging.
    explicit HeldDisk(int hangLimitMs)
    {
        QFile::remove(logPath());
        QFile flag(flagPath());
        m_stuck = flag.open(QIODevice::WriteOnly);
        flag.close();
        m_guard = std::thread([this, hangLimitMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_changed.wait_for(lock, std::chrono::milliseconds(hangLimitMs),
                                    [this] { return m_released; }))
                QFile::remove(flagPath());
        });
    }
    ~HeldDisk()
    {
        release();
        m_guard.join();
        QFile::remove(logPath());
    }
    bool stuck() const { return m_stuck && QFile::exists(flagPath()); }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QFile::remove(flagPath());
        m_released = true;
        m_changed.notify_all();
    }
    // The calls held so far, one line each: "<pid> <call> <path> <thread id>".
    QByteArrayList heldCalls() const
    {
        QFile log(logPath());
        QByteArrayList lines;
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << line;
        return lines;
    }

private:
    static QString flagPath() { return qEnvironmentVariable("TVX_SHIM_HOLD_WHILE"); }
    static QString logPath() { return qEnvironmentVariable("TVX_SHIM_HELD_LOG"); }

    bool m_stuck = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::thread m_guard;
};

// The longest time the GUI thread went without serving its timer (tvxtest::Heartbeat).
using GuiGapMeter = Heartbeat;

// Waits until the disk holds a call and the GUI thread has served its timer 20 times more, then
// tells what went wrong: empty when the GUI thread's longest gap stayed under 1 s, the disk still
// holding the call. what names the action in the log line of its figure.
inline QString guiTurnsWhileTheDiskHolds(const HeldDisk &disk, const GuiGapMeter &gaps, const QString &what)
{
    if (!waitUntil([&] { return !disk.heldCalls().isEmpty(); }, 30000))
        return QStringLiteral("no call reached the disk");
    const int ticks = gaps.ticks();
    if (!waitUntil([&] { return gaps.ticks() >= ticks + 20; }, 30000) || gaps.longest() >= 1000)
        return QStringLiteral("the GUI thread waited %1 ms on: %2")
            .arg(gaps.longest())
            .arg(QString::fromUtf8(disk.heldCalls().join(", ")));
    qInfo("%s: longest GUI-thread gap %lld ms with the disk held", qPrintable(what), gaps.longest());
    return disk.stuck() ? QString()
                        : QStringLiteral("the disk was let go before the GUI thread was measured");
}

} // namespace tvxtest
