// Every toolbox output that runs ffmpeg, ended by the ends the program does not choose: killed
// with SIGKILL, and the display lost (the end without teardown). A real job runs in a process of
// its own (output_ends_runner) with its ffmpeg held once it has written (a wrapper on the search
// path stops itself after the real ffmpeg), and the process is ended there. Each row checks what
// is left: no child process, no temporary output after the next start, no file under a final
// name, and the user's files with names like the program's untouched.
//
// The outputs are the toolbox's list (OutputCases.h), those an ffmpeg child writes. One row's next
// start is the real program's, the others' the runner's, which does what a start does with
// leftovers.
#include "AppProcess.h"
#include "FrozenDisk.h"
#include "OutputCases.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "core/LeftoverOutputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Names a user may give that look like the program's temporary outputs but are not.
const QStringList kLookalikes{QStringLiteral("clip.__tvx_tmp__.mp4"),
                              QStringLiteral("clip.__tvx_tmp__.0123456789AB.part.mp4"),
                              QStringLiteral("clip.__tvx_tmp__.0123456789ab.partial.mp4"),
                              QStringLiteral("clip.__tvx_tmp__.0123456789a.part.mp4"),
                              QStringLiteral("clip.tmp.0123456789ab.part.mp4")};
// A link with exactly a temporary output's name: not a file the program wrote.
const QString kLinkName = QStringLiteral("clip.__tvx_tmp__.0123456789ab.part.png");
// The folders of jobs' working folders hold one the user made.
const QString kUserFolder = QStringLiteral("notes");

QString runner()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/output_ends_runner");
}

QString previewFolder()
{
    return QDir(app::ensureAppDataRootPath()).filePath(QStringLiteral("video_to_image_preview"));
}

QString workingFolders()
{
    return app::tempDirPath(QStringLiteral("Tavrixo/video_to_text"));
}

// A process's state letter from /proc ('T' stopped, 'Z' a zombie), 0 once it is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

bool gone(qint64 pid)
{
    const char state = processState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// What the job has written so far, wherever its output goes.
QStringList written(const QString &outputFolder)
{
    QStringList files;
    for (const QString &name : entries(outputFolder)) {
        if (!kLookalikes.contains(name) && name != kLinkName && name != QLatin1String("keep-me.png") &&
            name != kUserFolder)
            files << name;
    }
    for (const QString &name : entries(previewFolder()))
        files << QStringLiteral("preview/") + name;
    for (const QString &name : entries(workingFolders())) {
        if (name != kUserFolder)
            files << QStringLiteral("working/") + name;
    }
    return files;
}

} // namespace

class OutputEndsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(outputcases::initOutputCases());
        QVERIFY(QFileInfo(runner()).isExecutable());
        m_realFfmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY(!m_realFfmpeg.isEmpty());
        // ffmpeg as the jobs find it: the real one writes its output, then the wrapper holds
        // still, a child of the job's process, until someone ends it.
        m_wrapperFolder = tvxtest::freshScratchDir(QStringLiteral("held-ffmpeg"));
        tvxtest::writeScript(m_wrapperFolder + QStringLiteral("/ffmpeg"),
                             QStringLiteral("\"$TVX_REAL_FFMPEG\" \"$@\"\nstatus=$?\n"
                                            "echo $$ > \"$TVX_HELD_MARK.$$\"\nkill -STOP $$\nexit $status"));
    }

    void cleanup()
    {
        for (const qint64 pid : qAsConst(m_held)) {
            if (!gone(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        m_held.clear();
    }

    void endedMidRun_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("programStarts"); // the next start: the real program's, or the runner's
        QString first;
        for (const outputcases::OutputCase &c : outputcases::outputCases()) {
            if (!c.byFFmpeg)
                continue;
            if (first.isEmpty())
                first = c.name;
            for (const QString &end : {QStringLiteral("kill"), QStringLiteral("display")})
                QTest::newRow(qPrintable(c.name + QStringLiteral(", ") + end)) << c.name << end << false;
        }
        QTest::newRow(qPrintable(first + QStringLiteral(", kill, the program starts")))
            << first << "kill" << true;
        // The output's disk frozen when the display goes: the end's removal sleeps in it, and the
        // process still ends within its bound.
        QTest::newRow(qPrintable(first + QStringLiteral(", display, the output's disk frozen")))
            << first << "frozen" << false;
    }

    void endedMidRun()
    {
        QFETCH(QString, output);
        QFETCH(QString, end);
        QFETCH(bool, programStarts);
        const QString base = tvxtest::freshScratchDir(
            QStringLiteral("ends/") +
            QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        std::unique_ptr<tvxtest::FrozenDisk> disk;
        const bool frozen = end == QLatin1String("frozen");
        if (frozen) {
            disk = std::make_unique<tvxtest::FrozenDisk>(QStringLiteral("ends-frozen-disk"));
            const QString refused = disk->mount();
            if (!refused.isEmpty())
                QSKIP(qPrintable(refused));
        }
        const QString outputFolder = (frozen ? disk->path() : base) + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(outputFolder));
        outputcases::OutputCase chosen;
        for (const outputcases::OutputCase &c : outputcases::outputCases()) {
            if (c.name == output)
                chosen = c;
        }
        const QString shared = chosen.makeSource ? chosen.makeSource() : QString();
        QVERIFY(!shared.isEmpty());
        const QString source = base + QStringLiteral("/clip.") + QFileInfo(shared).suffix();
        QVERIFY(QFile::copy(shared, source));
        for (const QString &name : kLookalikes)
            QVERIFY(!tvxtest::writeFile(outputFolder + QLatin1Char('/') + name, "the user's").isEmpty());
        const QString userFile =
            tvxtest::writeFile(outputFolder + QStringLiteral("/keep-me.png"), "the user's");
        QVERIFY(QFile::link(userFile, outputFolder + QLatin1Char('/') + kLinkName));
        QVERIFY(QDir().mkpath(outputFolder + QLatin1Char('/') + kUserFolder));
        QDir(previewFolder()).removeRecursively();
        QDir(workingFolders()).removeRecursively();
        QVERIFY(QDir().mkpath(workingFolders() + QLatin1Char('/') + kUserFolder));
        const QString mark = base + QStringLiteral("/held");

        QProcess job;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   m_wrapperFolder + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("TVX_REAL_FFMPEG"), m_realFfmpeg);
        env.insert(QStringLiteral("TVX_HELD_MARK"), mark);
        job.setProcessEnvironment(env);
        job.start(runner(), {frozen ? QStringLiteral("display") : end, output, source,
                             chosen.writesPreviewFolder ? previewFolder() : outputFolder});
        QVERIFY(job.waitForStarted(tvxtest::scaledMs(10000)));

        // Mid-run: ffmpeg has written, and the job's child still runs.
        qint64 held = 0;
        QVERIFY2(
            tvxtest::waitUntil(
                [&] {
                    const QStringList marks = QDir(base).entryList({QStringLiteral("held.*")}, QDir::Files);
                    held = marks.isEmpty() ? 0 : marks.first().section(QLatin1Char('.'), 1).toLongLong();
                    return (held > 0 && processState(held) == 'T') || job.state() == QProcess::NotRunning;
                },
                20000),
            "ffmpeg never ran");
        QVERIFY2(held > 0 && job.state() == QProcess::Running,
                 qPrintable(QString::fromUtf8(job.readAllStandardOutput() + job.readAllStandardError())));
        m_held << held;
        const QStringList midRun = written(outputFolder);
        QVERIFY2(!midRun.isEmpty(), "the job wrote nothing before its end");

        if (frozen)
            QVERIFY(disk->freeze());
        if (end == QLatin1String("kill")) {
            QVERIFY(::kill(static_cast<pid_t>(job.processId()), SIGKILL) == 0);
        } else {
            job.write("the display is gone\n");
            job.closeWriteChannel();
        }
        QElapsedTimer sinceTheEnd;
        sinceTheEnd.start();
        const bool ended = job.waitForFinished(tvxtest::scaledMs(10000));
        if (frozen) {
            qInfo("the end with the output's disk frozen took %lld ms", sinceTheEnd.elapsed());
            // Whatever happened, what sleeps in the disk goes on now.
            QVERIFY(disk->thaw());
            if (!ended)
                job.waitForFinished(tvxtest::scaledMs(3000));
        }
        QVERIFY2(ended, "the process outlived its end's bound");

        // The child ends with the program, however the program ended.
        QVERIFY2(tvxtest::waitUntil([held] { return gone(held); }, 1000),
                 qPrintable(QStringLiteral("ffmpeg %1 outlived the program (state %2)")
                                .arg(held)
                                .arg(QLatin1Char(processState(held)))));

        // The end without teardown removes them itself; on the frozen disk its removal goes on
        // once the disk answers.
        if (end != QLatin1String("kill"))
            QVERIFY2(tvxtest::waitUntil([&] { return written(outputFolder).isEmpty(); }, frozen ? 10000 : 0),
                     qPrintable(written(outputFolder).join(' ')));

        // The next start takes what the run left, and only that.
        if (programStarts) {
            tvxtest::AppProcess program;
            QVERIFY(program.start());
            QVERIFY2(program.waitForLog(
                         QStringLiteral("[Leftovers] temporary outputs of an earlier run removed: "), 20000),
                     qPrintable(program.logTail()));
            QVERIFY2(
                program.logValue(QStringLiteral("[Leftovers] temporary outputs of an earlier run removed:"))
                    .startsWith(QStringLiteral("1 left: 0")),
                qPrintable(program.logTail()));
            QVERIFY(program.signal(SIGTERM));
            QVERIFY2(program.waitForExit(60000), qPrintable(program.logTail()));
        } else {
            const tvxtest::ProcessResult start = tvxtest::runProcess(runner(), {QStringLiteral("start")});
            QCOMPARE(start.exitCode, 0);
        }
        QVERIFY2(written(outputFolder).isEmpty(),
                 qPrintable(QStringLiteral("left after the next start: ") + written(outputFolder).join(' ') +
                            QStringLiteral(" (mid-run: ") + midRun.join(' ') + QLatin1Char(')')));
        QStringList users = kLookalikes;
        users << kLinkName << QStringLiteral("keep-me.png") << kUserFolder;
        users.sort();
        QCOMPARE(entries(outputFolder), users);
        QCOMPARE(QFile::symLinkTarget(outputFolder + QLatin1Char('/') + kLinkName), userFile);
        QFile kept(userFile);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's"));
        QVERIFY(QFileInfo(workingFolders() + QLatin1Char('/') + kUserFolder).isDir());
    }

private:
    QString m_realFfmpeg;
    QString m_wrapperFolder;
    QList<qint64> m_held;
};

QTEST_GUILESS_MAIN(OutputEndsTest)
#include "tst_outputends.moc"
