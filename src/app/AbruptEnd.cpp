// exit() destroys the calling thread's thread_local objects before it runs any function given to
// atexit or on_exit, and then runs those newest first. A thread_local watch's destructor is
// therefore the first thing an exit() on its thread runs, and a function it gives to on_exit
// runs next, before every static object's destructor, and is told the code exit() was given.
#include "app/AbruptEnd.h"

#include "core/ChildProcesses.h"
#include "core/Log.h"

#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace app {
namespace {

enum class State { Off, Running, Ending, TornDown };

// The end's lock and the state it guards. Never destroyed: the end runs inside exit(), while the
// static objects go.
struct EndState
{
    std::mutex lock;
    State state = State::Off;
    EndDebts *debts = nullptr;          // Running only
    AbruptEnd::DisplayGone displayGone; // kept once TornDown
};

EndState &endState()
{
    static EndState *const state = new EndState;
    return *state;
}

// The write end of the pipe the end's own thread reads, while an instance lives (-1 otherwise).
std::atomic<int> g_requestFd{-1};
// The quit's bound on the steady clock (0: no quit under way), and its exit code.
std::atomic<qint64> g_quitDeadlineNs{0};
std::atomic<int> g_quitExitCode{0};

// What the pipe carries besides a signal's number (all below 65).
constexpr char kStopRequest = 'X';
constexpr char kDisplayGoneRequest = 'D';
constexpr char kQuitRequest = 'Q';
constexpr char kQuitSignalRequest = 'S';

// Of the end's bound, what the listening thread gets at least to answer what it has read.
constexpr int kLastAnswersMs = 250;

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

// Which thread meets the end, and how, for the log: "exit() on QSGRenderThread".
QString how(const char *entry)
{
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    return QStringLiteral(" (%1 on %2)").arg(QLatin1String(entry), QString::fromLocal8Bit(name));
}

void request(char what)
{
    const int fd = g_requestFd.load();
    if (fd >= 0)
        static_cast<void>(!::write(fd, &what, 1));
}

// The one function that ends the process this way. The caller holds the end's lock, which is
// never given back: a second thread that would end the process, and the instance's destructor,
// wait on it until the _exit below.
[[noreturn]] void endHeld(int exitCode, const QString &reason)
{
    EndState &s = endState();
    EndDebts *debts = s.state == State::Running ? s.debts : nullptr;
    s.state = State::Ending;
    const QDeadlineTimer deadline(AbruptEnd::kBoundMs);
    const QDeadlineTimer savesBy(AbruptEnd::kBoundMs - kLastAnswersMs);
    TVX_LOG_WARN << reason << ": ending the child processes, waiting for the saves, then exit code"
                 << exitCode;
    // Refusing comes first: from here on no start is told that its file was taken.
    if (debts)
        debts->settleAtOnce();
    // The writers write while the children are ended: both spend the one bound.
    bool outputsRemoved = false;
    const int killed = endChildProcesses(remainingMs(savesBy), &outputsRemoved);
    const bool saved = !debts || debts->waitUntil(savesBy);
    TVX_LOG_INFO << "[Shutdown] child processes killed:" << killed << "saves on the disk:" << saved
                 << "temporary outputs removed:" << outputsRemoved;
    if (debts)
        debts->beforeExit(deadline);
    ::_exit(exitCode);
}

// An exit() on a watched thread: the first thing exit() runs after the thread's own objects.
void onWatchedExit(int status, void *)
{
    EndState &s = endState();
    s.lock.lock();
    if (s.state != State::Running) {
        s.lock.unlock(); // no instance, or main's own return: the ordinary exit goes on
        return;
    }
    const bool displayLost = status == AbruptEnd::kBrokenConnectionCode && s.displayGone && s.displayGone();
    if (displayLost)
        endHeld(AbruptEnd::kDisplayLostCode,
                QStringLiteral("[Shutdown][Display] the display is gone during the run") + how("exit()"));
    endHeld(status, QStringLiteral("[Shutdown] exit(%1) during the run").arg(status) + how("exit()"));
}

// Xlib's handler for a broken connection, which calls exit() when it returns. Xlib runs it on
// whichever thread saw the connection break: a render thread, or a library's own thread that
// talks to the display (a video decoder's, the GL driver's), which no watch covers. Routed here,
// that thread ends the process like a watched one instead of running the static destructors
// under the threads that still use them.
using XIOErrorHandler = int (*)(void *display);
using XSetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
std::atomic<XIOErrorHandler> g_previousXIOErrorHandler{nullptr};

int onXlibConnectionBroken(void *display)
{
    EndState &s = endState();
    s.lock.lock();
    const bool gone = s.displayGone && s.displayGone();
    if (s.state == State::Running) {
        if (gone)
            endHeld(AbruptEnd::kDisplayLostCode,
                    QStringLiteral("[Shutdown][Display] the display is gone during the run") +
                        how("Xlib's handler"));
        endHeld(AbruptEnd::kBrokenConnectionCode,
                QStringLiteral("[Shutdown] exit(%1) during the run").arg(AbruptEnd::kBrokenConnectionCode) +
                    how("Xlib's handler"));
    }
    // After the instance (the application's end closes the connection to a display that went
    // meanwhile): the display's code still, and no static destructors.
    if (s.state == State::TornDown && gone)
        endHeld(AbruptEnd::kDisplayLostCode,
                QStringLiteral("[Shutdown][Display] the display is gone at the end of the run") +
                    how("Xlib's handler"));
    s.lock.unlock();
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
        // Only a thread inside exit() still watches here (one that ends the ordinary way was let
        // go first). Should on_exit have no room, the end comes now, without exit()'s code.
        if (watching && ::on_exit(onWatchedExit, nullptr) != 0)
            onWatchedExit(AbruptEnd::kBrokenConnectionCode, nullptr);
    }
};

