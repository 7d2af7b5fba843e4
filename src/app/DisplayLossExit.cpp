// exit() destroys the calling thread's thread_local objects before it runs any function given to
// atexit or on_exit, and then runs those newest first. A thread_local watch's destructor is
// therefore the first thing an exit() on its thread runs, and a function it gives to on_exit
// runs next, before every static object's destructor, and is told the code exit() was given.
#include "app/DisplayLossExit.h"

#include "app/DisplayConnection.h"

#include "core/ChildProcesses.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace app {
namespace {

// The living instance's calls; null outside its life, when exit() is the ordinary end.
std::atomic<const DisplayLossExit::Ending *> g_instance{nullptr};
// Taken by the thread that ends the process and never given back: _exit follows. A second thread
// that exits meanwhile waits here until that _exit ends it too.
std::mutex g_ending;

// A child is killed at once; this bounds only the wait for one stuck in an uninterruptible read.
constexpr int kChildrenWaitMs = 2000;
// The play list's writer normally has nothing left, or one write under way.
constexpr int kSavesWaitMs = 5000;

void endProcess(int status, void *)
{
    const DisplayLossExit::Ending *ending = g_instance.load();
    if (!ending)
        return; // the instance went meanwhile: the ordinary exit goes on
    g_ending.lock();
    const bool displayLost = status == DisplayLossExit::kBrokenConnectionCode && ending->displayGone();
    const int code = displayLost ? DisplayLossExit::kExitCode : status;
    if (displayLost)
        TVX_LOG_WARN << "[Shutdown][Display] the display is gone during the run: ending the child processes, "
                        "waiting for the saves, then exit code"
                     << code;
    else
        TVX_LOG_WARN << "[Shutdown]" << QStringLiteral("exit(%1)").arg(status)
                     << "during the run: ending the child processes, waiting for the saves, then that code";
    const int killed = endChildProcesses(kChildrenWaitMs);
    const bool saved = ending->waitForSaves(kSavesWaitMs);
    TVX_LOG_INFO << "[Shutdown] child processes killed:" << killed << "saves on the disk:" << saved;
    ::_exit(code);
}

struct ThreadWatch
{
    bool watching = false;
    ~ThreadWatch()
    {
        if (!watching || !g_instance.load())
            return;
        // Only a thread inside exit() still watches here (one that ends the ordinary way was let go
        // first). Should on_exit have no room, the end comes now, without exit()'s code.
        if (::on_exit(endProcess, nullptr) != 0)
            endProcess(DisplayLossExit::kBrokenConnectionCode, nullptr);
    }
};

ThreadWatch &threadWatch()
{
    thread_local ThreadWatch watch;
    return watch;
}

} // namespace

DisplayLossExit::DisplayLossExit(WaitForSaves waitForSaves, QObject *parent)
    : DisplayLossExit(std::move(waitForSaves), {}, parent)
{
}

DisplayLossExit::DisplayLossExit(WaitForSaves waitForSaves, std::function<bool()> displayGone,
                                 QObject *parent)
    : QObject(parent), m_ending{std::move(waitForSaves), std::move(displayGone)}
{
    if (!m_ending.displayGone) {
        const DisplayConnection connection = DisplayConnection::find();
        m_ending.displayGone = [connection] { return connection.broken(); };
    }
    if (!m_ending.waitForSaves)
        m_ending.waitForSaves = [](int) { return true; };
    g_instance.store(&m_ending);
    watchCurrentThread();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

DisplayLossExit::~DisplayLossExit()
{
    g_instance.store(nullptr);
}

void DisplayLossExit::watchCurrentThread()
{
    ThreadWatch &watch = threadWatch();
    if (watch.watching)
        return;
    watch.watching = true;
    // A thread that ends the ordinary way destroys its thread_local objects too: it is let go
    // first (finished is emitted on the thread itself).
    QObject::connect(QThread::currentThread(), &QThread::finished, [] { threadWatch().watching = false; });
}

bool DisplayLossExit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
        // Each window renders on a thread of its own, which talks to the display through Xlib.
        if (auto *window = qobject_cast<QQuickWindow *>(watched))
            connect(window, &QQuickWindow::sceneGraphInitialized, window,
                    &DisplayLossExit::watchCurrentThread, Qt::DirectConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
