// The video-to-text job's source while its audio is extracted: a file cut, written or replaced
// meanwhile fails the job with the source's reason before anything is uploaded, as a conversion
// does; a file only read, "touch -a"-ed, linked or given a mode or an attribute is converted.
#include "FastVideoToTextTiming.h"
#include "SourceChanges.h"
#include "TestSupport.h"
#include "V2tTestKit.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "i18n/I18n.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// An ffmpeg (%1) whose input is cut to a quarter while it reads it: once its output has its first
// bytes. It notes the cut in %2.
const char *kCutWhileReadingFFmpeg = R"SH(prev=; src=; out=
for a in "$@"; do [ "$prev" = "-i" ] && src="$a"; prev="$a"; out="$a"; done
size=$(stat -c %s "$src")
( i=0
  while [ ! -s "$out" ]; do sleep 0.01; i=$((i+1)); [ $i -gt 60000 ] && exit; done
  truncate -s $((size / 4)) "$src" && : > "%2/cut" ) >/dev/null 2>&1 &
exec "%1" "$@")SH";

// Lists hidden entries too and sorts by name, so a leftover temporary or partial result in the
// output folder makes the comparison fail.
QStringList entriesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class V2tSourceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<v2ttest::ResultServer> m_server;
    // PATH as it was at start, so cleanup can undo each job's prepended bin folder.
    QByteArray m_path;

    struct Job
    {
        // Declared before task, so it is destroyed after it; the task only gets a raw pointer to
        // it through setCloud.
        std::unique_ptr<v2ttest::FakeCloud> cloud;
        std::unique_ptr<VideoToTextTask> task;
        QString out;
    };

    // A job over source with base/bin/ffmpeg first on the search path (written by the caller).
    Job makeJob(const QString &base, const QString &source)
    {
        Job job;
        job.out = base + QStringLiteral("/out");
        // The fake cloud needs an existing folder to receive uploads.
        QDir().mkpath(base + QStringLiteral("/uploads"));
        job.cloud = std::make_unique<v2ttest::FakeCloud>(base + QStringLiteral("/uploads"));
        v2ttest::ResultServer::Route route;
        route.body = "text";
        // The local server serves "text" at this route, and the fake cloud points its result
        // download there, so a completed job writes a small result file.
        m_server->setRoute(QStringLiteral("/result/T1.txt"), route);
        job.cloud->downResult.downUrl = m_server->url(QStringLiteral("/result/T1.txt"));
        // base/bin goes first so the job's ffmpeg lookup finds the test script before the real
        // one; the colon separator assumes a Unix-style PATH.
        qputenv("PATH", QFile::encodeName(base + QStringLiteral("/bin")) + ':' + m_path);
        VideoToTextParams params;
        params.sourcePath = source;
        params.outputDirectory = job.out;
        // No output format is set, so the default applies; a successful job is expected to leave
        // talk.txt.
        job.task = VideoToTextTaskFactory().createTask(params);
        job.task->setCloud(job.cloud.get());
        return job;
    }

    static void checkFailedForTheSource(const Job &job)
    {
        QCOMPARE(job.task->status(), int(BackgroundTask::Failed));
        QCOMPARE(job.task->errorCode(), QStringLiteral("extract_audio_failed"));
        QCOMPARE(job.task->errorText(), i18n::t(QStringLiteral("cpp.msg.source_read_incomplete")));
        // A zero create count shows the job failed before anything reached the service.
        QCOMPARE(job.cloud->createCount.load(), 0); // nothing went to the service
        // The output folder must be empty: no result and no partial file is left behind.
        QCOMPARE(entriesIn(job.out), QStringList());
    }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
        // The scripts below hand over to a real ffmpeg, so one must be on PATH.
        QVERIFY(!QStandardPaths::findExecutable("ffmpeg").isEmpty());
        // Saved before any makeJob changes PATH.
        m_path = qgetenv("PATH");
        m_server = std::make_unique<v2ttest::ResultServer>();
        QVERIFY(m_server->isListening());
        tools::setVideoToTextTiming(tvxtest::fastVideoToTextTiming());
    }

    void cleanup()
    {
        qputenv("PATH", m_path);
        // Runs after each test function: waits up to 30000 ms for pooled work to end and then
        // checks that no child-process records are still held.
        pooljob::waitForAllLanes(30000);
        QVERIFY(tvxtest::childRecordsReleased());
    }

    void changesWhileTheAudioIsExtracted_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changesBytes");
        // One row per source change, flagged with whether it alters the file's bytes.
        for (const tvxtest::SourceChange &change : tvxtest::sourceChanges())
            QTest::newRow(change.tag) << change.name << change.changesBytes;
    }
    void changesWhileTheAudioIsExtracted()
    {
        QFETCH(QString, change);
        QFETCH(bool, changesBytes);
        const QString base = tvxtest::freshScratchDir(
            QStringLiteral("change-") +
            QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        const QString source =
            tvxtest::agedCopy(tvxtest::fixtures::smallMp4(), base + QStringLiteral("/in/talk.mp4"));
        QVERIFY(!source.isEmpty());
        const QString handshake = base + QStringLiteral("/signals");
        QVERIFY(!tvxtest::writeHeldFFmpeg(base + QStringLiteral("/bin/ffmpeg"), handshake).isEmpty());
        Job job = makeJob(base, source);

        TaskManager manager;
        QSignalSpy finished(manager.scheduler(), &TaskScheduler::taskFinished);
        manager.submitTask(job.task.get());
        // Waits until the held ffmpeg has started, so the change lands while the audio is being
        // extracted.
        QVERIFY(tvxtest::heldFFmpegStarted(handshake));
        QString why;
        bool skipped = false;
        const bool changed = tvxtest::applySourceChange(change, source, &why, &skipped);
        // Lets ffmpeg go on only after the change was applied.
        tvxtest::releaseHeldFFmpeg(handshake);
        // The job is allowed to finish before any skip, so no task is still running when job and
        // manager are destroyed.
        QVERIFY(tvxtest::waitUntil([&] { return finished.count() > 0; }, 60000));
        if (skipped)
            QSKIP(qPrintable(why));
        QVERIFY2(changed, qPrintable(why));

        // Changed bytes must fail the job for the source; a change that leaves the bytes as they
        // were must still produce the result.
        if (changesBytes) {
            checkFailedForTheSource(job);
        } else {
            QCOMPARE(job.task->errorText(), QString());
            QCOMPARE(job.task->status(), int(BackgroundTask::Completed));
            QCOMPARE(entriesIn(job.out), QStringList{QStringLiteral("talk.txt")});
        }
    }

    // Cut while ffmpeg reads it: ffmpeg ends with 0 and a shorter sound; the job fails instead of
    // uploading it.
    void cutWhileFFmpegReadsIt()
    {
        const QString base = tvxtest::freshScratchDir(QStringLiteral("cut-while-reading"));
        const QString source = base + QStringLiteral("/in/lecture.mkv");
        QDir().mkpath(base + QStringLiteral("/in"));
        QVERIFY(QFile::copy(tvxtest::fixtures::fiveMinuteMkv(), source));
        QDir().mkpath(base + QStringLiteral("/signals"));
        // The script takes the argument after -i as the source and the last argument as the
        // output. In the background it polls every 0.01 s, up to 60000 times, until the output is
        // non-empty, then truncates the source to a quarter and creates signals/cut. Meanwhile it
        // execs the real ffmpeg (%1) with the same arguments.
        tvxtest::writeScript(
            base + QStringLiteral("/bin/ffmpeg"),
            QString::fromLatin1(kCutWhileReadingFFmpeg)
                .arg(QStandardPaths::findExecutable("ffmpeg"), base + QStringLiteral("/signals")));
        Job job = makeJob(base, source);
        TaskManager manager;
        QSignalSpy finished(manager.scheduler(), &TaskScheduler::taskFinished);
        manager.submitTask(job.task.get());
        // Longer wait than above, since the five-minute source takes longer to extract.
        QVERIFY(tvxtest::waitUntil([&] { return finished.count() > 0; }, 120000));
        // Confirms the cut really happened during the run before the failure is checked.
        QVERIFY(QFile::exists(base + QStringLiteral("/signals/cut")));
        checkFailedForTheSource(job);
    }
};

// Runs the test object under a QCoreApplication without a GUI; the moc include serves the Q_OBJECT
// class declared in this file.
QTEST_GUILESS_MAIN(V2tSourceTest)
#include "tst_v2t_source.moc"
