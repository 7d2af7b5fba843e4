// The one child-process runner: the prober, the previews, the frame tools and the file-writing
// jobs all start, read, time out and stop ffmpeg/ffprobe through it.
#include "ffmpeg/BoundedProcess.h"

#include "core/ChildLaunch.h"
#include "core/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ffmpeg {
namespace {

// A descriptor closed when it goes.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Above the standard three: the child's dup2 onto 0, 1 and 2 then never meets its own source, and
// always clears the close-on-exec flag of what it makes.
bool aboveStandardFds(Fd &fd)
{
    if (fd.get() > STDERR_FILENO)
        return true;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return false;
    fd.reset(moved);
    return true;
}

bool makePipe(Fd &readEnd, Fd &writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return aboveStandardFds(readEnd) && aboveStandardFds(writeEnd);
}

// A bare name is looked for in PATH, as a shell would; one that is not there is not run from the
// working folder.
QByteArray resolvedProgram(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return QFile::encodeName(program);
    return QFile::encodeName(QStandardPaths::findExecutable(program));
}

// Everything the child needs, made before the fork: between the fork and the exec the child may
// only call what is safe in a signal handler, as another thread may have held the allocator's
// lock at the fork. It waits for nothing of the parent's there either: a parent killed in that
// moment would leave a copy of the program waiting for good, with every descriptor it had.
struct Launch
{
    QByteArray path;
    std::vector<QByteArray> arguments;
    std::vector<char *> argv;
    std::vector<QByteArray> environment;
    std::vector<char *> envp;
    Fd stdinNull;
    Fd outRead, outWrite, errRead, errWrite;
    Fd statusRead, statusWrite; // the exec's errno when it fails; closed by a successful exec
    int descriptorLimit = 0;
};

bool prepare(Launch &launch, const QString &program, const QStringList &arguments)
{
    launch.path = resolvedProgram(program);
    if (launch.path.isEmpty())
        return false;
    launch.arguments.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        launch.arguments.push_back(QFile::encodeName(argument));
    for (QByteArray &argument : launch.arguments)
        launch.argv.push_back(argument.data());
    launch.argv.push_back(nullptr);
    for (char **variable = environ; variable && *variable; ++variable)
        launch.environment.emplace_back(*variable);
    for (QByteArray &variable : launch.environment)
        launch.envp.push_back(variable.data());
    launch.envp.push_back(nullptr);
    launch.descriptorLimit = app::inheritedDescriptorLimit();
    launch.stdinNull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return launch.stdinNull.get() >= 0 && aboveStandardFds(launch.stdinNull) &&
           makePipe(launch.outRead, launch.outWrite) && makePipe(launch.errRead, launch.errWrite) &&
           makePipe(launch.statusRead, launch.statusWrite);
}

[[noreturn]] void execChild(const Launch &launch, pid_t parent, const sigset_t &mask)
{
    // The child ends with the program, however the program ends: SIGKILL and a crash run none of
    // its own ends. The kernel sends the signal when the thread that started the child ends, not
    // only the process; runBoundedProcess waits on its calling thread until the child is gone (or
    // killed), so no pool thread that retires afterwards takes a running child with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended between the fork and the line above: nothing would come.
    if (::getppid() != parent)
        ::_exit(127);
    // The program's handlers must not run in the child (one that writes to the program's own
    // wake-up pipe would tell the program of a signal meant for the child), and a pipe the
    // program ignores breaking is the end of a child as for any program run from a shell.
    app::resetSignalsForExec(mask);
    if (::dup2(launch.stdinNull.get(), STDIN_FILENO) < 0 ||
        ::dup2(launch.outWrite.get(), STDOUT_FILENO) < 0 ||
        ::dup2(launch.errWrite.get(), STDERR_FILENO) < 0) {
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(launch.statusWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    // The program's other descriptors (a library's sockets among them) stay with the program;
    // the status pipe keeps working until the exec.
    app::markInheritedCloseOnExec(launch.descriptorLimit);
    ::execve(launch.path.constData(), launch.argv.data(), launch.envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(launch.statusWrite.get(), &error, sizeof error);
    ::_exit(127);
}

// Forks and execs; the child's pid, or 0 when no child was made.
pid_t forkChild(const Launch &launch)
{
    // Blocked across the fork, so that no signal reaches the child before it has dropped the
    // program's handlers; each side then restores the mask the thread had.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(launch, parent, previous);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return pid > 0 ? pid : 0;
}

// The running child and the reading of its pipes until it has been waited for.
class Child
{
public:
    explicit Child(pid_t pid) : m_pid(pid)
    {
        // Readable when the child has ended: the end is seen at once, also while a child of the
        // child still holds the pipes.
        m_pidFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }
    ~Child()
    {
        if (m_reaped)
            return;
        // Killed and not gone within the grace (a wait in the kernel): another thread takes the
        // zombie, so that none is left.
        ::kill(m_pid, SIGKILL);
        const pid_t pid = m_pid;
        try {
            std::thread([pid] {
                while (::waitpid(pid, nullptr, __WALL) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (...) {
            // No thread to be had: the zombie stays until the program ends, the lesser harm.
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    void setPipes(Fd &out, Fd &err)
    {
        m_out.reset(out.release());
        m_err.reset(err.release());
    }

    bool reaped() const { return m_reaped; }
    bool normalExit() const { return m_normalExit; }
    int exitCode() const { return m_exitCode; }

    // Reads what comes until the child has ended or stepMs has passed; true once it has been
    // waited for.
    template <typename Sink> bool step(int stepMs, const Sink &sink)
    {
        if (tryReap()) {
            drain(sink);
            return true;
        }
        pollfd fds[3];
        nfds_t count = 0;
        const auto watch = [&](int fd) {
            if (fd >= 0)
                fds[count++] = pollfd{fd, POLLIN, 0};
        };
        watch(m_out.get());
        watch(m_err.get());
        watch(m_pidFd.get());
        // Without a pidfd, and with both pipes shut, the end is looked for in short steps.
        const int wait = m_pidFd.get() < 0 && m_out.get() < 0 && m_err.get() < 0 ? qMin(stepMs, 5) : stepMs;
        if (::poll(count ? fds : nullptr, count, wait) > 0) {
            // A chunk each: a child that writes without pause still leaves room for the checks.
            readFrom(m_out, Stream::Out, sink, 1);
            readFrom(m_err, Stream::Err, sink, 1);
        }
        if (tryReap()) {
            drain(sink);
            return true;
        }
        return false;
    }

    template <typename Sink> bool waitFor(int ms, const Sink &sink)
    {
        const QDeadlineTimer deadline(qMax(0, ms));
        for (;;) {
            if (step(qMax<int>(1, static_cast<int>(qMin<qint64>(deadline.remainingTime(), 50))), sink))
                return true;
            if (deadline.hasExpired())
                return false;
        }
    }

    void signal(int signal) const
    {
        if (!m_reaped)
            ::kill(m_pid, signal);
    }

private:
    enum class Stream { Out, Err };

    bool tryReap()
    {
        if (m_reaped)
            return true;
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(m_pid, &status, WNOHANG | __WALL);
        } while (result < 0 && errno == EINTR);
        if (result == 0)
            return false;
        m_reaped = true;
        if (result == m_pid && WIFEXITED(status)) {
            m_normalExit = true;
            m_exitCode = WEXITSTATUS(status);
        } else if (result == m_pid && WIFSIGNALED(status)) {
            m_exitCode = WTERMSIG(status);
        }
        // ECHILD: the abrupt end of the program waited for it already (core/ChildProcesses.h).
        return true;
    }

    // After the end: what is left in the pipes (a pipe holds at most 64 KiB unless enlarged),
    // without waiting for a child of the child that still holds them.
    template <typename Sink> void drain(const Sink &sink)
    {
        readFrom(m_out, Stream::Out, sink, 64);
        readFrom(m_err, Stream::Err, sink, 64);
        m_out.reset();
        m_err.reset();
    }

    template <typename Sink> void readFrom(Fd &fd, Stream stream, const Sink &sink, int chunks)
    {
        if (fd.get() < 0)
            return;
        char buffer[65536];
        for (int chunk = 0; chunk < chunks;) {
            pollfd ready{fd.get(), POLLIN, 0};
            if (::poll(&ready, 1, 0) <= 0)
                return;
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fd.reset(); // the child's end shut (or broken): nothing more comes
                return;
            }
            sink(stream == Stream::Out, QByteArray(buffer, static_cast<int>(n)));
            ++chunk;
        }
    }

    const pid_t m_pid;
    Fd m_pidFd;
    Fd m_out;
    Fd m_err;
    bool m_reaped = false;
    bool m_normalExit = false;
    int m_exitCode = -1;
};

// Waits for the exec: true once it has happened, false when it failed or did not come within
// limitMs (negative: no limit).
bool waitForExec(const Fd &statusRead, int limitMs)
{
    const QDeadlineTimer deadline =
        limitMs >= 0 ? QDeadlineTimer(limitMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    for (;;) {
        pollfd ready{statusRead.get(), POLLIN, 0};
        const int polled =
            ::poll(&ready, 1, deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        int error = 0;
        ssize_t n;
        do {
            n = ::read(statusRead.get(), &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        return n == 0;
    }
}

void appendCapped(QByteArray &buffer, const QByteArray &chunk, qint64 cap, bool keepTail)
{
    if (keepTail) {
        buffer.append(chunk);
        const qint64 excess = buffer.size() - qMax<qint64>(0, cap);
        if (excess > 0)
            buffer.remove(0, static_cast<int>(excess));
        return;
    }
    const qint64 room = cap - buffer.size();
    if (room > 0)
        buffer.append(chunk.constData(), static_cast<int>(qMin<qint64>(room, chunk.size())));
}

} // namespace

BoundedRunResult runBoundedProcess(const QString &program, const QStringList &arguments,
                                   const BoundedRunOptions &options)
{
    BoundedRunResult result;
    const auto cancelled = [&options] {
        return (options.cancel && options.cancel->load()) ||
               (options.callerCancel && options.callerCancel->load()) ||
               (options.cancelRequested && options.cancelRequested());
    };
    if (cancelled()) {
        result.end = BoundedRunResult::End::Cancelled;
        return result;
    }
    // Made before the child and so gone after it: the child is forgotten only once it has been
    // waited for, also when the end of this call is what kills it.
    app::ChildProcessRecord record;
    Launch launch;
    if (!prepare(launch, program, arguments))
        return result;

    const bool limited = options.timeoutMs >= 0;
    const QDeadlineTimer deadline =
        limited ? QDeadlineTimer(options.timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    const int startLimit = options.startTimeoutMs >= 0 ? options.startTimeoutMs : options.timeoutMs;
    pid_t pid = 0;
    const bool mayStart = record.start([&launch, &pid] {
        pid = forkChild(launch);
        return qint64(pid);
    });
    if (!mayStart || pid <= 0)
        return result;
    Child child(pid);
    launch.outWrite.reset();
    launch.errWrite.reset();
    launch.statusWrite.reset();
    child.setPipes(launch.outRead, launch.errRead);

    const auto sink = [&](bool isStdout, const QByteArray &chunk) {
        if (!isStdout)
            appendCapped(result.standardError, chunk, options.maxStderrBytes, options.keepStderrTail);
        else if (options.onStdout)
            options.onStdout(chunk);
        else
            appendCapped(result.standardOutput, chunk, options.maxStdoutBytes, false);
    };
    if (!waitForExec(launch.statusRead, startLimit)) {
        child.signal(SIGKILL);
        child.waitFor(options.killGraceMs, [](bool, const QByteArray &) {});
        return result; // NotStarted
    }
    if (options.onStarted)
        options.onStarted();

    result.end = BoundedRunResult::End::Finished;
    const int pollMs = qMax(1, options.pollMs);
    // The pipes are read as output comes, and the cancel flags and the time limit are looked at
    // at least every step.
    while (!child.step(pollMs, sink)) {
        if (cancelled()) {
            result.end = BoundedRunResult::End::Cancelled;
            break;
        }
        if (limited && deadline.hasExpired()) {
            result.end = BoundedRunResult::End::TimedOut;
            break;
        }
    }

    if (result.end != BoundedRunResult::End::Finished) {
        // What the process writes while it is stopping still counts (the last progress line).
        bool gone = false;
        if (options.terminateGraceMs > 0) {
            child.signal(SIGTERM);
            gone = child.waitFor(options.terminateGraceMs, sink);
        }
        if (!gone) {
            child.signal(SIGKILL);
            child.waitFor(options.killGraceMs, sink);
        }
        return result;
    }
    result.normalExit = child.normalExit();
    result.exitCode = child.exitCode();
    return result;
}

} // namespace ffmpeg
