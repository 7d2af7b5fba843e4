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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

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
        QVERIFY(!tvxtest::writeFile(work + QLatin1Char('/') + kTask + "/audio.mp3", "left").isEmpty());
        // A working folder that holds a folder: the sweep cannot remove it (as a folder made
        // read-only refuses, which the root user running the tests never meets).
        QVERIFY(QDir().mkpath(work + QLatin1Char('/') + kOtherTask + "/inner"));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/notes")));
        // Still written by this run, and by a live program of another kind after this start.
        const QString ours = "ours.__tvx_tmp__.0123456789ab.part.mp4";
        QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + ours, "ours").isEmpty());

        for (const QString &name : leftovers + QStringList{ours})
            QVERIFY(makeOld(out + QLatin1Char('/') + name));
        QVERIFY(makeOld(work + QLatin1Char('/') + kTask));
        QVERIFY(makeOld(work + QLatin1Char('/') + kOtherTask));

        // The next start.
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
        QCOMPARE(sweep.left, 1);
        QStringList kept = users;
        kept << link << folderNamedLikeOne << ours << live;
        kept.sort();
        QCOMPARE(entries(out), kept);
        QCOMPARE(QFile::symLinkTarget(out + QLatin1Char('/') + link), out + QStringLiteral("/keep.png"));
        QCOMPARE(entries(work), (QStringList{kOtherTask, "notes"}));
        // Both stay listed: one holds what could not go, the other what was not a leftover yet.
        QCOMPARE(listedFolders(list), (QStringList{"files:" + out, "working folders:" + work}));

        // Once it can, a later start removes it, and a clean folder leaves the list.
        QVERIFY(QDir(work + QLatin1Char('/') + kOtherTask + "/inner").removeRecursively());
        QVERIFY(makeOld(work + QLatin1Char('/') + kOtherTask));
        QVERIFY(QFile::remove(out + QLatin1Char('/') + live));
        app::keepLeftoverOutputList(list);
        const app::LeftoverSweep later = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
        QCOMPARE(later.left, 0);
        QCOMPARE(entries(work), QStringList{"notes"});
        QVERIFY(QFile::exists(out + QLatin1Char('/') + ours)); // its record still lives
        QCOMPARE(listedFolders(list), QStringList{"files:" + out});

        // Its job ended without removing it (a folder that refused): the next start takes it.
        stillOurs.reset();
        app::keepLeftoverOutputList(list);
        QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 1);
        QVERIFY(!QFile::exists(out + QLatin1Char('/') + ours));
        QCOMPARE(listedFolders(list), QStringList());
    }
};

QTEST_GUILESS_MAIN(LeftoverOutputsTest)
#include "tst_leftoveroutputs.moc"
