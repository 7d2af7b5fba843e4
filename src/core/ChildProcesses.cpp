// The process-wide records of running children and their temporary files, and the abrupt end.
#include "core/ChildProcesses.h"

#include "core/LeftoverOutputs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace app {
namespace {

struct Output
{
    quint64 id = 0;
    TemporaryOutputRecord::Match match = TemporaryOutputRecord::Match::File;
    QByteArray folder; // encoded for the file system when recorded: the end only calls the C library
    QByteArray name;   // the file, or the names' beginning; empty for a folder
    QByteArray nameId; // of a name made as temporary outputs are; empty for any other
};

struct Records
{
    std::timed_mutex mutex;
    std::vector<qint64> children;
    std::vector<Output> outputs;
    quint64 lastOutputId = 0;
    bool ending = false;
};

// Never destroyed: the end runs inside exit(), and threads may still record while static objects go.
Records &records()
{
    static Records *const instance = new Records;
    return *instance;
}

void removeEntries(const QByteArray &folder, const QByteArray &prefix)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (std::strncmp(entry->d_name, prefix.constData(), static_cast<size_t>(prefix.size())) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void removeOutput(const Output &output)
{
    switch (output.match) {
    case TemporaryOutputRecord::Match::File:
        ::unlink((output.folder + '/' + output.name).constData());
        break;
    case TemporaryOutputRecord::Match::Prefix:
        removeEntries(output.folder, output.name);
        break;
    case TemporaryOutputRecord::Match::Folder:
        removeEntries(output.folder, QByteArray());
        ::rmdir(output.folder.constData());
        break;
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

TemporaryOutputRecord::TemporaryOutputRecord(const QString &path, Match match)
{
    if (path.isEmpty())
        return;
    Output output;
    output.match = match;
    const QFileInfo info(path);
    if (match == Match::Folder) {
        output.folder = QFile::encodeName(info.absoluteFilePath());
        output.nameId = temporaryOutputId(QFile::encodeName(info.fileName()), true);
        if (!output.nameId.isEmpty())
            noteLeftoverOutputFolder(QFile::encodeName(info.absolutePath()), true);
    } else {
        output.folder = QFile::encodeName(info.absolutePath());
        output.name = QFile::encodeName(info.fileName());
        if (output.name.isEmpty())
            return; // a folder's path where a file was meant: nothing in it is this job's alone
        output.nameId = temporaryOutputId(output.name, false);
        if (!output.nameId.isEmpty())
            noteLeftoverOutputFolder(output.folder, false);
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
    std::lock_guard<std::timed_mutex> lock(r.mutex);
    const auto at = std::find_if(r.outputs.begin(), r.outputs.end(),
                                 [this](const Output &output) { return output.id == m_id; });
    if (at != r.outputs.end())
        r.outputs.erase(at);
}

int endChildProcesses(int waitMs)
{
    Records &r = records();
    // One limit for all of it: the wait for the records and the wait for the children share it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, waitMs));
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
        if (left.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Newest first: the files a job recorded last lie in the folders it recorded before.
    for (auto output = r.outputs.rbegin(); output != r.outputs.rend(); ++output)
        removeOutput(*output);
    return static_cast<int>(r.children.size());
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
