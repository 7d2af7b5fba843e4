// The process-wide records of running children and their temporary files, and the abrupt end.
#include "core/ChildProcesses.h"

#include "core/LeftoverOutputs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace app {
namespace {

// Of the end's bound, what the removal of the temporary outputs gets at least (when the bound has
// twice as much).
constexpr int kRemovalShareMs = 1000;

struct Output
{
    quint64 id = 0;
    TemporaryOutputRecord::Match match = TemporaryOutputRecord::Match::File;
    QByteArray folder; // encoded for the file system when recorded: the end hands the bytes on as they are
    QByteArray name;   // the file, or the names' beginning; empty for a folder
    QByteArray nameId; // of a name made as temporary outputs are; empty for any other
    // Noted in the list of leftovers (LeftoverOutputs.h): under that name, folder (as the list
    // keeps it) and kind; forgotten by the record's end unless noted for the run.
    bool noted = false;
    bool forTheRun = false;
    QByteArray notedFolder;
    QByteArray notedName;
    LeftoverKind notedKind = LeftoverKind::File;
    bool left = false; // its record went after the end began: the end removes it
};

struct Records
{
    std::timed_mutex mutex;
    std::vector<qint64> children;
    std::vector<Output> outputs;
    quint64 lastOutputId = 0;
    bool ending = false;
    // The end has begun: jobs leave their temporary outputs to it.
    std::atomic<bool> leaving{false};
};

// Never destroyed: the end runs inside exit(), and threads may still record while static objects go.
Records &records()
{
    static Records *const instance = new Records;
    return *instance;
}

// The removal's child runs a shell over (kind, folder, name) triples, newest first: the files a
// job recorded last lie in the folders it recorded before. Each name is an argument of its own,
// quoted where it is used: nothing in it is read as a pattern or an option. A folder is a job's
// working folder: the files directly in it, then the folder.
const char kRemovalScript[] = "exec </dev/null >/dev/null 2>&1\n"
                              "while [ $# -ge 3 ]; do\n"
                              "  case $1 in\n"
                              "  file) rm -f -- \"$2/$3\" ;;\n"
                              "  prefix) for f in \"$2/$3\"*; do\n"
                              "      if [ -L \"$f\" ] || [ ! -d \"$f\" ]; then rm -f -- \"$f\"; fi; done ;;\n"
                              "  folder) for f in \"$2\"/* \"$2\"/.[!.]* \"$2\"/..?*; do\n"
                              "      if [ -L \"$f\" ] || [ ! -d \"$f\" ]; then rm -f -- \"$f\"; fi; done\n"
                              "    rmdir -- \"$2\" ;;\n"
                              "  esac\n"
                              "  shift 3\n"
                              "done\n"
                              "exit 0\n";

const char *kindOf(TemporaryOutputRecord::Match match)
{
    switch (match) {
    case TemporaryOutputRecord::Match::File:
        return "file";
    case TemporaryOutputRecord::Match::Prefix:
        return "prefix";
    case TemporaryOutputRecord::Match::Folder:
        break;
    }
    return "folder";
}

// Starts the removal of outputs in a child process and waits for it until deadline; true when it
// ended by then. Everything the child needs is made before the fork: between the fork and the exec
// it only closes descriptors and sets its signal mask, as another thread may have held the
// allocator's lock at the fork.
bool removeInAChild(const std::vector<Output> &outputs, std::chrono::steady_clock::time_point deadline)
{
    if (outputs.empty())
        return true;
    std::vector<QByteArray> arguments{"/bin/sh", "-c", kRemovalScript, "sh"};
    for (auto output = outputs.rbegin(); output != outputs.rend(); ++output) {
        arguments.emplace_back(kindOf(output->match));
        arguments.push_back(output->folder);
        arguments.push_back(output->name);
    }
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char *envp[] = {path, nullptr};

    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Not tied to this process's end (a fork clears the parent-death signal): left behind, it
        // goes on once its disk answers. It keeps no descriptor of this process.
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
            for (int fd = 3; fd < 65536; ++fd)
                ::close(fd);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        return false;
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (result < 0 && errno != EINTR)
            return errno == ECHILD; // taken by a wait of the whole process's: it ended
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool reaped(qint64 pid)
{
    // __WALL: a child started with a clone flag of its own is waited for too. A child the
    // starter's own wait already took is gone as well.
    const pid_t result = ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG | __WALL);
    return result == static_cast<pid_t>(pid) || (result < 0 && errno == ECHILD);
}

} // namespace

ChildProcessRecord::~ChildProcessRecord()
{
    if (m_pid <= 0)
        return;
    Records &r = records();
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    const auto at = std::find(r.children.begin(), r.children.end(), m_pid);
    if (at != r.children.end())
        r.children.erase(at);
}

bool ChildProcessRecord::start(const std::function<qint64()> &start)
{
    Records &r = records();
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    if (r.ending || m_pid > 0)
        return false;
    const qint64 pid = start();
    if (pid > 0) {
        r.children.push_back(pid);
        m_pid = pid;
    }
    return true;
}

