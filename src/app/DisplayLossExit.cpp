// exit() destroys the calling thread's thread_local objects before any static object and before
// any function given to atexit, whatever was made or registered later: a thread_local watch's
// destructor is the first thing an exit() on its thread runs, while everything is still whole.
#include "app/DisplayLossExit.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace app {
namespace {

// The save of the living instance; null outside its life, when exit() is the ordinary end.
std::atomic<const std::function<void()> *> g_save{nullptr};
std::thread::id g_guiThread; // written before g_save is published
// Taken by the thread that ends the process and never given back: _exit follows.
std::mutex g_ending;

// A render thread leaves the end to the GUI thread, which meets the same broken connection at its
// next event and saves where the play list lives. The GUI thread may instead be waiting for this
// very render thread (a window's sync): after this long the render thread saves itself, as the
// GUI thread then touches nothing.
constexpr auto kGuiThreadGrace = std::chrono::seconds(3);

void endProcess()
{
    const std::function<void()> *save = g_save.load();
    if (!save)
        return;
    if (std::this_thread::get_id() == g_guiThread) {
        g_ending.lock();
    } else {
        std::this_thread::sleep_for(kGuiThreadGrace);
        if (!g_ending.try_lock()) {
            for (;;) // the GUI thread is saving; its _exit ends this thread too
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    TVX_LOG_WARN << "[Shutdown][Display] the process is being ended during the run (the display is gone): "
                    "saving, then exit code"
                 << DisplayLossExit::kExitCode;
    (*save)();
    ::_exit(DisplayLossExit::kExitCode);
}

struct ThreadWatch
{
    bool watching = false;
    ~ThreadWatch()
    {
        if (watching)
            endProcess();
    }
};

ThreadWatch &threadWatch()
{
    thread_local ThreadWatch watch;
    return watch;
}

} // namespace

DisplayLossExit::DisplayLossExit(std::function<void()> save, QObject *parent)
    : QObject(parent), m_save(std::move(save))
{
    g_guiThread = std::this_thread::get_id();
    g_save.store(&m_save);
    watchCurrentThread();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

DisplayLossExit::~DisplayLossExit()
{
    g_save.store(nullptr);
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
