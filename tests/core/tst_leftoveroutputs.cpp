// The sweep of an earlier run's temporary outputs: the names the program makes are known and no
// other, a record's output is in the list on the disk before its child could write, a start takes
// the leftovers the list names and nothing else (a user's file named like one, a file in a working
// folder its job never wrote), this run's own, a live program's and whatever it cannot remove
// (which stays listed for the next start); what the list holds that this release does not know is
// written back as it was.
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
#include <QSet>
#include <QtTest>

#include <memory>
#include <vector>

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

QJsonObject listRoot(const QString &list)
{
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The outputs the list names: "<match>:<folder>/<name>" each, a working folder's files after "+".
QStringList listedOutputs(const QString &list)
{
    QStringList outputs;
    for (const QJsonValue &value : listRoot(list).value(QStringLiteral("outputs")).toArray()) {
        const QJsonObject entry = value.toObject();
        QString text = entry.value(QStringLiteral("match")).toString() + QLatin1Char(':') +
                       entry.value(QStringLiteral("folder")).toString() + QLatin1Char('/') +
                       entry.value(QStringLiteral("name")).toString();
        for (const QJsonValue &file : entry.value(QStringLiteral("files")).toArray())
            text += QLatin1Char('+') + file.toString();
        outputs << text;
    }
    return outputs;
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

// The list as whatever wrote it left it: "<match>:<folder>/<name>[+<file>...]" each.
bool writeList(const QString &list, const QStringList &outputs)
{
    QJsonArray array;
    for (const QString &output : outputs) {
        QStringList parts = output.split(QLatin1Char('+'));
        const QString named = parts.takeFirst();
        const int colon = named.indexOf(QLatin1Char(':'));
        const int slash = named.lastIndexOf(QLatin1Char('/'));
        QJsonObject entry{{QStringLiteral("match"), named.left(colon)},
                          {QStringLiteral("folder"), named.mid(colon + 1, slash - colon - 1)},
                          {QStringLiteral("name"), named.mid(slash + 1)}};
        if (!parts.isEmpty())
            entry.insert(QStringLiteral("files"), QJsonArray::fromStringList(parts));
        array.append(entry);
    }
    QFile file(list);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(QJsonObject{{QStringLiteral("outputs"), array}}).toJson()) > 0;
}

// A test's folders: the data folder with the list's place, and an output folder.
struct Scratch
{
    explicit Scratch(const QString &name)
        : base(tvxtest::freshScratchDir(name)), list(base + QStringLiteral("/state/temporary_outputs.json")),
          out(base + QStringLiteral("/out")),
          made(QDir().mkpath(base + QStringLiteral("/state")) && QDir().mkpath(out))
    {
    }
    const QString base;
    const QString list;
    const QString out;
    const bool made;
};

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
        const QString fresh = app::newTemporaryOutputId();
        QTest::newRow("a fresh id") << "grab" + app::temporaryOutputNameTail(fresh, QStringLiteral("png"))
                                    << false << fresh;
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
        const Scratch scratch(QStringLiteral("leftovers"));
        QVERIFY(scratch.made);
        const QString &base = scratch.base;
        const QString &list = scratch.list;
        const QString &out = scratch.out;
        const QString work = base + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work));
        const QString clip = "clip.__tvx_tmp__." + kTask + ".part.mp4";
        const QString grab = "clip_00-00-01.__tvx_tmp__." + kGrab + ".part.png";
        const QString ours = "ours.__tvx_tmp__.0123456789ab.part.mp4";
        const QString live = "live.__tvx_tmp__.abcdefabcdef.part.mp4";
        const QString audio = QStringLiteral("audio_1700000000000.mp3");
        const QString refusedAudio = QStringLiteral("clip_1700000000001.mp3");

        // A run killed with its records alive: each record's output is on the disk before the
        // record is.
        app::keepLeftoverOutputList(list);
        {
            const app::TemporaryOutputRecord job(out + QLatin1Char('/') + clip,
                                                 app::TemporaryOutputRecord::Match::Prefix);
            QCOMPARE(listedOutputs(list), QStringList{"prefix:" + out + QLatin1Char('/') + clip});
            const app::TemporaryOutputRecord picture(out + QLatin1Char('/') + grab);
            const app::TemporaryOutputRecord stillWriting(out + QLatin1Char('/') + ours);
            const app::TemporaryOutputRecord another(out + QLatin1Char('/') + live);
            const app::TemporaryOutputRecord working(work + QLatin1Char('/') + kTask,
                                                     app::TemporaryOutputRecord::Match::Folder);
            app::noteLeftoverOutput(QFile::encodeName(work + QLatin1Char('/') + kTask), audio.toUtf8(),
                                    app::LeftoverKind::WorkingFile);
            const app::TemporaryOutputRecord refusedWorking(work + QLatin1Char('/') + kOtherTask,
                                                            app::TemporaryOutputRecord::Match::Folder);
            app::noteLeftoverOutput(QFile::encodeName(work + QLatin1Char('/') + kOtherTask),
                                    refusedAudio.toUtf8(), app::LeftoverKind::WorkingFile);
            const app::TemporaryOutputRecord unnamed(base + QStringLiteral("/else/grab.png"));
            QCOMPARE(listedOutputs(list),
                     (QStringList{
                         "prefix:" + out + QLatin1Char('/') + clip, "file:" + out + QLatin1Char('/') + grab,
                         "file:" + out + QLatin1Char('/') + ours, "file:" + out + QLatin1Char('/') + live,
                         "working folder:" + work + QLatin1Char('/') + kTask + "+" + audio,
                         "working folder:" + work + QLatin1Char('/') + kOtherTask + "+" + refusedAudio}));
        }
        // What it left when it was killed, and what the user has beside it.
        const QStringList leftovers{clip, clip + ".cover.png", grab};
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
        QVERIFY(!tvxtest::writeFile(work + QLatin1Char('/') + kTask + QLatin1Char('/') + audio, "left")
                     .isEmpty());
        // A working folder whose file the sweep cannot remove, where this user can make one (a
        // root user without the right to make a file immutable cannot).
        const QString refused = work + QLatin1Char('/') + kOtherTask + QLatin1Char('/') + refusedAudio;
        QVERIFY(!tvxtest::writeFile(refused, "left").isEmpty());
        const bool refusing = refuseRemoval(refused, true);
        if (!refusing)
            QVERIFY(QDir(work + QLatin1Char('/') + kOtherTask).removeRecursively());
        QVERIFY(QDir().mkpath(work + QStringLiteral("/notes")));
        QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + ours, "ours").isEmpty());

        for (const QString &name : leftovers + users + QStringList{ours})
            QVERIFY(makeOld(out + QLatin1Char('/') + name));
        QVERIFY(makeOld(work + QLatin1Char('/') + kTask));
        QVERIFY(!refusing || makeOld(work + QLatin1Char('/') + kOtherTask));

        // The next start: one output is still written by this run, one by a live program of
        // another kind after this start.
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        auto stillOurs = std::make_unique<app::TemporaryOutputRecord>(out + QLatin1Char('/') + ours);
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
        const QStringList stillListed{"file:" + out + QLatin1Char('/') + ours,
                                      "file:" + out + QLatin1Char('/') + live};
        if (refusing) {
            QCOMPARE(entries(work), (QStringList{kOtherTask, "notes"}));
            // Kept listed: what could not go, and what was not a leftover yet.
            QCOMPARE(listedOutputs(list),
                     QStringList(stillListed)
                         << "working folder:" + work + QLatin1Char('/') + kOtherTask + "+" + refusedAudio);
        } else {
            QCOMPARE(entries(work), QStringList{"notes"});
            QCOMPARE(listedOutputs(list), stillListed);
        }

        // Once it can, a later start removes it, and an entry with nothing left leaves the list.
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
        QCOMPARE(listedOutputs(list), QStringList{"file:" + out + QLatin1Char('/') + ours});

        // Its job ended without removing it (a folder that refused): the next start takes it.
        stillOurs.reset();
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 1);
        QVERIFY(!QFile::exists(out + QLatin1Char('/') + ours));
        QCOMPARE(listedOutputs(list), QStringList());
        kept.removeOne(ours);
        kept.removeOne(live);
        QCOMPARE(entries(out), kept);
    }

    // A record is forgotten under the folder it was listed in, however its path resolves by its
    // end: a link changed meanwhile, a share that no longer answers.
    void forgottenWhereListed()
    {
        const Scratch scratch(QStringLiteral("leftover-forgotten"));
        QVERIFY(scratch.made);
        const QString elsewhere = scratch.base + QStringLiteral("/elsewhere");
        const QString link = scratch.base + QStringLiteral("/link");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(scratch.out, link));
        const QString first = "first.__tvx_tmp__." + kGrab + ".part.png";
        const QString second = "second.__tvx_tmp__.0123456789ab.part.png";
        app::keepLeftoverOutputList(scratch.list);
        {
            const app::TemporaryOutputRecord record(link + QLatin1Char('/') + first);
            QCOMPARE(listedOutputs(scratch.list),
                     QStringList{"file:" + scratch.out + QLatin1Char('/') + first});
            QVERIFY(QFile::remove(link));
            QVERIFY(QFile::link(elsewhere, link));
        }
        // The list forgets it at its next write.
        const app::TemporaryOutputRecord next(scratch.out + QLatin1Char('/') + second);
        QCOMPARE(listedOutputs(scratch.list), QStringList{"file:" + scratch.out + QLatin1Char('/') + second});
    }

    // How each record is listed: by its record's life, once for the run (a prefix of many short
    // outputs, written once however many come), or not at all (a folder of the program's own).
    void listings_data()
    {
        QTest::addColumn<int>("listing");
        QTest::addColumn<int>("match");
        QTest::addColumn<int>("writes");       // of the list, for three records one after another
        QTest::addColumn<bool>("listedAfter"); // once the last record went, before the next write
        using Record = app::TemporaryOutputRecord;
        QTest::newRow("until it goes")
            << int(Record::Listing::UntilItGoes) << int(Record::Match::File) << 3 << true;
        QTest::newRow("for the run") << int(Record::Listing::ForTheRun) << int(Record::Match::Prefix) << 1
                                     << true;
        QTest::newRow("its own folder")
            << int(Record::Listing::OwnFolder) << int(Record::Match::File) << 0 << false;
    }

    void listings()
    {
        QFETCH(int, listing);
        QFETCH(int, match);
        QFETCH(int, writes);
        QFETCH(bool, listedAfter);
        const Scratch scratch(QStringLiteral("leftover-listings"));
        QVERIFY(scratch.made);
        const QString prefix = "probe.__tvx_tmp__." + kGrab + ".part";
        app::keepLeftoverOutputList(scratch.list);
        // Each write puts a new file in the list's place; each one seen is held open, so that no
        // later one gets its number.
        QSet<quint64> written;
        std::vector<std::unique_ptr<QFile>> held;
        const QString left = scratch.out + QLatin1Char('/') + prefix + QStringLiteral(".3");
        for (int i = 0; i < 3; ++i) {
            const app::TemporaryOutputRecord record(scratch.out + QLatin1Char('/') + prefix,
                                                    app::TemporaryOutputRecord::Match(match),
                                                    app::TemporaryOutputRecord::Listing(listing));
            held.push_back(std::make_unique<QFile>(scratch.list));
            struct stat info;
            if (held.back()->open(QIODevice::ReadOnly) && ::fstat(held.back()->handle(), &info) == 0)
                written.insert(quint64(info.st_ino));
            // What a crash between the making and the removal of the last output leaves.
            if (i == 2)
                QVERIFY(!tvxtest::writeFile(left, "left").isEmpty() && makeOld(left));
        }
        QCOMPARE(written.size(), writes);
        QCOMPARE(!listedOutputs(scratch.list).isEmpty(), listedAfter);
        // The next start takes what the list names.
        QVERIFY(clockPassed(scratch.base));
        app::keepLeftoverOutputList(scratch.list);
        const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
        QVERIFY(sweep.finished);
        if (app::TemporaryOutputRecord::Listing(listing) == app::TemporaryOutputRecord::Listing::ForTheRun) {
            QCOMPARE(sweep.removed, 1);
            QCOMPARE(entries(scratch.out), QStringList());
            QCOMPARE(listedOutputs(scratch.list), QStringList());
        }
    }

    // A file the program did not record is the user's, however exactly its name is one the
    // program makes, in whatever folder the program wrote into.
    void usersFilesStay_data()
    {
        QTest::addColumn<QString>("recorded"); // what a killed run had recorded, beside base
        QTest::addColumn<bool>("workingFolder");
        QTest::addColumn<QString>("users"); // the user's file, beside base
        QTest::newRow("a source named as a temporary output, its output beside it")
            << "out/holiday.__tvx_tmp__.0123456789ab.part.__tvx_tmp__." + kTask + ".part.mkv" << false
            << "out/holiday.__tvx_tmp__.0123456789ab.part.mp4";
        QTest::newRow("named as another job's output")
            << "out/clip.__tvx_tmp__." + kTask + ".part.mp4" << false
            << "out/clip.__tvx_tmp__." + kOtherTask + ".part.mp4";
        QTest::newRow("named as a working folder's file, in a job's working folder")
            << "work/" + kTask << true << "work/" + kTask + "/notes_1700000000003.mp3";
        QTest::newRow("a working folder the program never made")
            << "work/" + kTask << true << "work/" + kOtherTask + "/clip_1700000000003.mp3";
    }

    void usersFilesStay()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, workingFolder);
        QFETCH(QString, users);
        const QString base = tvxtest::freshScratchDir(QStringLiteral("leftover-users"));
        const QString list = base + QStringLiteral("/state/temporary_outputs.json");
        QVERIFY(QDir().mkpath(base + QStringLiteral("/state")));
        const QString usersFile = base + QLatin1Char('/') + users;
        QVERIFY(!tvxtest::writeFile(usersFile, "the user's").isEmpty());
        app::keepLeftoverOutputList(list);
        {
            const app::TemporaryOutputRecord killed(base + QLatin1Char('/') + recorded,
                                                    workingFolder
                                                        ? app::TemporaryOutputRecord::Match::Folder
                                                        : app::TemporaryOutputRecord::Match::Prefix);
        }
        QVERIFY(makeOld(usersFile));
        QVERIFY(makeOld(QFileInfo(usersFile).absolutePath()));
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
        QVERIFY(QFile::exists(usersFile));
    }

    // What the list holds that this release does not know stays as it was: a later release's
    // entries and fields, and the folders an earlier release listed, whose files (named like
    // temporary outputs, not recorded by name) no sweep of this release takes.
    void listKeepsWhatItDoesNotKnow()
    {
        const Scratch scratch(QStringLiteral("leftover-unknown"));
        QVERIFY(scratch.made);
        const QString &base = scratch.base;
        const QString &list = scratch.list;
        const QString &out = scratch.out;
        const QString earlierReleases = "clip.__tvx_tmp__." + kTask + ".part.mp4";
        const QString laters = "later.__tvx_tmp__." + kOtherTask + ".part.mp4";
        for (const QString &name : {earlierReleases, laters}) {
            QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + name, "left").isEmpty());
            QVERIFY(makeOld(out + QLatin1Char('/') + name));
        }
        const QJsonArray folders{
            QJsonObject{{QStringLiteral("path"), out}, {QStringLiteral("kind"), QStringLiteral("files")}},
            QJsonObject{{QStringLiteral("path"), out},
                        {QStringLiteral("kind"), QStringLiteral("thumbnails")},
                        {QStringLiteral("since"), 3}}};
        const QJsonObject unknownEntry{{QStringLiteral("match"), QStringLiteral("glob")},
                                       {QStringLiteral("folder"), out},
                                       {QStringLiteral("name"), QStringLiteral("*.__tvx_tmp__.*")}};
        const QJsonObject knownWithMore{{QStringLiteral("match"), QStringLiteral("file")},
                                        {QStringLiteral("folder"), out},
                                        {QStringLiteral("name"), laters},
                                        {QStringLiteral("owner"), QStringLiteral("a later release")}};
        const QJsonObject extra{{QStringLiteral("schema"), 3}, {QStringLiteral("notes"), QJsonArray{1, 2}}};
        QJsonObject root{{QStringLiteral("folders"), folders},
                         {QStringLiteral("outputs"), QJsonArray{unknownEntry, knownWithMore}},
                         {QStringLiteral("extra"), extra}};
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QJsonDocument(root).toJson()) > 0);
        }
        QVERIFY(clockPassed(base));
        app::keepLeftoverOutputList(list);
        // This run's own output, in a folder of its own, is added, and the list written again.
        const QString mine = base + "/other/mine.__tvx_tmp__." + kGrab + ".part.png";
        const app::TemporaryOutputRecord record(mine);
        const auto checkList = [&] {
            const QJsonObject written = listRoot(list);
            QCOMPARE(written.value(QStringLiteral("extra")).toObject(), extra);
            QCOMPARE(written.value(QStringLiteral("folders")).toArray(), folders);
            const QJsonArray outputs = written.value(QStringLiteral("outputs")).toArray();
            QCOMPARE(outputs.size(), 3);
            QCOMPARE(outputs.at(0).toObject(), unknownEntry);
            QCOMPARE(outputs.at(1).toObject(), knownWithMore);
            QCOMPARE(outputs.at(2).toObject().value(QStringLiteral("name")).toString(),
                     QFileInfo(mine).fileName());
        };
        checkList();
        if (QTest::currentTestFailed())
            return;
        // The later release's output is written again: the sweep leaves it and its entry.
        QVERIFY(!tvxtest::writeFile(out + QLatin1Char('/') + laters, "live").isEmpty());
        const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
        QCOMPARE(sweep.removed, 0);
        QCOMPARE(entries(out), (QStringList{earlierReleases, laters}));
        checkList();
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
        const Scratch scratch(QStringLiteral("leftover-list"));
        QVERIFY(scratch.made);
        const QString &base = scratch.base;
        const QString &list = scratch.list;
        const QString &out = scratch.out;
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
            QVERIFY(writeList(list, {"file:" + folder + QLatin1Char('/') + leftover}));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 0);
            QCOMPARE(entries(moved), (QStringList{leftover, "sub"}));
            QCOMPARE(entries(moved + QStringLiteral("/sub")), QStringList{leftover});
            QCOMPARE(listedOutputs(list), QStringList());
        } else if (listed == QLatin1String("working folder")) {
            const QString work = base + QStringLiteral("/work");
            const QString job = work + QLatin1Char('/') + kTask;
            const QStringList users{"photo.jpg", "thesis.docx"};
            for (const QString &name : users)
                QVERIFY(oldFile(job + QLatin1Char('/') + name));
            const QString audio = app::workingFolderFileName(QStringLiteral("clip"), QStringLiteral("mp3"));
            QVERIFY(oldFile(job + QLatin1Char('/') + audio));
            QVERIFY(makeOld(job));
            QVERIFY(writeList(list, {"working folder:" + job + "+" + audio}));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
            QCOMPARE(sweep.left, 0);
            QCOMPARE(entries(job), users);
            // Nothing there is the program's any more: no later start looks again.
            QCOMPARE(listedOutputs(list), QStringList());
        } else if (listed == QLatin1String("relative")) {
            QVERIFY(oldFile(out + QLatin1Char('/') + leftover));
            QVERIFY(writeList(list, {"file:out/" + leftover}));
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
            QVERIFY(writeList(list, {"file:" + out + QLatin1Char('/') + leftover}));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            QVERIFY(
                QFile::rename(elsewhere + QLatin1Char('/') + leftover, out + QLatin1Char('/') + leftover));
            QCOMPARE(app::sweepLeftoverOutputs(tvxtest::scaledMs(10000)).removed, 0);
            QCOMPARE(entries(out), QStringList{leftover});
            QCOMPARE(listedOutputs(list), QStringList{"file:" + out + QLatin1Char('/') + leftover});
        } else if (listed == QLatin1String("spellings")) {
            QVERIFY(oldFile(out + QLatin1Char('/') + leftover));
            QStringList spellings;
            for (int i = 0; spellings.size() < 476; ++i) {
                const QString dots = QStringLiteral("/.").repeated(i);
                spellings << "file:" + base + dots + "/out/" + leftover
                          << "file:" + base + "/" + dots + "/out//" + leftover;
            }
            QVERIFY(writeList(list, spellings.mid(0, 476)));
            QVERIFY(clockPassed(base));
            app::keepLeftoverOutputList(list);
            const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(10000));
            QCOMPARE(sweep.folders, 1);
            QCOMPARE(sweep.removed, 1);
            QCOMPARE(listedOutputs(list), QStringList());
        } else if (listed == QLatin1String("unwritable")) {
            // The data folder's place is taken by a file for a while.
            const QString state = base + QStringLiteral("/state");
            QVERIFY(QDir(state).removeRecursively());
            QVERIFY(!tvxtest::writeFile(state, "not a folder").isEmpty());
            app::keepLeftoverOutputList(list);
            const QString temporary = out + QLatin1Char('/') + leftover;
            {
                const app::TemporaryOutputRecord first(temporary);
                QCOMPARE(listedOutputs(list), QStringList());
            }
            QVERIFY(QFile::remove(state));
            QVERIFY(QDir().mkpath(state));
            // The next temporary output in that folder writes the list the first could not.
            const app::TemporaryOutputRecord next(temporary);
            QCOMPARE(listedOutputs(list), QStringList{"file:" + temporary});
        } else {
            QFAIL("no such row");
        }
    }
};

QTEST_GUILESS_MAIN(LeftoverOutputsTest)
#include "tst_leftoveroutputs.moc"
