// Every output the toolbox writes (OutputCases.h) meets each fault that fits it: a disk that fills
// while it is written and one that fills at its end (an MP4's index, a WebP's sizes), a folder
// that turns read-only, and its source changed while it is read; with two healthy controls: no
// fault at all (the output whole, with the files it should give), and the one that looks like the
// last fault: the source's folder renamed while it is read. Each row checks what the user is
// told and what is left on the disk: a failure says so with a reason, and leaves neither a broken
// file under an output's name nor, where the folder can still be written, a temporary one.
#include "OutputCases.h"
#include "SourceChanges.h"
#include "TestSupport.h"
#include "i18n/I18n.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace {

// Set by main before anything runs: mounts here are the process's own and end with it, however
// it ends.
bool g_ownMounts = false;
QString g_noMountsWhy;

void takeOwnMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        g_noMountsWhy =
            QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_noMountsWhy =
            QStringLiteral("mounts cannot be made private: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    g_ownMounts = true;
}

constexpr qint64 kPage = 4096;

// A tmpfs mounted on a folder while it lives.
class Mount
{
public:
    Mount(const QString &folder, const QByteArray &options, unsigned long flags = 0)
        : m_folder(QFile::encodeName(folder))
    {
        m_mounted =
            g_ownMounts && ::mount("tmpfs", m_folder.constData(), "tmpfs", flags, options.constData()) == 0;
        if (!m_mounted)
            m_why = g_ownMounts ? QString::fromLocal8Bit(strerror(errno)) : g_noMountsWhy;
    }
    ~Mount() { release(); }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    void release()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_why;
};

enum class Fault {
    None,
    DiskFullMidWrite,
    DiskFullAtEnd,
    FolderReadOnly,
    FolderReadOnlyAtStart,
    FFmpegKilled,
    SourceGoneBefore,
    SourceGone,
    SourceChanged,
    SourceFolderRenamed
};

struct FaultInfo
{
    Fault fault;
    const char *name;
    bool forVideoReadersOnly;
    bool healthy;
    bool forFFmpegOnly = false;
    // The catalog's words for the cause the user must be told (any one of them); none for a
    // healthy row or a fault whose words are the tool's own.
    QStringList causeKeys = {};
};

const QStringList kSourceGone{"tool.common.cause.source_gone", "tool.video_capture.error.source_not_found",
                              "tool.video_to_image.error.source_not_found"};

const FaultInfo kFaults[] = {
    {Fault::None, "no fault (healthy)", false, true},
    {Fault::DiskFullMidWrite, "disk full mid-write", false, false, false, {"tool.common.cause.disk_full"}},
    {Fault::DiskFullAtEnd, "disk full at the end", false, false, false, {"tool.common.cause.disk_full"}},
    {Fault::FolderReadOnly, "folder turns read-only", false, false, false, {"tool.common.cause.read_only"}},
    {Fault::FolderReadOnlyAtStart,
     "folder read-only from the start",
     false,
     false,
     true,
     {"tool.common.cause.read_only"}},
    {Fault::FFmpegKilled,
     "ffmpeg killed from outside",
     false,
     false,
     true,
     {"tool.common.cause.ffmpeg_killed"}},
    {Fault::SourceGoneBefore, "source removed before the run", true, false, false, kSourceGone},
    // ffmpeg may have read it whole through the name it opened: saved whole, or failed as gone.
    {Fault::SourceGone, "source removed while read", true, false, false, kSourceGone},
    {Fault::SourceChanged, "source written in place", true, false},
    {Fault::SourceFolderRenamed, "source's folder renamed (healthy)", true, true},
};

// The pid of the first process held at its write (a line "<pid> <call> <path> <thread>").
qint64 heldPid(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().split(' ').value(0).toLongLong();
}

outputcases::OutputCase caseNamed(const QString &name)
{
    for (const outputcases::OutputCase &c : outputcases::outputCases()) {
        if (c.name == name)
            return c;
    }
    return {};
}

QString rowFolderName(const QString &tag)
{
    return QString(tag).replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_"));
}