ThreadWatch &threadWatch()
{
    thread_local ThreadWatch watch;
    return watch;
}

} // namespace

AbruptEnd::AbruptEnd() : AbruptEnd(DisplayGone()) {}

AbruptEnd::AbruptEnd(DisplayGone displayGone) : m_connection(DisplayConnection::find())
{
    if (!displayGone) {
        // The connections found now, and those made since (mpv's video output and decoders open
        // their own): whichever broke first may be the one whose library exits, while the dying
        // server has not closed the others yet.
        displayGone = [connection = m_connection] {
            return connection.broken() || DisplayConnection::find().broken();
        };
    }
    {
        EndState &s = endState();
        std::lock_guard<std::mutex> lock(s.lock);
        s.state = State::Running;
        s.debts = nullptr;
        s.displayGone = std::move(displayGone);
    }
    g_quitDeadlineNs.store(0);
    g_quitExitCode.store(0);
    // A signal handler writes here: the write end never blocks. Neither end is ever closed, as a
    // handler may still hold the number after the instance.
    if (::pipe2(m_requests, O_CLOEXEC) == 0 && ::fcntl(m_requests[1], F_SETFL, O_NONBLOCK) == 0) {
        m_requestThread = std::thread([this] { runRequests(); });
        g_requestFd.store(m_requests[1]);
    } else {
        TVX_LOG_WARN << "[Startup][End] no thread of its own for the end: a second quit signal keeps its "
                        "default action";
    }
    routeXlibConnectionLoss();
    watchCurrentThread();
}

AbruptEnd::~AbruptEnd()
{
    {
        // An end already under way (on a thread main does not wait for: Xlib's handler on a
        // library's own thread, the end's own thread) still calls what main owns: main stops
        // here until its _exit.
        EndState &s = endState();
        std::lock_guard<std::mutex> lock(s.lock);
        s.state = State::TornDown;
        s.debts = nullptr;
    }
    g_requestFd.store(-1);
    g_quitDeadlineNs.store(0);
    if (m_requestThread.joinable()) {
        const char stop = kStopRequest;
        static_cast<void>(!::write(m_requests[1], &stop, 1));
        m_requestThread.join();
    }
}

void AbruptEnd::setDebts(EndDebts *debts)
{
    EndState &s = endState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.debts = debts;
}

void AbruptEnd::endNow(int exitCode, const QString &reason)
{
    EndState &s = endState();
    s.lock.lock();
    if (s.state != State::Running) {
        s.lock.unlock();
        return;
    }
    endHeld(exitCode, reason);
}