TemporaryOutputRecord::TemporaryOutputRecord(const QString &path, Match match, Listing listing)
{
    if (path.isEmpty())
        return;
    Output output;
    output.match = match;
    const QFileInfo info(path);
    if (match == Match::Folder) {
        output.folder = QFile::encodeName(info.absoluteFilePath());
        output.nameId = temporaryOutputId(QFile::encodeName(info.fileName()), true);
        output.notedFolder = QFile::encodeName(info.absolutePath());
        output.notedName = QFile::encodeName(info.fileName());
        output.notedKind = LeftoverKind::WorkingFolder;
    } else {
        output.folder = QFile::encodeName(info.absolutePath());
        output.name = QFile::encodeName(info.fileName());
        if (output.name.isEmpty())
            return; // a folder's path where a file was meant: nothing in it is this job's alone
        output.nameId = temporaryOutputId(output.name, false);
        output.notedFolder = output.folder;
        output.notedName = output.name;
        output.notedKind = match == Match::Prefix ? LeftoverKind::Prefix : LeftoverKind::File;
    }
    // Only a name the program makes for its temporary outputs: a sweep never takes another.
    if (!output.nameId.isEmpty() && listing != Listing::OwnFolder) {
        output.forTheRun = listing == Listing::ForTheRun;
        output.notedFolder =
            noteLeftoverOutput(output.notedFolder, output.notedName, output.notedKind,
                               output.forTheRun ? LeftoverNote::ForTheRun : LeftoverNote::UntilForgotten);
        output.noted = !output.notedFolder.isEmpty();
    }
    Records &r = records();
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    output.id = ++r.lastOutputId;
    m_id = output.id;
    r.outputs.push_back(std::move(output));
}

TemporaryOutputRecord::~TemporaryOutputRecord()
{
    if (m_id == 0)
        return;
    Records &r = records();
    Output gone;
    {
        std::lock_guard<std::timed_mutex> lock(r.mutex);
        const auto at = std::find_if(r.outputs.begin(), r.outputs.end(),
                                     [this](const Output &output) { return output.id == m_id; });
        if (at == r.outputs.end())
            return;
        // The job may have left its file to the end: the end removes what is recorded, and the
        // next start's sweep what the end could not.
        if (r.leaving.load()) {
            at->left = true;
            return;
        }
        gone = std::move(*at);
        r.outputs.erase(at);
    }
    if (gone.noted && !gone.forTheRun)
        forgetLeftoverOutput(gone.notedFolder, gone.notedName, gone.notedKind);
}

int endChildProcesses(int waitMs, bool *outputsRemoved)
{
    Records &r = records();
    r.leaving = true;
    if (outputsRemoved)
        *outputsRemoved = false;
    // One limit for all of it: the wait for the records, for the children and for the removal.
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + std::chrono::milliseconds(qMax(0, waitMs));
    // The removal gets its share even when a child is not gone by then (one asleep in the same
    // disk): it runs after the children's kill, and what it does not do in time its child does
    // later, or the next start.
    const auto reapedBy = deadline - std::chrono::milliseconds(qMin(qMax(0, waitMs) / 2, kRemovalShareMs));
    // The records are held only for a start (a fork) or a list change: a wait means a start that
    // hangs, and the end goes on without the children rather than not at all.
    std::unique_lock<std::timed_mutex> lock(r.mutex, std::defer_lock);
    if (!lock.try_lock_until(deadline))
        return 0;
    r.ending = true;
    for (const qint64 pid : r.children)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    // A child is waited for so that it is gone, not a zombie, when the program ends. One that
    // cannot die yet (in an uninterruptible read) dies as soon as the read returns.
    std::vector<qint64> left = r.children;
    for (;;) {
        left.erase(std::remove_if(left.begin(), left.end(), reaped), left.end());
        if (left.empty() || std::chrono::steady_clock::now() >= reapedBy)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool removed = removeInAChild(r.outputs, deadline);
    if (outputsRemoved)
        *outputsRemoved = removed;
    return static_cast<int>(r.children.size());
}

void leaveTemporaryOutputsToTheEnd()
{
    records().leaving = true;
}

bool temporaryOutputsLeftToTheEnd()
{
    return records().leaving.load();
}

bool removeTemporaryOutput(const QString &path)
{
    if (temporaryOutputsLeftToTheEnd())
        return false;
    return QFile::remove(path);
}

bool removeTemporaryOutputsLeftToTheEnd(int waitMs)
{
    Records &r = records();
    r.leaving = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, waitMs));
    std::vector<Output> outputs;
    {
        std::unique_lock<std::timed_mutex> lock(r.mutex, std::defer_lock);
        if (!lock.try_lock_until(deadline))
            return false;
        outputs = r.outputs;
    }
    if (outputs.empty())
        return true;
    const bool removed = removeInAChild(outputs, deadline);
    if (removed) {
        std::lock_guard<std::timed_mutex> lock(r.mutex);
        r.outputs.erase(std::remove_if(r.outputs.begin(), r.outputs.end(),
                                       [](const Output &output) { return output.left; }),
                        r.outputs.end());
    }
    return removed;
}

int recordedChildProcessCount()
{
    Records &r = records();
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    return static_cast<int>(r.children.size());
}

bool temporaryOutputRecordedWithId(const QByteArray &id)
{
    Records &r = records();
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    return std::any_of(r.outputs.begin(), r.outputs.end(),
                       [&id](const Output &output) { return output.nameId == id; });
}

int recordedTemporaryOutputCount()
{
    Records &r = records();
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    return static_cast<int>(r.outputs.size());
}

} // namespace app