qint64 pagesOf(qint64 bytes)
{
    return (bytes + kPage - 1) / kPage * kPage;
}

// What is in folder, by paths relative to it, the folders' contents too (a job's working folder);
// a folder that holds something is told by what it holds.
QStringList entries(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isDir() ||
            QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            names << QDir(folder).relativeFilePath(path);
    }
    names.sort();
    return names;
}

// Runs an output on a thread of its own, so the test can act while it works.
class Runner
{
public:
    Runner(const outputcases::OutputCase &c, const outputcases::RunInput &in)
    {
        m_thread = std::thread([this, c, in] {
            m_told = c.run(in);
            m_done = true;
        });
    }
    ~Runner()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool finish()
    {
        // Only a hang ends this wait: a convert under the sanitizers on a loaded machine takes long.
        const bool done = tvxtest::waitUntil([this] { return m_done.load(); }, 60000);
        if (done)
            m_thread.join();
        return done;
    }
    outputcases::Told told() const { return m_told; }

private:
    std::thread m_thread;
    std::atomic_bool m_done{false};
    outputcases::Told m_told;
};

// Holds every ffmpeg's first write into a folder (tests/support/preload_shim.c): the moment it
// has its input open and begins its output.
class HeldWrites
{
public:
    HeldWrites(const QString &folder, const QString &signalFolder)
        : m_flag(signalFolder + QStringLiteral("/hold")), m_log(signalFolder + QStringLiteral("/held.log"))
    {
        QDir().mkpath(signalFolder);
        tvxtest::writeFile(m_flag, QByteArray());
        QFile::remove(m_log);
        qputenv("LD_PRELOAD", TVX_PRELOAD_SHIM);
        qputenv("TVX_SHIM_HOLD_WRITE_DIR", QFile::encodeName(QFileInfo(folder).canonicalFilePath()));
        qputenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(m_flag));
        qputenv("TVX_SHIM_HELD_LOG", QFile::encodeName(m_log));
    }
    ~HeldWrites()
    {
        release();
        qunsetenv("LD_PRELOAD");
        qunsetenv("TVX_SHIM_HOLD_WRITE_DIR");
        qunsetenv("TVX_SHIM_HOLD_WHILE");
        qunsetenv("TVX_SHIM_HELD_LOG");
    }
    bool waitHeld() const
    {
        return tvxtest::waitUntil([this] { return QFileInfo(m_log).size() > 0; }, 60000);
    }
    void release() { QFile::remove(m_flag); }
    QString log() const { return m_log; }

private:
    QString m_flag;
    QString m_log;
};

} // namespace

class OutputFaultsTest : public QObject
{
    Q_OBJECT

    // The bytes an output takes on a tmpfs when it is written whole: its files, page by page.
    QHash<QString, qint64> m_healthyBytes;

