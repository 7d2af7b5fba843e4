// Whether a file's bytes were written while the program used it. A file's status change time
// cannot tell a write that put the modification time back from a hard link, a mode change or an
// extended attribute (sync clients and snapshot tools make those all the time); Linux's inotify
// reports writes alone. Where no watch can be set, the caller falls back on the file's times.
#pragma once

#include <QString>

namespace platform {

class FileWriteWatch
{
public:
    // Starts watching the file path leads to (through symbolic links). Set the watch before the
    // file is first read: writes before it are not seen.
    explicit FileWriteWatch(const QString &path);
    ~FileWriteWatch();
    FileWriteWatch(const FileWriteWatch &) = delete;
    FileWriteWatch &operator=(const FileWriteWatch &) = delete;

    // False when no watch could be set (another system, a file system whose other writers the
    // kernel cannot see, the user's watch or instance limit reached): written() then knows nothing.
    bool watching() const { return m_watchDescriptor >= 0; }
    // Whether, since the watch began, the file was written or truncated through a descriptor,
    // removed or moved, or the kernel lost track of it (its event queue overflowed, its file
    // system went away). A write through a shared mapping is not seen here: it moves the file's
    // modification time. Reads what is queued without waiting; once true it stays true.
    bool written();

    // Tests only: every watch made while refused is one that could not be set.
    static void refuseWatchesForTesting(bool refuse);

private:
    void readQueuedEvents();

    int m_queue = -1;
    int m_watchDescriptor = -1;
    bool m_written = false;
};

} // namespace platform
