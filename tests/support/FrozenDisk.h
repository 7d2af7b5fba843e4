// A small disk of the test's own, loop-mounted in its scratch folder, that the test freezes
// (fsfreeze): every call that changes it (a write, an unlink, a rename, a sync) then sleeps
// uninterruptibly until it is thawed, as on a stalled disk or a hard-mounted share, and even
// SIGKILL waits for it. Or that the test pulls out as a user pulls a stick (umount -l): its
// folder is then empty and answers, and the files a process already has open read on. Only where the machine
// lets the test mount and freeze (root, loop devices); whatever happens, the disk is thawed and unmounted
// when it goes.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

namespace tvxtest {

class FrozenDisk
{
public:
    explicit FrozenDisk(const QString &name)
        : m_image(scratchPath(name + QStringLiteral(".img"))), m_mount(freshScratchDir(name))
    {
    }
    ~FrozenDisk()
    {
        thaw();
        if (m_mounted) {
            // A process still inside it (one left asleep there) lets go once it is thawed.
            if (!waitUntil([this] { return run(QStringLiteral("umount"), {m_mount}); }, 20000))
                run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount});
        }
        QFile::remove(m_image);
    }
    FrozenDisk(const FrozenDisk &) = delete;
    FrozenDisk &operator=(const FrozenDisk &) = delete;

    // Makes and mounts the disk; empty when the machine does not allow it, else why not.
    QString mount()
    {
        if (::geteuid() != 0)
            return QStringLiteral("not root: no loop-mounted disk to freeze");
        for (const char *tool : {"mkfs.ext4", "mount", "umount", "fsfreeze", "truncate"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
                QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                               {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")})
                    .isEmpty())
                return QStringLiteral("%1 is missing").arg(QLatin1String(tool));
        QFile::remove(m_image);
        if (!run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), m_image}) ||
            !run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), m_image}))
            return QStringLiteral("no file system could be made in %1").arg(m_image);
        m_mounted =
            run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_mount});
        if (!m_mounted)
            return QStringLiteral("this machine does not let the test mount a loop device");
        // Whether it can be frozen at all (a container may refuse the ioctl).
        if (!freeze() || !thaw())
            return QStringLiteral("this machine does not let the test freeze a file system");
        return QString();
    }
    QString path() const { return m_mount; }
    bool freeze()
    {
        m_frozen = run(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), m_mount});
        return m_frozen;
    }
    // Pulled out: gone from its folder at once, kept by the system while anything has it open.
    bool pull()
    {
        if (!m_mounted || !thaw())
            return false;
        m_mounted = !run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount});
        return !m_mounted;
    }
    bool thaw()
    {
        if (!m_frozen)
            return true;
        m_frozen = !run(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), m_mount});
        return !m_frozen;
    }

private:
    static bool run(const QString &tool, const QStringList &arguments)
    {
        QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty())
            program =
                QStandardPaths::findExecutable(tool, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")});
        const ProcessResult result = runProcess(program, arguments, 30000);
        return result.started && !result.timedOut && result.exitCode == 0;
    }

    const QString m_image;
    const QString m_mount;
    bool m_mounted = false;
    bool m_frozen = false;
};

} // namespace tvxtest