    qint64 healthyBytes(const outputcases::OutputCase &c, const QString &source)
    {
        if (m_healthyBytes.contains(c.name))
            return m_healthyBytes.value(c.name);
        const QString folder = tvxtest::freshScratchDir(QStringLiteral("healthy/") + rowFolderName(c.name));
        const outputcases::Told told = c.run({source, folder});
        qint64 bytes = 0;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            it.next();
            bytes += pagesOf(it.fileInfo().size());
        }
        if (!told.saved || bytes == 0) {
            qWarning() << c.name << "healthy run:" << told.text;
            return -1;
        }
        m_healthyBytes.insert(c.name, bytes);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(outputcases::initOutputCases());
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty());
    }

    // However a job ended, it let go of its child and of its temporary files' records.
    void cleanup() { QVERIFY(tvxtest::childRecordsReleased()); }

    void faults_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<QStringList>("causeKeys");
        for (const outputcases::OutputCase &c : outputcases::outputCases()) {
            for (const FaultInfo &f : kFaults) {
                if (f.forVideoReadersOnly && !c.readsVideo)
                    continue;
                if (f.forFFmpegOnly && !c.byFFmpeg)
                    continue;
                // The first ffmpeg of a song's convert makes the cover, which the job can do
                // without: killing it is no end of the output.
                if (f.fault == Fault::FFmpegKilled && !c.opensSourceOnce)
                    continue;
                if (f.fault == Fault::SourceFolderRenamed && !c.opensSourceOnce)
                    continue;
                QTest::newRow(qPrintable(c.name + QStringLiteral(", ") + QLatin1String(f.name)))
                    << c.name << int(f.fault) << f.healthy << f.causeKeys;
            }
        }
    }

    void faults()
    {
        QFETCH(QString, output);
        QFETCH(int, fault);
        QFETCH(bool, healthy);
        QFETCH(QStringList, causeKeys);
        const Fault kind = Fault(fault);
        const outputcases::OutputCase c = caseNamed(output);
        QVERIFY(c.run);
        const QString shared = c.makeSource();
        QVERIFY(!shared.isEmpty());
        const QString row =
            tvxtest::freshScratchDir(QStringLiteral("rows/") + rowFolderName(QTest::currentDataTag()));
        const QString folder = row + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(folder));
        // A source of the row's own, which it may change or move.
        QString source = shared;
        if (c.readsVideo) {
            source = tvxtest::agedCopy(shared, row + QStringLiteral("/in/") + QFileInfo(shared).fileName());
            QVERIFY(!source.isEmpty());
        }
        outputcases::RunInput in{source, folder};

        std::unique_ptr<Mount> disk;
        std::unique_ptr<Mount> readOnly;
        outputcases::Told told;
        bool folderWritable = true;
        if (kind == Fault::None) {
            told = c.run(in);
        } else if (kind == Fault::SourceGoneBefore) {
            QVERIFY(QFile::remove(source));
            told = c.run(in);
        } else if (kind == Fault::DiskFullMidWrite || kind == Fault::DiskFullAtEnd) {
            const qint64 whole = healthyBytes(c, source);
            QVERIFY2(whole > 0, "the output is not made whole on a healthy disk");
            // At the end: two pages short, so that an encoder's few bytes more or less from one
            // run to the next never let the output fit.
            const qint64 room = kind == Fault::DiskFullMidWrite ? qMax(kPage, whole / 2 / kPage * kPage)
                                                                : qMax(kPage, whole - 2 * kPage);
            disk = std::make_unique<Mount>(folder, "size=" + QByteArray::number(room));
            if (!disk->mounted())
                QSKIP(qPrintable(QStringLiteral("no tmpfs for a full disk: ") + disk->why()));
            told = c.run(in);
        } else if ((kind == Fault::FolderReadOnly && !c.byFFmpeg) || kind == Fault::FolderReadOnlyAtStart) {
            // The program writes these itself, at once: the folder is read-only from the start.
            readOnly = std::make_unique<Mount>(folder, "size=4k", MS_RDONLY);
            if (!readOnly->mounted())
                QSKIP(qPrintable(QStringLiteral("no read-only mount: ") + readOnly->why()));
            told = c.run(in);
            folderWritable = false;
        } else {
            if (kind == Fault::FolderReadOnly && !g_ownMounts)
                QSKIP(qPrintable(QStringLiteral("no read-only mount: ") + g_noMountsWhy));
            HeldWrites held(folder, row + QStringLiteral("/signals"));
            Runner runner(c, in);
            QVERIFY2(held.waitHeld(), "the output was never begun");
            if (kind == Fault::FolderReadOnly) {
                // What ffmpeg has open it may finish; nothing new can be made or named there.
                readOnly = std::make_unique<Mount>(folder, "size=4k", MS_RDONLY);
                QVERIFY2(readOnly->mounted(), qPrintable(readOnly->why()));
                folderWritable = false;
            } else if (kind == Fault::FFmpegKilled) {
                const qint64 pid = heldPid(held.log());
                QVERIFY(pid > 0);
                QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            } else if (kind == Fault::SourceGone) {
                QVERIFY(QFile::remove(source));
            } else if (kind == Fault::SourceChanged) {
                QString why;
                QVERIFY2(tvxtest::applySourceChange(QStringLiteral("rewrite-keep-time"), source, &why),
                         qPrintable(why));
            } else {
                const QString moved = row + QStringLiteral("/in-moved");
                QVERIFY(QDir().rename(row + QStringLiteral("/in"), moved));
                in.source = moved + QLatin1Char('/') + QFileInfo(source).fileName();
            }
            held.release();
            QVERIFY2(runner.finish(), "the output never ended");
            told = runner.told();
        }

        const QString said = QStringLiteral("told: saved=%1 \"%2\"").arg(told.saved).arg(told.text);
        // What is left: never a broken file under an output's name. Where the folder could not be
        // written any more, nothing in it could be removed either: what the job had begun stays,
        // unannounced, for the next start to remove.
        if (readOnly)
            readOnly->release();
        const QStringList left = entries(folder);
        for (const QString &name : left) {
            const QString path = folder + QLatin1Char('/') + name;
            if (outputcases::isTemporaryName(QFileInfo(name).fileName())) {
                QVERIFY2(!folderWritable,
                         qPrintable(QStringLiteral("temporary file left: %1; %2").arg(name, said)));
                continue;
            }
            if (!folderWritable && !told.files.contains(path))
                continue;
            QVERIFY2(told.files.contains(path),
                     qPrintable(QStringLiteral("a file the user was not told of: %1; %2").arg(name, said)));
            QVERIFY2(c.whole(path, in), qPrintable(QStringLiteral("%1 is not whole; %2").arg(name, said)));
        }
        for (const QString &file : qAsConst(told.files))
            QVERIFY2(left.contains(QDir(folder).relativeFilePath(file)),
                     qPrintable(file + QStringLiteral(" is missing")));

        if (healthy || (kind == Fault::SourceGone && told.saved)) {
            QVERIFY2(told.saved, qPrintable(said));
            QVERIFY2(told.files.size() == c.files,
                     qPrintable(said + QStringLiteral(" files: ") + told.files.join(QLatin1Char(' '))));
            return;
        }
        // The user is told it failed, and why.
        QVERIFY2(!told.saved, qPrintable(said));
        QVERIFY2(!told.text.trimmed().isEmpty(), qPrintable(said));
        // In the user's names, never a temporary one the user never chose ...
        QVERIFY2(!outputcases::isTemporaryName(told.text) &&
                     !told.text.contains(QLatin1String("__tvx_tmp__")),
                 qPrintable(said));
        // ... and with the true cause.
        // The transcript's audio goes to its job's own working folder, which the row's folder
        // stands for: its folder's faults are worded by the transcript's job, not here.
        const bool ownFolder = c.name == QLatin1String("video to text audio") &&
                               (kind == Fault::FolderReadOnly || kind == Fault::FolderReadOnlyAtStart);
        if (!causeKeys.isEmpty() && !ownFolder) {
            bool named = false;
            for (const QString &key : qAsConst(causeKeys))
                named = named || told.text.contains(i18n::t(key));
            QVERIFY2(named,
                     qPrintable(said + QStringLiteral(" lacks the cause: ") + i18n::t(causeKeys.first())));
        }
        for (const QString &done :
             {QStringLiteral("已保存"), QStringLiteral("已完成"), QStringLiteral("导出完成"),
              QStringLiteral("已加入队列"), QStringLiteral("Completed")})
            QVERIFY2(!told.text.contains(done), qPrintable(said));
        // Some of a list done: the user learns how many were not.
        if (!told.files.isEmpty() && !c.readsVideo) {
            const int missing = QDir(source).entryList({"*.png"}, QDir::Files).size() - told.files.size();
            QVERIFY2(told.text.contains(QString::number(missing)), qPrintable(said));
        }
    }
};

int main(int argc, char **argv)
{
    // Before any thread: the tmpfs the rows mount go with the process, whatever ends it.
    takeOwnMountNamespace();
    QCoreApplication app(argc, argv);
    OutputFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputfaults.moc"
