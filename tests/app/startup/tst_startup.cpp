// Start-up of the real executable: first log line, single-instance hand-off, exit codes.
#include "AppProcess.h"
#include "TestSupport.h"
#include "system/SingleInstanceService.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QProcessEnvironment envWith(const QString &key, const QString &value)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(key, value);
    return env;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }

    void firstLineAndHandOffToRunningInstance()
    {
        tvxtest::AppProcess primary;
        QVERIFY(primary.start({}));
        QVERIFY2(primary.waitForLog(QStringLiteral("SSL build =")), qPrintable(primary.logTail()));
        const QString firstLine = primary.log().section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] FUNC: main : "
                                                   "\\[Startup\\] Start Official Server APP!$"))
                     .match(firstLine)
                     .hasMatch(),
                 qPrintable(firstLine));
        // The hand-off comes while the running instance is still loading its window: it is
        // answered at once and opened once the window is up.

        // Blank, missing and folder arguments are skipped; the first existing file wins and
        // arguments after it are ignored.
        const QString file = tvxtest::fixtures::unicodeNamedMp4();
        tvxtest::AppProcess second;
        QVERIFY(second.start({QStringLiteral("  "), QString(), QStringLiteral("/no/such/file.mp4"),
                              tvxtest::scratchDir(), QUrl::fromLocalFile(file).toString(),
                              tvxtest::fixtures::smallMp4()}));
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.log().contains(QStringLiteral("Existing process activated. Exit current process.")),
                 qPrintable(second.logTail()));
        QVERIFY2(!second.log().contains(QStringLiteral("SSL build =")), "the second start must not go on");

        const QString expectedUrl = QUrl::fromLocalFile(file).toString();
        QVERIFY2(primary.waitForLog(QStringLiteral("mediaOpenRequested ") + expectedUrl),
                 qPrintable(primary.logTail()));
    }

    // Names users have, given relative to the working folder: one that reads as a URL of the
    // scheme "Talk" is the file of that name, a Latin-1 name (not valid UTF-8) is said to be
    // unreadable in this system's encoding, not missing, and a name of a claimed type opens; on
    // the first start and handed on by a second one.
    void namesGivenOnTheCommandLine_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("handedOn");
        QTest::addColumn<QString>("expected"); // a log line; "%1" is the working folder's URL
        const QString opened = QStringLiteral("[mpv] loadfile result: 0 path: ");
        const QString unreadable =
            QStringLiteral("[MediaPlayerPage] not opened %1/caf%E9.mp4 reason encoding");
        QTest::newRow("colon, first start") << QByteArray("Talk: part1.mp4") << false << opened;
        QTest::newRow("colon, handed on") << QByteArray("Talk: part1.mp4") << true << opened;
        QTest::newRow("Latin-1, first start") << QByteArray("caf\xe9.mp4") << false << unreadable;
        QTest::newRow("Latin-1, handed on") << QByteArray("caf\xe9.mp4") << true << unreadable;
        // A name outside the playable list opens when shared-mime-info gives it a type the
        // program claims (.opus is audio/ogg), as a desktop hands it over; .aiff has none.
        QTest::newRow("claimed type, first start") << QByteArray("tone.opus") << false << opened;
        QTest::newRow("claimed type, handed on") << QByteArray("tone.opus") << true << opened;
        QTest::newRow("no claimed type, handed on")
            << QByteArray("tone.aiff") << true
            << QStringLiteral("[MediaPlayerPage] not opened %1/tone.aiff reason unsupported");
        // The player's load of a FIFO never ends: it is never given one, whoever named it.
        const QString fifo = QStringLiteral("[MediaPlayerPage] not opened %1/pipe.mp4 reason special");
        QTest::newRow("FIFO, first start") << QByteArray("pipe.mp4") << false << fifo;
        QTest::newRow("FIFO, handed on") << QByteArray("pipe.mp4") << true << fifo;
    }
    void namesGivenOnTheCommandLine()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, handedOn);
        QFETCH(QString, expected);
        const QString dir =
            tvxtest::scratchPath(QStringLiteral("names/.keep")).section(QLatin1Char('/'), 0, -2);
        const QByteArray path = QFile::encodeName(dir) + '/' + name;
        QFile::remove(QFile::decodeName(path));
        if (expected.endsWith(QLatin1String("reason special"))) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (QFile::encodeName(QFile::decodeName(path)) == path) {
            QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), QFile::decodeName(path)));
        } else {
            // No QFile reaches this name: it is made from its bytes (empty; it is not played).
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QString dirUrl = QUrl::fromLocalFile(dir).toString();
        if (expected.contains(QLatin1String("loadfile")))
            expected += QDir(dir).filePath(QFile::decodeName(name));
        else
            expected = expected.arg(dirUrl);

        tvxtest::AppProcess primary;
        tvxtest::AppProcess second;
        primary.setWorkingDirectory(dir);
        second.setWorkingDirectory(dir);
        if (handedOn) {
            QVERIFY(primary.start({}));
            QVERIFY2(primary.waitForLog(QStringLiteral("SSL build =")), qPrintable(primary.logTail()));
            QVERIFY(second.startWithBytes(name));
            QVERIFY(second.waitForExit());
            QVERIFY2(second.log().contains(QStringLiteral("Existing process activated.")),
                     qPrintable(second.logTail()));
        } else {
            QVERIFY(primary.startWithBytes(name));
        }
        QVERIFY2(primary.waitForLog(expected, 60000),
                 qPrintable(expected + QLatin1Char('\n') + primary.logTail()));
        QVERIFY2(!primary.log().contains(QStringLiteral("reason missing")), qPrintable(primary.logTail()));
        if (expected.contains(QLatin1String("not opened")))
            QVERIFY2(!primary.log().contains(QStringLiteral("path: ") + QFile::decodeName(path)),
                     qPrintable(primary.logTail()));
    }

    // Relative XDG folders are ignored, as the base-directory rules say: the program keeps its
    // files under the home folder's defaults and makes nothing in the folder it was started in,
    // nor does any program it starts.
    void relativeXdgFoldersAreIgnored()
    {
        const QString cwd =
            tvxtest::scratchPath(QStringLiteral("xdg-cwd/.keep")).section(QLatin1Char('/'), 0, -2);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("reldata"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relconfig"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("relcache"));
        tvxtest::AppProcess player;
        player.setWorkingDirectory(cwd);
        QVERIFY(player.start({tvxtest::fixtures::smallMp4()}, env));
        // By then the window has drawn (its graphics libraries keep caches), the ffmpeg programs'
        // warm-ups have been started and mpv has opened the file.
        QVERIFY2(player.waitForLog(QStringLiteral("[mpv][event] FILE_LOADED"), 60000),
                 qPrintable(player.logTail()));
        const QString home = QDir::homePath();
        QVERIFY(QFileInfo(home + QStringLiteral("/.local/share/Kestrane/Tavrixo")).isDir());
        QVERIFY(QFileInfo(home + QStringLiteral("/.cache/Tavrixo")).isDir());
        QCOMPARE(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY2(
            player.log().contains(QStringLiteral("relative values ignored: XDG_DATA_HOME XDG_CONFIG_HOME "
                                                 "XDG_CACHE_HOME")),
            qPrintable(player.logTail()));
    }

    // A start whose own file is on a share that went away: the window shows while the share does
    // not answer, and the file is listed and plays once it answers.
    void ownFileOnAShareThatWentAway()
    {
        const QString share = tvxtest::freshScratchDir(QStringLiteral("share"));
        const QStringList files =
            tvxtest::hardLinksToCopyOf(tvxtest::fixtures::smallMp4(), {share + QStringLiteral("/film.mp4")});
        QCOMPARE(files.size(), 1);
        const QString gone = tvxtest::scratchPath(QStringLiteral("share-gone"));
        const QString held = tvxtest::scratchPath(QStringLiteral("share-held.log"));
        const QString recorded = tvxtest::scratchPath(QStringLiteral("share-gui-thread.log"));
        QFile::remove(held);
        QFile::remove(recorded);
        QVERIFY(!tvxtest::writeFile(gone, "gone").isEmpty());
        const auto shareComesBack = qScopeGuard([&gone] { QFile::remove(gone); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(QStringLiteral("TVX_SHIM_DEAD_SHARE_DIR"), share);
        env.insert(QStringLiteral("TVX_SHIM_HOLD_WHILE"), gone);
        env.insert(QStringLiteral("TVX_SHIM_HELD_LOG"), held);
        // The shim's recorder begins its log when the program maps its first window.
        env.insert(QStringLiteral("TVX_SHIM_GUI_FS_LOG"), recorded);
        tvxtest::AppProcess program;
        QVERIFY(program.start({files.first()}, env));
        const auto windowShown = [&recorded] {
            QFile log(recorded);
            return log.open(QIODevice::ReadOnly) && log.read(6) == "armed ";
        };
        QVERIFY2(tvxtest::waitUntil(windowShown, 60000), qPrintable(program.logTail()));
        QVERIFY2(QFile::exists(gone), "the share came back before the window showed");
        QFile heldLog(held);
        QVERIFY2(heldLog.open(QIODevice::ReadOnly) &&
                     heldLog.readAll().contains(QFile::encodeName(files.first())),
                 "nothing looked at the share");

        QFile::remove(gone);
        QVERIFY2(program.waitForLog(QStringLiteral("[mpv] loadfile result: 0 path: ") + files.first(), 60000),
                 qPrintable(program.logTail()));
    }

    void staleLockIsTakenOver()
    {
        // A primary killed without clean-up leaves its lock file; the next start must not be blocked.
        {
            tvxtest::AppProcess crashed;
            QVERIFY(crashed.start({}));
            QVERIFY(crashed.waitForLog(QStringLiteral("SSL build =")));
        }
        tvxtest::AppProcess next;
        QVERIFY(next.start({}));
        QVERIFY2(next.waitForLog(QStringLiteral("SSL build =")), qPrintable(next.logTail()));
        QVERIFY(!next.log().contains(QStringLiteral("Failed to initialize")));
    }

    void brokenMainDocumentExitsMinusOne()
    {
        tvxtest::AppProcess broken(QStringLiteral(TVX_BROKEN_MAIN_EXE));
        QVERIFY(broken.start({}));
        QVERIFY2(broken.waitForExit(30000), qPrintable(broken.logTail()));
        QCOMPARE(static_cast<qint8>(broken.exitCode()), qint8(-1));
    }

    void unreachableEndpointExitsMinusThree()
    {
        // A live process (this test) holds the lock but serves nothing: no listen, no hand-off.
        SingleInstanceService service(QStringLiteral("main"));
        QLockFile lock(service.lockFilePath());
        QVERIFY(lock.tryLock(0));
        tvxtest::AppProcess blocked;
        QVERIFY(
            blocked.start({}, envWith(QStringLiteral("TVX_TEST_DISMISS_DIALOGS_MS"), QStringLiteral("50"))));
        QVERIFY2(blocked.waitForExit(30000), qPrintable(blocked.logTail()));
        QCOMPARE(static_cast<qint8>(blocked.exitCode()), qint8(-3));
        QVERIFY(blocked.log().contains(QStringLiteral("Failed to initialize single instance endpoint.")));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
