// The sweep of an earlier run's temporary outputs: the names the program makes are known and no
// other, a record's folder is in the list on the disk before its child could write, a start takes
// the leftovers of the folders listed and leaves what only looks like them, this run's own, a live
// program's and whatever it cannot remove (which stays listed for the next start).
#include "TestSupport.h"
#include "core/ChildProcesses.h"
#include "core/LeftoverOutputs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

const QString kTask = QStringLiteral("e76fc971-ad44-4b8a-8442-94e54519e76d");
const QString kOtherTask = QStringLiteral("3b742a90-0590-4a58-a843-37ec79f2172d");
const QString kGrab = QStringLiteral("f15bf3a1a50a");

QStringList listedFolders(const QString &list)
{
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList folders;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("folders")).toArray())
        folders << value.toObject().value(QStringLiteral("kind")).toString() + QLatin1Char(':') +
                       value.toObject().value(QStringLiteral("path")).toString();
    return folders;
}

// What an earlier run left is older than this start, however fast the test runs.
bool makeOld(const QString &path)
{
    const timespec anHourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {anHourAgo, anHourAgo};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// Makes a file refuse its removal, or lets it go again: its folder read-only, and for the root
// user, whom that does not stop, the file immutable.
bool refuseRemoval(const QString &file, bool refuse)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    if (::chmod(folder.constData(), refuse ? 0555 : 0755) != 0)
        return false;
    if (::geteuid() != 0)
        return true;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = refuse ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// The list as whatever wrote it left it: "<kind>:<path>" each.
bool writeList(const QString &list, const QStringList &folders)
{
    QJsonArray array;
    for (const QString &folder : folders) {
        const int colon = folder.indexOf(QLatin1Char(':'));
        array.append(QJsonObject{{QStringLiteral("kind"), folder.left(colon)},
                                 {QStringLiteral("path"), folder.mid(colon + 1)}});
    }
    QFile file(list);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(QJsonObject{{QStringLiteral("folders"), array}}).toJson()) > 0;
}

timespec coarseNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// A start comes after everything its test set up: the file system's clock has passed the last
// change (the folder's status change time as a file leaves it), so none of it counts as changed since the
// start.
bool clockPassed(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/.probe");
    if (tvxtest::writeFile(probe, "probe").isEmpty() || !QFile::remove(probe))
        return false;
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return QTest::qWaitFor(
        [&info] {
            const timespec now = coarseNow();
            return now.tv_sec > info.st_ctim.tv_sec ||
                   (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec);
        },
        tvxtest::scaledMs(5000));
}

} // namespace

class LeftoverOutputsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("workingFolder");
        QTest::addColumn<QString>("id");
        QTest::newRow("a job's") << "clip.__tvx_tmp__." + kTask + ".part.mp4" << false << kTask;
        QTest::newRow("no suffix") << "clip.__tvx_tmp__." + kTask + ".part" << false << kTask;
        QTest::newRow("named after one")
            << "clip.__tvx_tmp__." + kTask + ".part.mp4.cover.png" << false << kTask;
        QTest::newRow("a grab's") << "clip_00-00-01.__tvx_tmp__." + kGrab + ".part.png" << false << kGrab;
        QTest::newRow("a marker in the base")
            << "a.__tvx_tmp__.x.__tvx_tmp__." + kGrab + ".part.png" << false << kGrab;
        QTest::newRow("no id") << "clip.__tvx_tmp__.mp4" << false << "";
        QTest::newRow("upper case") << "clip.__tvx_tmp__.0123456789AB.part.mp4" << false << "";
        QTest::newRow("short id") << "clip.__tvx_tmp__.0123456789a.part.mp4" << false << "";
        QTest::newRow("task-like id") << "clip.__tvx_tmp__.task-1.part.mp4" << false << "";
        QTest::newRow("partial") << "clip.__tvx_tmp__." + kGrab + ".partial.mp4" << false << "";
        QTest::newRow("no marker") << "clip.tmp." + kGrab + ".part.mp4" << false << "";
        QTest::newRow("a working folder") << kTask << true << kTask;
        QTest::newRow("a user's folder") << "notes" << true << "";
        QTest::newRow("a temporary name as folder") << "clip.__tvx_tmp__." + kTask + ".part" << true << "";
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, workingFolder);
        QFETCH(QString, id);
        QCOMPARE(QString::fromUtf8(app::temporaryOutputId(name.toUtf8(), workingFolder)), id);
    }

    void sweep()
    {
        const QString base = tvxtest::freshScratchDir(QStringLiteral("leftovers"));
        const QString list = base + QStringLiteral("/state/temporary_outputs.json");
        QVERIFY(QDir().mkpath(base + QStringLiteral("/state")));
        const QString out = base + QStringLiteral("/out");
        const QString work = base + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(work));

        // A run: each record's folder is on the disk before the record is.
        app::keepLeftoverOutputList(list);
        {
            const app::TemporaryOutputRecord job(out + "/clip.__tvx_tmp__." + kTask + ".part.mp4",
                                                 app::TemporaryOutputRecord::Match::Prefix);
            QCOMPARE(listedFolders(list), QStringList{"files:" + out});
            const app::TemporaryOutputRecord working(work + QLatin1Char('/') + kTask,
                                                     app::TemporaryOutputRecord::Match::Folder);
            const app::TemporaryOutputRecord unnamed(base + QStringLiteral("/else/grab.png"));
            QCOMPARE(listedFolders(list), (QStringList{"files:" + out, "working folders:" + work}));
        }
        // What it left when it was killed, and what the user has beside it.
        const QStringList leftovers{"clip.__tvx_tmp__." + kTask + ".part.mp4",
                                    "clip.__tvx_tmp__." + kTask + ".part.mp4.cover.png",
                                    "clip_00-00-01.__tvx_tmp__." + kGrab + ".part.png"};
        for (const QString &name : leftovers)
            QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + name, "left").isEmpty());
        const QStringList users{"clip.__tvx_tmp__.mp4", "clip.__tvx_tmp__." + kGrab + ".partial.mp4",
                                "keep.png"};
        for (const QString &name : users)
            QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + name, "the user's").isEmpty());
        const QString link = "link.__tvx_tmp__." + kGrab + ".part.png";
        QVERIFY(QFile::link(out + QStringLiteral("/keep.png"), out + QLatin1Char('/') + link));
        const QString folderNamedLikeOne = "dir.__tvx_tmp__." + kGrab + ".part";
        QVERIFY(QDir().mkpath(out + QLatin1Char('/') + folderNamedLikeOne));
        QVERIFY(!tvxtest::writeFile(work + QLatin1Char('/') + kTask + "/audio_1700000000000.mp3", "left")
                     .isEmpty());
        // A working folder whose file the sweep cannot remove, where this user can make one (a
        // root user without the right to make a file immutable cannot).
        const QString refused = work + QLatin1Char('/') + kOtherTask + "/clip_1700000000001.mp3";
        QVERIFY(!tvxtest::writeFile(refused, "left").isEmpty());
        const bool refusing = refuseRemoval(refused, true);
        if (!refusing)
            QVERIFY(QDir(work + QLatin1Char('/') + kOtherTask).removeRecursively());
        QVERIFY(QDir().mkpath(work + QStringLiteral("/notes")));
        // Still written by this run, and by a live program of another kind after this start.
        const QString ours = "ours.__tvx_tmp__.0123456789ab.part.mp4";
        QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + ours, "ours").isEmpty());

        for (const QString &name : leftovers + QStringList{ours})
            QVERIFY(makeOld(out + QLatin1Char('/') + name));
        QVERIFY(makeOld(work + QLatin1Char('/') + kTask));
        QVERIFY(!refusing || makeOld(work + QLatin1Char('/') + kOtherTask));

        // The next start.
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        auto stillOurs = std::make_unique<app::TemporaryOutputRecord>(out + QLatin1Char('/') + ours);
        const QString live = "live.__tvx_tmp__.abcdefabcdef.part.mp4";
        {
            QFile file(out + QLatin1Char('/') + live);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("live");
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                     QFileDevice::FileModificationTime));
        }
        const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
        QVERIFY(sweep.finished);
        QCOMPARE(sweep.removed, leftovers.size() + 1);
        QCOMPARE(sweep.left, refusing ? 1 : 0);
        QStringList kept = users;
        kept << link << folderNamedLikeOne << ours << live;
        kept.sort();
        QCOMPARE(entries(out), kept);
        QCOMPARE(QFile::symLinkTarget(out + QLatin1Char('/') + link), out + QStringLiteral("/keep.png"));
        if (refusing) {
            QCOMPARE(entries(work), (QStringList{kOtherTask, "notes"}));
            // Both stay listed: one holds what could not go, the other what was not a leftover yet.
            QCOMPARE(listedFolders(list), (QStringList{"files:" + out, "working folders:" + work}));
        } else {
            QCOMPARE(entries(work), QStringList{"notes"});
            QCOMPARE(listedFolders(list), QStringList{"files:" + out});
        }

        // Once it can, a later start removes it, and a clean folder leaves the list.
        if (refusing) {
            QVERIFY(refuseRemoval(refused, false));
            QVERIFY(makeOld(work + QLatin1Char('/') + kOtherTask));
        }
        QVERIFY(QFile::remove(out + QLatin1Char('/') + live));
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        const app::LeftoverSweep later = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
        QCOMPARE(later.left, 0);
        QCOMPARE(entries(work), QStringList{"notes"});
        QVERIFY(QFile::exists(out + QLatin1Char('/') + ours)); // its record still lives
        QCOMPARE(listedFolders(list), QStringList{"files:" + out});

        // Its job ended without removing it (a folder that refused): the next start takes it.
        stillOurs.reset();
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 1);
        QVERIFY(!QFile::exists(out + QLatin1Char('/') + ours));
        QCOMPARE(listedFolders(list), QStringList());
    }

    // Whatever the list holds, the sweep removes only what the program made there.
    void listHoldsAnything_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::newRow("a folder moved away, a link left") << "link";
        QTest::newRow("a link among the folder's parents") << "parent link";
        QTest::newRow("a user's files in a working folder") << "working folder";
        QTest::newRow("a relative path") << "relative";
        QTest::newRow("moved in after the start, modified before") << "moved in";
        QTest::newRow("one folder, 476 spellings") << "spellings";
        QTest::newRow("a list that cannot be written") << "unwritable";
    }

    void listHoldsAnything()
    {
        QFETCH(QString, listed);
        const QString base = tvxtest::freshScratchDir(QStringLiteral("leftover-list"));
        const QString list = base + QStringLiteral("/state/temporary_outputs.json");
        QVERIFY(QDir().mkpath(base + QStringLiteral("/state")));
        const QString out = base + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(out));
        const QString leftover = "clip.__tvx_tmp__." + kTask + ".part.mp4";
        const auto oldFile = [](const QString &path) {
            return !tvxtest::writeFile(path, "left").isEmpty() && makeOld(path);
        };

        if (listed == QLatin1String("link") || listed == QLatin1String("parent link")) {
            // The user moved the folder to a bigger disk; what is there now is not this list's.
            const QString moved = base + QStringLiteral("/bigger/out");
            QVERIFY(QDir().mkpath(moved + QStringLiteral("/sub")));
            QVERIFY(oldFile(moved + QLatin1Char('/') + leftover));
            QVERIFY(oldFile(moved + QStringLiteral("/sub/") + leftover));
            QVERIFY(QDir(out).removeRecursively());
            QVERIFY(QFile::link(moved, out));
            const QString folder = listed == QLatin1String("link") ? out : out + QStringLiteral("/sub");
            QVERIFY(writeList(list, {"files:" + folder}));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 0);
            QCOMPARE(entries(moved), (QStringList{leftover, "sub"}));
            QCOMPARE(entries(moved + QStringLiteral("/sub")), QStringList{leftover});
            QCOMPARE(listedFolders(list), QStringList());
        } else if (listed == QLatin1String("working folder")) {
            const QString work = base + QStringLiteral("/work");
            const QString job = work + QLatin1Char('/') + kTask;
            const QStringList users{"photo.jpg", "thesis.docx"};
            for (const QString &name : users)
                QVERIFY(oldFile(job + QLatin1Char('/') + name));
            const QString audio = app::workingFolderFileName(QStringLiteral("clip"), QStringLiteral("mp3"));
            QVERIFY(oldFile(job + QLatin1Char('/') + audio));
            QVERIFY(makeOld(job));
            QVERIFY(writeList(list, {"working folders:" + work}));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
            QCOMPARE(sweep.left, 0);
            QCOMPARE(entries(job), users);
            // Nothing there is the program's any more: no later start looks again.
            QCOMPARE(listedFolders(list), QStringList());
        } else if (listed == QLatin1String("relative")) {
            QVERIFY(oldFile(out + QLatin1Char('/') + leftover));
            QVERIFY(writeList(list, {"files:out"}));
            const QString before = QDir::currentPath();
            QVERIFY(QDir::setCurrent(base));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
            QVERIFY(QDir::setCurrent(before));
            QCOMPARE(sweep.removed, 0);
            QCOMPARE(entries(out), QStringList{leftover});
        } else if (listed == QLatin1String("moved in")) {
            // mv, cp -p and tar keep the modification time of a file made long before.
            const QString elsewhere = base + QStringLiteral("/elsewhere");
            QVERIFY(QDir().mkpath(elsewhere));
            QVERIFY(oldFile(elsewhere + QLatin1Char('/') + leftover));
            QVERIFY(writeList(list, {"files:" + out}));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            QVERIFY(
                QFile::rename(elsewhere + QLatin1Char('/') + leftover, out + QLatin1Char('/') + leftover));
            QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 0);
            QCOMPARE(entries(out), QStringList{leftover});
            QCOMPARE(listedFolders(list), QStringList{"files:" + out});
        } else if (listed == QLatin1String("spellings")) {
            QVERIFY(oldFile(out + QLatin1Char('/') + leftover));
            QStringList spellings;
            for (int i = 0; spellings.size() < 476; ++i) {
                const QString dots = QStringLiteral("/.").repeated(i);
                spellings << "files:" + base + dots + "/out"
                          << "files:" + base + "/" + dots + "/out/";
            }
            QVERIFY(writeList(list, spellings.mid(0, 476)));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
            QCOMPARE(sweep.folders, 1);
            QCOMPARE(sweep.removed, 1);
            QCOMPARE(listedFolders(list), QStringList());
        } else if (listed == QLatin1String("unwritable")) {
            // The data folder's place is taken by a file for a while.
            const QString state = base + QStringLiteral("/state");
            QVERIFY(QDir(state).removeRecursively());
            QVERIFY(!tvxtest::writeFile(state, "not a folder").isEmpty());
            app::keepLeftoverOutputList(list);
            const QString temporary = out + QLatin1Char('/') + leftover;
            {
                const app::TemporaryOutputRecord first(temporary);
                QCOMPARE(listedFolders(list), QStringList());
            }
            QVERIFY(QFile::remove(state));
            QVERIFY(QDir().mkpath(state));
            // The next temporary output in that folder writes the list the first could not.
            const app::TemporaryOutputRecord next(temporary);
            QCOMPARE(listedFolders(list), QStringList{"files:" + out});
        } else {
            QFAIL("no such row");
        }
    }
};

QTEST_GUILESS_MAIN(LeftoverOutputsTest)
#include "tst_leftoveroutputs.moc"