void AbruptEnd::quitBegan()
{
    const qint64 bound = qint64(kQuitBoundMs) * 1000 * 1000;
    qint64 none = 0;
    if (g_quitDeadlineNs.compare_exchange_strong(none, steadyNowNs() + bound))
        request(kQuitRequest);
    // The jobs the quit stops leave their unfinished files to the quit's last step.
    leaveTemporaryOutputsToTheEnd();
}

void AbruptEnd::setQuitExitCode(int code)
{
    g_quitExitCode.store(code);
}

QDeadlineTimer AbruptEnd::quitDeadline() const
{
    const qint64 deadline = g_quitDeadlineNs.load();
    if (deadline == 0)
        return QDeadlineTimer(QDeadlineTimer::Forever);
    return QDeadlineTimer(qMax<qint64>(0, deadline - steadyNowNs()) / (1000 * 1000));
}

void AbruptEnd::waitForTheBoundsEnd()
{
    // The thread returns only when told to stop (the destructor, after this) or its pipe broke.
    if (m_requestThread.joinable() && g_quitDeadlineNs.load() != 0)
        m_requestThread.join();
    endNow(g_quitExitCode.load(),
           QStringLiteral("[Shutdown][Quit] the quit outlived its bound of %1 ms").arg(kQuitBoundMs));
}

bool AbruptEnd::displayStillThere() const
{
    if (!m_connection.serverHungUp())
        return true;
    request(kDisplayGoneRequest);
    return false;
}

bool AbruptEnd::requestFromSignalHandler(int signalNumber)
{
    const int fd = g_requestFd.load();
    if (fd < 0)
        return false;
    const int savedErrno = errno;
    const char what = static_cast<char>(signalNumber);
    const bool written = ::write(fd, &what, 1) == 1;
    errno = savedErrno;
    return written;
}

bool AbruptEnd::quitSignalFromSignalHandler()
{
    const int fd = g_requestFd.load();
    if (fd < 0)
        return false;
    const int savedErrno = errno;
    const char what = kQuitSignalRequest;
    const bool written = ::write(fd, &what, 1) == 1;
    errno = savedErrno;
    return written;
}

void AbruptEnd::runRequests()
{
    for (;;) {
        const qint64 quitBy = g_quitDeadlineNs.load();
        int timeoutMs = -1;
        if (quitBy != 0)
            timeoutMs =
                int(qBound<qint64>(0, (quitBy - steadyNowNs()) / (1000 * 1000) + 1, 24 * 3600 * 1000));
        pollfd readable{m_requests[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready == 0) {
            if (quitBy != 0 && steadyNowNs() >= quitBy)
                endNow(g_quitExitCode.load(),
                       QStringLiteral("[Shutdown][Quit] the quit outlived its bound of %1 ms")
                           .arg(kQuitBoundMs));
            continue;
        }
        char what = 0;
        if (ready < 0 || ::read(m_requests[0], &what, 1) != 1)
            continue;
        switch (what) {
        case kStopRequest:
            return;
        case kQuitRequest:
            break; // the bound changed
        case kQuitSignalRequest: {
            EndState &s = endState();
            {
                std::lock_guard<std::mutex> lock(s.lock);
                if (s.state != State::Running)
                    break;
                if (s.debts)
                    s.debts->refuseAtOnce();
            }
            TVX_LOG_INFO
                << "[Shutdown][Signals] a quit signal: later starts are refused, and the quit's bound "
                   "runs from now";
            quitBegan();
            break;
        }
        case kDisplayGoneRequest:
            endNow(kDisplayLostCode,
                   QStringLiteral(
                       "[Shutdown][Display] the display is gone (found by a later start's hand-off)"));
            break;
        default:
            // A quit signal while the quit runs: its default action would skip every end the
            // program has, and leave the children running.
            endNow(g_quitExitCode.load(),
                   QStringLiteral("[Shutdown][Signals] signal %1 again during the quit")
                       .arg(int(static_cast<unsigned char>(what))));
            break;
        }
    }
}

void AbruptEnd::watchCurrentThread()
{
    ThreadWatch &watch = threadWatch();
    if (watch.watching)
        return;
    watch.watching = true;
    // A thread that ends the ordinary way destroys its thread_local objects too: it is let go
    // first (finished is emitted on the thread itself).
    QObject::connect(QThread::currentThread(), &QThread::finished, [] { threadWatch().watching = false; });
}

} // namespace app
