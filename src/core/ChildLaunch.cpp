// Starting children that hold nothing of the program's but what they are given.
#include "core/ChildLaunch.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace app {
namespace {

// Without a limit to go by, the ordinary default of a login session's hard limit.
constexpr int kDescriptorLimitFallback = 65536;

} // namespace

int inheritedDescriptorLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kDescriptorLimitFallback;
    return limit.rlim_cur > static_cast<rlim_t>(INT_MAX) ? INT_MAX : static_cast<int>(limit.rlim_cur);
}

void markInheritedCloseOnExec(int limit)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // A kernel before 5.11: one by one, up to the limit asked for before the fork. A descriptor
    // above the current soft limit can only come from a limit lowered after it was opened.
    for (int fd = STDERR_FILENO + 1; fd < limit; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void resetSignalsForExec(const sigset_t &mask)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) != 0)
            continue;
        if (signal == SIGPIPE || action.sa_handler != SIG_IGN) {
            action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

bool startDetachedProcess(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    // Everything the children need is made before the fork (see BoundedProcess.cpp).
    const QByteArray path = QFile::encodeName(
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program));
    if (path.isEmpty())
        return false;
    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment;
    for (char **variable = environ; variable && *variable; ++variable)
        environment.emplace_back(*variable);
    std::vector<char *> envp;
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int limit = inheritedDescriptorLimit();
    // The exec's errno when it fails; closed by a successful exec.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;

    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle child ends at once, so that the started program is adopted by init and
        // nobody of the program has to wait for it.
        const pid_t detached = ::fork();
        if (detached == 0) {
            ::setsid();
            resetSignalsForExec(previous);
            markInheritedCloseOnExec(limit);
            ::execve(path.constData(), argv.data(), envp.data());
        }
        if (detached > 0)
            ::_exit(0);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(status[1]);
    if (middle < 0) {
        ::close(status[0]);
        return false;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    return got == 0;
}

} // namespace app
