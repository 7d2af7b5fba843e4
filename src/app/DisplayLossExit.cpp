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
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace app {
namespace {

// The living instance's calls; null outside its life, when exit() is the ordinary end.
std::atomic<const DisplayLossExit::Ending *> g_instance{nullptr};
// Taken by the thread that ends the process and never given back: _exit follows. A second thread
// that exits meanwhile, and the instance's destructor, wait here until that _exit ends them too.
std::mutex g_ending;

// Left by the instance's end: main's teardown goes on after it (the application's end closes the
// display's connection), when nothing is owed to the list any more. Guarded by g_ending.
std::function<bool()> g_displayGoneAfterTheInstance;

// A child is killed at once; this bounds only the wait for one stuck in an uninterruptible read.
constexpr int kChildrenWaitMs = 2000;
// The play list's writer normally has nothing left, or one write under way.
constexpr int kSavesWaitMs = 5000;

void endProcess(int status, void *)
{
    // Taken before the instance is looked at: once an end holds it, the instance (and what its
    // calls reach) stays until the _exit below.
    g_ending.lock();
    const DisplayLossExit::Ending *ending = g_instance.load();
    if (!ending) {
        g_ending.unlock();
        return; // the instance went meanwhile: the ordinary exit goes on
    }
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

// Xlib's handler for a broken connection, which calls exit() when it returns. Xlib runs it on
// whichever thread saw the connection break: a render thread, or a library's own thread that
// talks to the display (a video decoder's, the GL driver's), which no watch covers. Routed here,
// that thread ends the process like a watched one instead of running the static destructors
// under the threads that still use them.
using XIOErrorHandler = int (*)(void *display);
using XSetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
std::atomic<XIOErrorHandler> g_previousXIOErrorHandler{nullptr};

// A display lost after the instance's end (Xlib sees it when the application closes its
// connection) still ends with the display's code, and without the static destructors.
void endAfterTheInstance()
{
    g_ending.lock();
    if (g_instance.load() || !g_displayGoneAfterTheInstance || !g_displayGoneAfterTheInstance()) {
        g_ending.unlock();
        return;
    }
    TVX_LOG_WARN << "[Shutdown][Display] the display is gone at the end of the run: exit code"
                 << DisplayLossExit::kExitCode;
    endChildProcesses(kChildrenWaitMs);
    ::_exit(DisplayLossExit::kExitCode);
}

int onXlibConnectionBroken(void *display)
{
    // Returns only when no instance lives.
    endProcess(DisplayLossExit::kBrokenConnectionCode, nullptr);
    endAfterTheInstance();
    const XIOErrorHandler previous = g_previousXIOErrorHandler.load();
    return previous ? previous(display) : 0;
}

// Only where Xlib is already in the process (the X11 platform): the handler is process-wide.
void routeXlibConnectionLoss()
{
    void *xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib)
        return;
    if (auto set = reinterpret_cast<XSetIOErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"))) {
        const XIOErrorHandler previous = set(&onXlibConnectionBroken);
        if (previous != &onXlibConnectionBroken)
            g_previousXIOErrorHandler.store(previous);
    }
    ::dlclose(xlib);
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
        // The connections found now, and those made since (mpv's video output and decoders open
        // their own): whichever broke first may be the one whose library exits, while the dying
        // server has not closed the others yet.
        const DisplayConnection connection = DisplayConnection::find();
        m_ending.displayGone = [connection] {
            return connection.broken() || DisplayConnection::find().broken();
        };
    }
    if (!m_ending.waitForSaves)
        m_ending.waitForSaves = [](int) { return true; };
    g_instance.store(&m_ending);
    routeXlibConnectionLoss();
    watchCurrentThread();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

DisplayLossExit::~DisplayLossExit()
{
    g_instance.store(nullptr);
    // An end already under way on a thread main does not wait for (Xlib's handler on a library's
    // own thread) still calls what this instance was given: main stops here until its _exit.
    std::lock_guard<std::mutex> endUnderWay(g_ending);
    g_displayGoneAfterTheInstance = m_ending.displayGone;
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
