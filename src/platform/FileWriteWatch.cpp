// inotify behind FileWriteWatch; other systems set no watch.
#include "platform/FileWriteWatch.h"

#include <QFile>

#include <atomic>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

std::atomic_bool g_refuseWatches{false};

#ifdef Q_OS_LINUX
// IN_MODIFY comes with every write and truncation through the file's descriptors. A close after
// opening for writing (IN_CLOSE_WRITE) is no write by itself: "touch -a" opens the file for
// writing and closes it unwritten. A write through a shared mapping brings neither event; it
// moves the modification time, which the caller compares.
constexpr uint32_t kWriteEvents = IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose files other machines or a user-space daemon write: inotify sees only the
// writes made through this kernel, so a watch there would report a quiet file that was not.
bool writtenBehindTheKernel(const QByteArray &path)
{
    struct statfs info;
    if (::statfs(path.constData(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x73757245UL: // Coda
    case 0x7461636FUL: // OCFS2
    case 0x01161970UL: // GFS2
        return true;
    default:
        return false;
    }
}
#endif

} // namespace

FileWriteWatch::FileWriteWatch(const QString &path)
{
#ifdef Q_OS_LINUX
    if (g_refuseWatches.load() || path.isEmpty())
        return;
    const QByteArray encoded = QFile::encodeName(path);
    if (writtenBehindTheKernel(encoded))
        return;
    m_queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_queue < 0)
        return;
    m_watchDescriptor = ::inotify_add_watch(m_queue, encoded.constData(), kWriteEvents);
    if (m_watchDescriptor < 0) {
        ::close(m_queue);
        m_queue = -1;
    }
#else
    Q_UNUSED(path)
#endif
}

FileWriteWatch::~FileWriteWatch()
{
#ifdef Q_OS_LINUX
    if (m_queue >= 0)
        ::close(m_queue);
#endif
}

bool FileWriteWatch::written()
{
    if (!m_written && watching())
        readQueuedEvents();
    return m_written;
}

void FileWriteWatch::readQueuedEvents()
{
#ifdef Q_OS_LINUX
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_queue, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0) {
            // EAGAIN: the queue is empty. Anything else leaves the file's fate unknown.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_written = true;
            break;
        }
        if (length == 0)
            break;
        // Every event of this watch is a write or the loss of the file or of the watch itself
        // (IN_IGNORED, IN_UNMOUNT, IN_Q_OVERFLOW): any one of them decides.
        for (ssize_t at = 0; at < length;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if (event.mask != 0)
                m_written = true;
            at += ssize_t(sizeof event) + ssize_t(event.len);
        }
        if (m_written)
            break;
    }
    if (m_written) {
        // Nothing more can change the answer: let the kernel drop the queue now.
        ::close(m_queue);
        m_queue = -1;
    }
#endif
}

void FileWriteWatch::refuseWatchesForTesting(bool refuse)
{
    g_refuseWatches = refuse;
}

} // namespace platform
