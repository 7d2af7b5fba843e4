// A network share that went away, in the test's own process: the tests' preload shim holds every
// look at a file inside it while the test says it is gone.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tvxtest {

// Starts the process again with the shim preloaded, before main (from a static initialiser);
// true once it runs under it.
inline bool restartUnderPreloadShim(const QByteArray &shim)
{
    const QByteArray preload = qgetenv("LD_PRELOAD");
    if (preload.contains(shim))
        return true;
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> args = cmdline.readAll().split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    qputenv("LD_PRELOAD", preload.isEmpty() ? shim : shim + ' ' + preload);
    // The shim is loaded before a sanitizer's runtime; it makes no call that runtime must see first.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return false;
}

// A network share that went away: while it is gone, every look at a file inside it (stat, open,
// opendir...) waits in the shim, on whichever thread made it, and each held call is noted with
// that thread. A share stays gone until release(), or until the test's hang catcher lets it go,
// so that code that waits for it on the GUI thread ends and fails rather than hangs.
class GoneShare
{
public:
    // Named once: making its path looks at the share.
    static QString folder()
    {
        static const QString named =
            QFileInfo(tvxtest::scratchPath(QStringLiteral("share/.keep"))).absolutePath();
        return named;
    }
    static QString path(const QString &name) { return folder() + QLatin1Char('/') + name; }
    static QUrl url(const QString &name) { return QUrl::fromLocalFile(path(name)); }
    static QString flag()
    {
        static const QString named = tvxtest::scratchPath(QStringLiteral("share-gone"));
        return named;
    }
    static QString log()
    {
        static const QString named = tvxtest::scratchPath(QStringLiteral("share-held.log"));
        return named;
    }
    static void describe()
    {
        QFile::remove(flag()); // one an ended run left behind
        qputenv("TVX_SHIM_DEAD_SHARE_DIR", QFile::encodeName(folder()));
        qputenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(flag()));
        qputenv("TVX_SHIM_HELD_LOG", QFile::encodeName(log()));
    }

    explicit GoneShare(int letGoMs = kLetGoMs)
    {
        QFile::remove(log());
        tvxtest::writeFile(flag(), "gone");
        m_catcher = std::thread([this, letGoMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(letGoMs), [this] { return m_released; });
            QFile::remove(flag());
        });
    }
    ~GoneShare()
    {
        release();
        m_catcher.join();
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        QFile::remove(flag());
    }
    // The calls held so far ("<pid> <call> <path> <thread>"); with onGuiThread, those of the
    // process's main thread.
    QStringList held(bool onGuiThread = false) const
    {
        QFile file(log());
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(pid + ' ') && (!onGuiThread || line.endsWith(' ' + pid)))
                lines << QString::fromUtf8(line);
        }
        return lines;
    }
    // Whether the share is still gone (neither released nor let go by the hang catcher).
    bool stalled() const { return QFile::exists(flag()); }
    // Whether a thread other than the GUI thread is held on the file.
    bool holdsOffTheGuiThread(const QString &path) const
    {
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray name = QFile::encodeName(path);
        for (const QString &line : held()) {
            const QList<QByteArray> fields = line.toUtf8().split(' ');
            if (fields.size() == 4 && fields.at(2) == name && fields.at(3) != pid)
                return true;
        }
        return false;
    }

    // A GUI thread held by the share is let go after this, so that it ends and fails rather than
    // hangs; what runs beside the share never waits for it.
    static constexpr int kLetGoMs = 8000;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_catcher;
};

} // namespace tvxtest
