// Files handed to the running program by later starts of it, as a desktop hands them over:
// what is no medium stays out of the list, and a burst of starts all arrives.
#include "AppProcess.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folderOf(const QString &name)
{
    return tvxtest::scratchPath(name + QStringLiteral("/.keep")).section(QLatin1Char('/'), 0, -2);
}

// A running program that has played a file: its player is loaded, as the user's is.
bool startPlaying(tvxtest::AppProcess &program, const QString &file)
{
    QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));
    return program.start({file}) &&
           program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + file, 90000);
}

bool quit(tvxtest::AppProcess &program)
{
    return program.signal(SIGTERM) && program.waitForExit(60000) && !program.crashed();
}

} // namespace

class HandOffTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }

    // mpv's load of a FIFO never ends: handed over, it is refused and the list keeps what it
    // had; the next file handed over still plays.
    void fifoHandedOverIsRefused()
    {
        const QString folder = folderOf(QStringLiteral("fifo"));
        const QString first = folder + QStringLiteral("/first.mp4");
        const QString next = folder + QStringLiteral("/next.mp4");
        const QString pipe = folder + QStringLiteral("/pipe.mp4");
        for (const QString &path : {first, next}) {
            QFile::remove(path);
            QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), path));
        }
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        tvxtest::AppProcess program;
        QVERIFY2(startPlaying(program, first), qPrintable(program.logTail()));
        tvxtest::AppProcess fifoStart;
        QVERIFY(fifoStart.start({pipe}));
        QVERIFY(fifoStart.waitForExit(60000));
        QCOMPARE(fifoStart.exitCode(), 0);
        const QString refused = QStringLiteral("[MediaPlayerPage] not opened %1 reason special")
                                    .arg(QUrl::fromLocalFile(pipe).toString());
        QVERIFY2(program.waitForLog(refused, 60000), qPrintable(program.logTail()));

        tvxtest::AppProcess nextStart;
        QVERIFY(nextStart.start({next}));
        QVERIFY(nextStart.waitForExit(60000));
        QCOMPARE(nextStart.exitCode(), 0);
        QVERIFY2(program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + next, 60000),
                 qPrintable(program.logTail()));
        QVERIFY2(!program.log().contains(QStringLiteral("path: ") + pipe), qPrintable(program.logTail()));
        QVERIFY(quit(program));
        QCOMPARE(PlaylistModel().sourcePaths(), (QStringList{first, next}));
    }

    // A file manager opens each selected file with a start of its own, all at once: every start
    // hands its file over and ends, none takes a busy program for an unreachable one, and every
    // file is in the list.
    void burstOfStartsAllArrives()
    {
        constexpr int kStarts = 120;
        constexpr int kAtOnce = 60;
        const QString folder = folderOf(QStringLiteral("burst"));
        const QString clip = tvxtest::fixtures::smallMp4();
        QStringList files;
        for (int i = 0; i < kStarts; ++i) {
            const QString path = folder + QStringLiteral("/clip %1.mp4").arg(i, 3, 10, QLatin1Char('0'));
            QFile::remove(path);
            QVERIFY(::link(QFile::encodeName(clip).constData(), QFile::encodeName(path).constData()) == 0);
            files << path;
        }

        tvxtest::AppProcess program;
        QVERIFY2(startPlaying(program, clip), qPrintable(program.logTail()));

        std::vector<std::unique_ptr<QProcess>> starts;
        int next = 0;
        int running = 0;
        QStringList failures;
        const auto launch = [&]() {
            auto start = std::make_unique<QProcess>();
            start->setStandardOutputFile(QProcess::nullDevice());
            start->setStandardErrorFile(folder + QStringLiteral("/start %1.log").arg(next));
            start->start(tvxtest::appExecutable(), {files.at(next)});
            ++next;
            ++running;
            starts.push_back(std::move(start));
        };
        while (next < kAtOnce)
            launch();
        // The deadline only ends a start that hangs (on the failure box): what counts is how
        // each ended.
        const bool allEnded = tvxtest::waitUntil(
            [&]() {
                for (std::size_t i = 0; i < starts.size(); ++i) {
                    QProcess &start = *starts.at(i);
                    if (start.property("counted").toBool() || start.state() != QProcess::NotRunning)
                        continue;
                    start.setProperty("counted", true);
                    --running;
                    if (start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
                        failures << QStringLiteral("start %1 ended with %2").arg(i).arg(start.exitCode());
                    if (next < kStarts)
                        launch();
                }
                return next == kStarts && running == 0;
            },
            600000);
        qInfo() << "starts ended:" << next - running << "of" << kStarts;
        for (auto &start : starts) {
            if (start->state() != QProcess::NotRunning) {
                failures << QStringLiteral("a start still ran: ") + start->arguments().value(0);
                start->kill();
                start->waitForFinished(tvxtest::scaledMs(5000));
            }
        }
        QVERIFY2(allEnded && failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));

        QVERIFY(quit(program));
        const QStringList listed = PlaylistModel().sourcePaths();
        QStringList missing;
        for (const QString &file : files) {
            if (!listed.contains(file))
                missing << file;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 of %2 files missing, e.g. %3")
                                                   .arg(missing.size())
                                                   .arg(kStarts)
                                                   .arg(missing.value(0))));
    }
};

int main(int argc, char *argv[])
{
    // A hundred and twenty starts of the program outlast Qt Test's five minutes for one test
    // function on a busy machine; the suite's own time limit still ends a hang.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(tvxtest::scaledMs(900000)));
    QGuiApplication app(argc, argv);
    HandOffTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handoff.moc"
