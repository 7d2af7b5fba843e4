// The video-to-text job run by the job queue with real ffmpeg, a scripted cloud service and a
// loopback result server: results, failure codes, cancels at every stage, the kept options and
// the working folder, and pools of one and two threads.
#include "CloudTestServer.h"
#include "FastVideoToTextTiming.h"
#include "TestSupport.h"
#include "V2tTestKit.h"
#include "WebApiTestServer.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "cloud/video_to_text/VideoToTextTiming.h"
#include "core/AppPaths.h"
#include "i18n/I18n.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"
#include "user_pay/AccountLocalStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using v2ttest::FakeCloud;
using v2ttest::ResultServer;

namespace {

// The default body of the result route. Each successful run compares the saved file with it byte
// for byte, so a mix of non-ASCII and ASCII lines with a trailing newline shows that the download
// is stored without re-encoding or trimming.
const QByteArray kResultText = "第一句。\nsecond line\n";

// Lists every entry of dir, hidden ones included, without "." and "..". The list is sorted so that
// comparisons with an expected QStringList do not depend on filesystem order. A folder that does
// not exist gives an empty list, so "nothing was written" and "folder never made" both compare
// equal to QStringList().
QStringList entriesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// Builds the path of the job's own working folder: the app temp subfolder plus the task id.
// checkEndedClean requires this folder to be gone after any ending. completes requires the
// uploaded audio to have been created inside it.
QString workingFolderOf(const BackgroundTask &task)
{
    return app::tempDirPath(QStringLiteral("Tavrixo/video_to_text")) + QLatin1Char('/') + task.taskId();
}

// Expected texts are looked up in the loaded catalog under the "cpp.msg." prefix. The tests
// therefore compare against whatever initTestCase loaded rather than hardcoded wording.
QString msg(const char *key)
{
    return i18n::t(QStringLiteral("cpp.msg.") + QLatin1String(key));
}

// Holds the result of one ffprobe run. The audio fields come from the last audio stream listed.
// videoStreams counts video streams, so an audio-only upload shows 0.
struct AudioProbe
{
    QString codec;
    int channels = 0;
    int sampleRate = 0;
    int videoStreams = 0;
};

// Asks ffprobe for JSON limited to the four stream fields. If ffprobe fails or prints nothing, the
// parsed document is empty, the loop does not run, and every field keeps its zero or empty
// default.
AudioProbe probeAudio(const QString &path)
{
    const tvxtest::ProcessResult r =
        tvxtest::runProcess(QStringLiteral("ffprobe"),
                            {"-v", "error", "-show_entries",
                             "stream=codec_type,codec_name,channels,sample_rate", "-of", "json", path});
    AudioProbe p;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).object().value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == QLatin1String("video")) {
            ++p.videoStreams;
        } else if (s.value("codec_type").toString() == QLatin1String("audio")) {
            p.codec = s.value("codec_name").toString();
            p.channels = s.value("channels").toInt();
            // ffprobe writes sample_rate as a JSON string, not a number, so it goes through
            // toString before the integer conversion. QJsonValue::toInt on a string would give 0.
            p.sampleRate = s.value("sample_rate").toString().toInt();
        }
    }
    return p;
}

// Runs a job through a queue of its own while the test thread serves the loopback server, and
// records every progress value seen while the job ran.
struct QueueRun
{
    // True only if the local scheduler emitted taskFinished before the timeout. False means the
    // job hung or ran past timeoutMs.
    bool finished = false;
    // Samples are taken only while the status is Running. They are kept in order, so nonDecreasing
    // can check that the bar never moves back.
    QList<double> progress;
};

// Each call builds its own TaskManager. The scheduler and the spy on its taskFinished signal
// therefore belong to this run alone and end when it returns. The task itself stays owned by the
// caller. whileRunning is called once, on the first check of the wait condition after submitTask.
// The wait does not go on until the hook returns. Tests use the hook to wait for a stage and then
// cancel or change options.
QueueRun runThroughQueue(BackgroundTask *task, const std::function<void()> &whileRunning = {},
                         int timeoutMs = 60000)
{
    QueueRun run;
    TaskManager manager;
    QSignalSpy finished(manager.scheduler(), &TaskScheduler::taskFinished);
    // A 1 ms timer on the test thread records progress whenever it fires while the job runs. The
    // more samples there are, the likelier a backward step is caught.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (task->status() == BackgroundTask::Running)
            run.progress << task->progress();
    });
    sampler.start(1);
    manager.submitTask(task);
    // The condition is checked many times during the wait. This flag keeps the hook to a single
    // call.
    bool hookRan = false;
    run.finished = tvxtest::waitUntil(
        [&] {
            if (!hookRan && whileRunning) {
                hookRan = true;
                whileRunning();
            }
            return finished.count() > 0;
        },
        timeoutMs);
    return run;
}

// Empty and one-element lists pass. For example, {0.1, 0.5, 0.5, 1.0} passes, while {0.1, 0.6,
// 0.4} fails at index 2 because equal neighbours are allowed but a drop is not.
bool nonDecreasing(const QList<double> &values)
{
    for (int i = 1; i < values.size(); ++i) {
        if (values.at(i) < values.at(i - 1))
            return false;
    }
    return true;
}

} // namespace

// Runs VideoToTextTask jobs end to end. init gives every test function fresh output and upload
// folders, a new FakeCloud and fast timing. cleanup releases held cloud calls, waits for every
// lane to drain and puts back the lane limits that smallPools narrows.
class V2tJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ResultServer> m_server;
    // Replaced in each init, so counters, held flags and canned answers never carry over between
    // tests. Jobs receive a raw pointer to it through setCloud.
    std::unique_ptr<FakeCloud> m_cloud;
    // The lane of the queue's jobs, as the program has it.
    const pooljob::InteractiveLimits m_laneLimits = pooljob::interactiveLimits();
    // Keeps every job made by makeJob alive for the life of the test object. The queues receive
    // raw pointers, and the tests read status, errors and params from the jobs after their
    // TaskManager is gone.
    std::vector<std::unique_ptr<VideoToTextTask>> m_jobs;
    // The fixture video. m_out is the default output folder and m_uploads the folder the fake
    // cloud is built on; both are fresh in each init.
    QString m_source;
    QString m_out;
    QString m_uploads;

    // Creates a job through the factory with its output in m_out and the given format and
    // language. It attaches the fake cloud and leaves ownership in m_jobs. The defaults, TXT and
    // 中文, are the first row of completes, which yields a .txt file and ifShowTxt 2.
    VideoToTextTask *makeJob(const QString &source, const QString &format = QStringLiteral("TXT"),
                             const QString &language = QStringLiteral("中文"))
    {
        VideoToTextParams params;
        params.sourcePath = source;
        params.outputDirectory = m_out;
        params.outputFormat = format;
        params.recognitionLanguage = language;
        m_jobs.emplace_back(VideoToTextTaskFactory().createTask(params));
        m_jobs.back()->setCloud(m_cloud.get());
        return m_jobs.back().get();
    }

    // Serves body at /result/T1.txt and points the cloud's download address there. The path
    // matches the task tag the fake cloud reports, T1. The address carries spaces on both sides,
    // so every run that completes has coped with that whitespace.
    void serveResult(const QByteArray &body = kResultText)
    {
        ResultServer::Route route;
        route.body = body;
        m_server->setRoute(QStringLiteral("/result/T1.txt"), route);
        m_cloud->downResult.downUrl =
            QStringLiteral("  ") + m_server->url(QStringLiteral("/result/T1.txt")) + "  ";
    }

    // After any ending, the job's working folder must not exist and no output entry may carry the
    // temporary-name marker. A partial download is therefore never left beside results, whether
    // the job completed, failed or was cancelled.
    void checkEndedClean(const VideoToTextTask &task)
    {
        QVERIFY2(!QFileInfo::exists(workingFolderOf(task)), qPrintable(workingFolderOf(task)));
        for (const QString &name : entriesIn(m_out))
            QVERIFY2(!name.contains(QLatin1String("__tvx_tmp__")), qPrintable(name));
    }

private slots:
    // Loads the zh-CN catalog so msg() returns real texts. The result server is created once for
    // the whole class. Its default route is set again in each init, while extra routes such as
    // /moved are simply overwritten by the tests that use them.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
        m_source = tvxtest::fixtures::smallMp4();
        QVERIFY(!m_source.isEmpty());
        m_server = std::make_unique<ResultServer>();
        QVERIFY(m_server->isListening());
    }

    void init()
    {
        // Timing is reset per test because some rows lower downloadMaxBytes, maxPolls or
        // downloadTimeoutMs, and those changes must not reach the next test.
        tools::setVideoToTextTiming(tvxtest::fastVideoToTextTiming());
        m_out = tvxtest::freshScratchDir(QStringLiteral("out"));
        m_uploads = tvxtest::freshScratchDir(QStringLiteral("uploads"));
        m_cloud = std::make_unique<FakeCloud>(m_uploads);
        serveResult();
        // The stored account is cleared, so only rows that save one send an account and token.
        user_pay::AccountLocalStore().clear();
    }

    void cleanup()
    {
        // Creations left behind by a cancel still use the fake cloud.
        if (m_cloud) {
            // Releasing the holds lets any creation or address query still blocked in the fake
            // cloud return. Without this, waitForAllLanes could run out its 30 s.
            m_cloud->holdCreation = false;
            m_cloud->holdDownQuery = false;
        }
        // Waits up to 30 s for every lane to drain before the limits are restored and child
        // records are checked, so no job from this test is still running into the next.
        pooljob::waitForAllLanes(30000);
        pooljob::setInteractiveLimits(m_laneLimits);
        // However a job ended, it let go of its child and of its working folder's records.
        QVERIFY(tvxtest::childRecordsReleased());
    }

    // Each row maps a format and language to the extension of the saved file, the fanyi_from value
    // sent at creation and the ifShowTxt flag of the state queries. For example, "word" with
    // English gives .docx, fanyi_from "en" and ifShowTxt 0, while TXT gives ifShowTxt 2.
    void completes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("fanyiFrom");
        QTest::addColumn<int>("ifShowTxt");
        QTest::newRow("txt chinese, no account") << "TXT" << QStringLiteral("中文") << false << "txt"
                                                 << "zh" << 2;
        QTest::newRow("word english, account") << "word"
                                               << "English" << true << "docx"
                                               << "en" << 0;
        QTest::newRow("srt other, account") << "SRT" << QStringLiteral("其他语种") << true << "srt"
                                            << "all" << 0;
    }
    void completes()
    {
        QFETCH(QString, format);
        QFETCH(QString, language);
        QFETCH(bool, withAccount);
        QFETCH(QString, extension);
        QFETCH(QString, fanyiFrom);
        QFETCH(int, ifShowTxt);
        // The account id and token are stored with spaces around them. The create and state
        // requests must carry them trimmed, and with no account both stay empty.
        if (withAccount) {
            user_pay::AccountInfo account;
            account.accountId = QStringLiteral(" user-7 ");
            account.token = QStringLiteral(" tok-9 ");
            QVERIFY(user_pay::AccountLocalStore().save(account));
        }
        VideoToTextTask *task = makeJob(m_source, format, language);
        const QueueRun run = runThroughQueue(task);
        QVERIFY(run.finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        QCOMPARE(task->message(), msg("conversion_completed"));
        // Completion sets progress to exactly 1.0, not a value near it.
        QCOMPARE(task->progress(), 1.0);
        QVERIFY(task->errorCode().isEmpty());
        QVERIFY(nonDecreasing(run.progress));

        // The result is named after the source's base name with the row's extension. The entry
        // check below shows it is the only thing left in the output folder.
        const QString result = m_out + "/small_320x240." + extension;
        QFile file(result);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kResultText);
        QCOMPARE(entriesIn(m_out), QStringList{QFileInfo(result).fileName()});
        checkEndedClean(*task);
        // The download request carries the fixed user agent string the job sets. This is checked
        // on the loopback server's last request.
        QCOMPARE(m_server->lastUserAgent(),
                 QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavrixo/1.0"));

        const user_pay::CreateConvertTaskRequest create = m_cloud->lastCreate();
        QCOMPARE(create.taskType, QStringLiteral("voice2text"));
        QCOMPARE(create.outExt, extension);
        // Creation asks for a 2048 KB size limit and slice size and two chunk retries. Its convert
        // parameters hold only fanyi_from.
        QCOMPARE(create.limitSizeK, 2048);
        QCOMPARE(create.sliceSizeK, 2048);
        QCOMPARE(create.chunkRetryCount, 2);
        QCOMPARE(create.convertParams, (QJsonObject{{"fanyi_from", fanyiFrom}}));
        QCOMPARE(create.account, withAccount ? QStringLiteral("user-7") : QString());
        QCOMPARE(create.userToken, withAccount ? QStringLiteral("tok-9") : QString());
        QVERIFY(create.clientIp.isEmpty() && create.platTag.isEmpty());
        // The uploaded audio is an .mp3 inside the job's working folder, named after the source
        // with a suffix. It existed when creation was called, and the cloud was initialized
        // exactly once for the run.
        QVERIFY(create.filePath.startsWith(workingFolderOf(*task) + "/small_320x240_"));
        QVERIFY(create.filePath.endsWith(".mp3"));
        QVERIFY(m_cloud->audioExistedAtCreate());
        QCOMPARE(m_cloud->initializeCount.load(), 1);

        // The copy kept by the fake cloud is probed: a mono, 16000 Hz mp3 with no video stream.
        const AudioProbe audio = probeAudio(m_cloud->uploadedCopy());
        QCOMPARE(audio.codec, QStringLiteral("mp3"));
        QCOMPARE(audio.channels, 1);
        QCOMPARE(audio.sampleRate, 16000);
        QCOMPARE(audio.videoStreams, 0);

        const user_pay::QueryTaskStateRequest state = m_cloud->lastState();
        QCOMPARE(state.taskTag, QStringLiteral("T1"));
        QCOMPARE(state.ifShowTxt, ifShowTxt);
        // State queries carry isSchedule 1 and the same credentials as creation. The address query
        // asks with downType 2 and multiUrl 0.
        QCOMPARE(state.isSchedule, 1);
        QCOMPARE(state.account, create.account);
        QCOMPARE(state.userToken, create.userToken);
        const user_pay::QueryTaskDownRequest down = m_cloud->lastDown();
        QCOMPARE(down.taskTag, QStringLiteral("T1"));
        QCOMPARE(down.downType, 2);
        QCOMPARE(down.multiUrl, 0);
        QCOMPARE(down.account, create.account);
    }

    // Polls until the server is done; a name already taken gets the next free number and the
    // file there stays as it was.
    void pollsAndNeverReplaces()
    {
        // Two answers with code 20000 keep the job polling, and the third, 10000, ends the loop.
        // That makes exactly three state queries.
        m_cloud->states = {v2ttest::stateAnswer(20000, "busy"), v2ttest::stateAnswer(20000, "busy"),
                           v2ttest::stateAnswer(10000, "done")};
        // The plain name and _1 are both taken, so the result must land in _2. The first file must
        // still read "mine" afterwards.
        tvxtest::writeFile(m_out + "/small_320x240.txt", "mine");
        tvxtest::writeFile(m_out + "/small_320x240_1.txt", "mine too");
        VideoToTextTask *task = makeJob(m_source);
        const QueueRun run = runThroughQueue(task);
        QVERIFY(run.finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        QCOMPARE(m_cloud->stateCount.load(), 3);
        QVERIFY(nonDecreasing(run.progress));
        QFile kept(m_out + "/small_320x240.txt");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        QFile result(m_out + "/small_320x240_2.txt");
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), kResultText);
    }

    // A download of unknown length creeps the bar forward and still saves every byte.
    void downloadOfUnknownLength()
    {
        // 300000 bytes are sent chunked with no declared length. The size check proves that every
        // byte was written. The progress samples prove the bar never moved back while the total
        // was unknown.
        ResultServer::Route route;
        route.body = QByteArray(300000, 'z');
        route.sendLength = false;
        route.chunked = true;
        m_server->setRoute(QStringLiteral("/result/T1.txt"), route);
        VideoToTextTask *task = makeJob(m_source);
        const QueueRun run = runThroughQueue(task);
        QVERIFY(run.finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        QCOMPARE(QFileInfo(m_out + "/small_320x240.txt").size(), qint64(300000));
        QVERIFY(nonDecreasing(run.progress));
    }

    void resultFolder_data()
    {
        QTest::addColumn<QString>("outputDirectory"); // relative to a fresh folder; empty: none
        QTest::addColumn<QString>("expected");
        // A nested output folder that does not exist is created for the result. An empty folder
        // option puts the result next to the source, named after it: clip.mp4 gives clip.srt.
        QTest::newRow("missing folder is made") << "made/on/demand"
                                                << "made/on/demand/clip.srt";
        QTest::newRow("no folder: beside the source") << ""
                                                      << "source/clip.srt";
    }
    void resultFolder()
    {
        QFETCH(QString, outputDirectory);
        QFETCH(QString, expected);
        const QString root = tvxtest::freshScratchDir(QStringLiteral("result-folder"));
        QDir().mkpath(root + "/source");
        QVERIFY(QFile::copy(m_source, root + "/source/clip.mp4"));
        VideoToTextTask *task = makeJob(root + "/source/clip.mp4", QStringLiteral("SRT"));
        // applyPreset runs before the job is submitted, so the changed output folder is in place
        // when the run takes its options.
        VideoToTextParams params = task->params();
        params.outputDirectory = outputDirectory.isEmpty() ? QString() : root + "/" + outputDirectory;
        task->applyPreset(params);
        QVERIFY(runThroughQueue(task).finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        QFile result(root + "/" + expected);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), kResultText);
    }

    // A redirect that stays on plain HTTP is followed to the body.
    void followsRedirect()
    {
        // /moved answers 302 with the plain-HTTP address of the result route. The download must
        // follow it and save the body under the usual name.
        m_server->setRoute(
            "/moved", ResultServer::Route{302, {}, true, false, m_server->url("/result/T1.txt").toUtf8()});
        m_cloud->downResult.downUrl = m_server->url("/moved");
        VideoToTextTask *task = makeJob(m_source);
        QVERIFY(runThroughQueue(task).finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        QFile result(m_out + "/small_320x240.txt");
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), kResultText);
    }

    // A redirect from HTTPS down to plain HTTP is refused, whatever the plain address would serve.
    void refusesRedirectToPlainHttp()
    {
        // A TLS server with test certificates. Its CA is trusted through the webapi/ca_file
        // override, so a refusal here comes from the downgrade to plain HTTP and not from a
        // certificate failure.
        tvxtest::CloudTestServer certificates(QStringLiteral("tls-certificates"));
        ResultServer secure;
        QVERIFY(secure.useTls(certificates.folder() + "/server.pem", certificates.folder() + "/server.key"));
        // Trusted through the configuration's CA file, as the cloud API's own requests are.
        tvxtest::writeConfigOverride({{"webapi/ca_file", certificates.caFile()}});
        secure.setRoute("/moved", ResultServer::Route{302, "moved", true, false,
                                                      m_server->url("/result/T1.txt").toUtf8()});
        m_cloud->downResult.downUrl = secure.url("/moved");
        // The plain route's hit count is read before the run. Equal counts afterwards show the
        // redirect target was never requested, while /moved was hit once.
        const int plainHits = m_server->hits("/result/T1.txt");
        VideoToTextTask *task = makeJob(m_source);
        const bool finished = runThroughQueue(task).finished;
        // The override is cleared before any check, so a failing QVERIFY cannot leave it in place
        // for later tests.
        tvxtest::writeConfigOverride({});
        QVERIFY(finished);
        QCOMPARE(secure.hits("/moved"), 1);
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("download_result_failed"));
        QCOMPARE(m_server->hits("/result/T1.txt"), plainHits);
        QCOMPARE(entriesIn(m_out), QStringList());
    }

    // The result address comes from the server: a file, a pipe or a redirect to either is never
    // read, and the job fails at once instead of saving the file as the "transcript" or stalling.
    void refusesAddressesOutsideTheWeb_data()
    {
        // Four ways to reach an address outside the web: a file URL, the same with an upper-case
        // scheme, a 302 from the loopback server to a file URL, and a file URL naming a named
        // pipe. A reader of that pipe would block with no writer.
        QTest::addColumn<QString>("kind");
        QTest::newRow("file address") << "file";
        QTest::newRow("file address in capitals") << "FILE";
        QTest::newRow("redirect to a file") << "redirect";
        QTest::newRow("named pipe") << "fifo";
    }
    void refusesAddressesOutsideTheWeb()
    {
        QFETCH(QString, kind);
        // A small local file with token-like content stands for local data that must never become
        // the saved transcript.
        const QString secret = tvxtest::writeFile(
            tvxtest::freshScratchDir(QStringLiteral("secret")) + "/account_info.json", "{\"token\":\"t\"}");
        const QString fifo = tvxtest::scratchPath(QStringLiteral("result.fifo"));
        QFile::remove(fifo);
        // Any pipe left from an earlier row is removed first, because mkfifo fails on an existing
        // path. The check requires 0, mkfifo's success value.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString secretUrl = QUrl::fromLocalFile(secret).toString();
        if (kind == "file") {
            m_cloud->downResult.downUrl = secretUrl;
        } else if (kind == "FILE") {
            m_cloud->downResult.downUrl = "FILE://" + secret;
        } else if (kind == "redirect") {
            m_server->setRoute("/moved", ResultServer::Route{302, {}, true, false, secretUrl.toUtf8()});
            m_cloud->downResult.downUrl = m_server->url("/moved");
        } else {
            m_cloud->downResult.downUrl = QUrl::fromLocalFile(fifo).toString();
        }
        VideoToTextTask *task = makeJob(m_source);
        // The timeout is lowered to 20 s so a job stuck on the pipe fails the test sooner. In each
        // row the job must fail with download_result_failed and leave the output folder empty.
        QVERIFY(runThroughQueue(task, {}, 20000).finished);
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("download_result_failed"));
        QCOMPARE(task->errorText(), msg("download_failed"));
        QCOMPARE(entriesIn(m_out), QStringList());
        checkEndedClean(*task);
    }

    // The answer streams to disk up to the cap: one byte more fails the job and leaves nothing,
    // whether the server declared the length or sent the body in chunks.
    void answerSizeIsCapped_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<bool>("completes");
        QTest::newRow("at the cap, declared") << 100000 << true << true;
        QTest::newRow("at the cap, undeclared") << 100000 << false << true;
        QTest::newRow("over the cap, declared") << 100001 << true << false;
        QTest::newRow("over the cap, undeclared") << 100001 << false << false;
    }
    void answerSizeIsCapped()
    {
        QFETCH(int, size);
        QFETCH(bool, declared);
        QFETCH(bool, completes);
        // The cap is lowered to 100000 bytes. 100000 completes and 100001 fails, each both with a
        // declared length and chunked, so the cap holds whether or not the length is known up
        // front.
        tools::VideoToTextTiming t = tvxtest::fastVideoToTextTiming();
        t.downloadMaxBytes = 100000;
        tools::setVideoToTextTiming(t);
        ResultServer::Route route;
        route.body = QByteArray(size, 'z');
        route.sendLength = declared;
        route.chunked = !declared;
        m_server->setRoute(QStringLiteral("/result/T1.txt"), route);
        VideoToTextTask *task = makeJob(m_source);
        QVERIFY(runThroughQueue(task).finished);
        // Checked before branching, so both a completed and a failed run are held to leaving no
        // working folder and no temporary file.
        checkEndedClean(*task);
        if (completes) {
            QCOMPARE(task->status(), int(BackgroundTask::Completed));
            QCOMPARE(QFileInfo(m_out + "/small_320x240.txt").size(), qint64(size));
            return;
        }
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("download_result_failed"));
        QCOMPARE(task->errorText(), msg("download_failed"));
        QCOMPARE(entriesIn(m_out), QStringList());
    }

    // Each row names a scenario that failures() sets up, the expected error code and the exact
    // expected text. An empty text accepts any text that is not blank and does not begin with
    // "[[", which is how an unresolved catalog key is recognized.
    void failures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text"); // empty: any non-empty text that is no catalog miss
        QTest::newRow("blank source") << "blank source"
                                      << "invalid_source" << msg("source_file_empty");
        QTest::newRow("damaged source") << "garbage"
                                        << "extract_audio_failed"
                                        << "";
        QTest::newRow("no ffmpeg") << "no ffmpeg"
                                   << "extract_audio_failed" << msg("ffmpeg_executable_not_found");
        QTest::newRow("ffmpeg fails silently") << "silent ffmpeg"
                                               << "extract_audio_failed" << msg("audio_extraction_failed");
        QTest::newRow("creation refused") << "create message"
                                          << "create_task_failed"
                                          << "quota exceeded";
        QTest::newRow("creation fails bare") << "create bare"
                                             << "create_task_failed" << msg("create_conversion_task_failed");
        QTest::newRow("server failed task") << "state 18000 message"
                                            << "query_task_failed"
                                            << "bad audio";
        QTest::newRow("server failed bare") << "state 18000 bare"
                                            << "query_task_failed" << msg("task_processing_failed");
        QTest::newRow("unknown state code") << "state 12345"
                                            << "query_task_failed" << msg("task_processing_failed");
        QTest::newRow("polling ceiling") << "always busy"
                                         << "query_task_failed" << msg("task_status_polling_timeout");
        QTest::newRow("no address") << "down refused"
                                    << "query_download_url_failed"
                                    << "no result";
        QTest::newRow("blank address") << "down blank"
                                       << "query_download_url_failed" << msg("get_download_url_failed");
        QTest::newRow("download 404") << "404"
                                      << "download_result_failed"
                                      << "";
        QTest::newRow("empty body") << "empty body"
                                    << "download_result_failed" << msg("download_failed");
        QTest::newRow("download timeout") << "timeout"
                                          << "download_result_failed" << msg("download_timeout");
        QTest::newRow("output folder blocked")
            << "folder blocked"
            << "download_result_failed" << msg("create_output_directory_failed");
        QTest::newRow("every name taken") << "names taken"
                                          << "download_result_failed" << msg("save_output_file_failed");
    }
    void failures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QString source = m_source;
        const QString bin = tvxtest::freshScratchDir(QStringLiteral("bin"));
        // PATH is saved because the ffmpeg rows replace it with a scratch bin folder. It is put
        // back right after the run.
        const QByteArray savedPath = qgetenv("PATH");
        if (scenario == "blank source") {
            // A path of spaces only must fail as invalid_source, before any extraction or cloud
            // call.
            source = QStringLiteral("   ");
        } else if (scenario == "garbage") {
            source = tvxtest::fixtures::garbageMp4();
        } else if (scenario == "no ffmpeg") {
            // PATH then holds only an empty folder, so no ffmpeg is found.
            qputenv("PATH", bin.toLocal8Bit());
        } else if (scenario == "silent ffmpeg") {
            tvxtest::writeScript(bin + "/ffmpeg", QStringLiteral("exit 1\n"));
            qputenv("PATH", bin.toLocal8Bit());
        } else if (scenario == "create message") {
            m_cloud->createResult.success = false;
            m_cloud->createResult.message = QStringLiteral("quota exceeded");
        } else if (scenario == "create bare") {
            m_cloud->createResult.success = false;
            // A creation failure whose message is only spaces falls back to the catalog text. The
            // "quota exceeded" row shows a real message is passed through as it is.
            m_cloud->createResult.message = QStringLiteral("  ");
        } else if (scenario == "state 18000 message") {
            // A busy answer followed by code 18000 with a message: the server's message becomes
            // the error text. With a blank message the catalog text is used instead.
            m_cloud->states = {v2ttest::stateAnswer(20000, "busy"), v2ttest::stateAnswer(18000, "bad audio")};
        } else if (scenario == "state 18000 bare") {
            m_cloud->states = {v2ttest::stateAnswer(18000, QString())};
        } else if (scenario == "state 12345") {
            // An unrecognised state code ends polling as a failure rather than being polled again.
            m_cloud->states = {v2ttest::stateAnswer(12345, QString())};
        } else if (scenario == "always busy") {
            tools::VideoToTextTiming t = tvxtest::fastVideoToTextTiming();
            // With maxPolls 4 and an answer that is always busy, the job makes exactly four state
            // queries and then fails with the polling-timeout text.
            t.maxPolls = 4;
            tools::setVideoToTextTiming(t);
            m_cloud->states = {v2ttest::stateAnswer(20000, "busy")};
        } else if (scenario == "down refused") {
            m_cloud->downResult.success = false;
            m_cloud->downResult.message = QStringLiteral("no result");
        } else if (scenario == "down blank") {
            // A successful address query whose address is only spaces is treated as no address.
            m_cloud->downResult.downUrl = QStringLiteral("   ");
        } else if (scenario == "404") {
            m_server->setRoute("/result/T1.txt", ResultServer::Route{404, "gone", true, false, {}});
        } else if (scenario == "empty body") {
            m_server->setRoute("/result/T1.txt", ResultServer::Route{200, {}, true, false, {}});
        } else if (scenario == "timeout") {
            tools::VideoToTextTiming t = tvxtest::fastVideoToTextTiming();
            // The download timeout is lowered to 300 ms, and the route is set up so the body never
            // completes within it.
            t.downloadTimeoutMs = 300;
            tools::setVideoToTextTiming(t);
            m_server->setRoute("/result/T1.txt", ResultServer::Route{200, {}, true, true, {}});
        } else if (scenario == "folder blocked") {
            // A file named blocker makes m_out/blocker/deeper impossible to create. That folder is
            // set as the output below.
            tvxtest::writeFile(m_out + "/blocker", "a file where a folder should go");
        } else if (scenario == "names taken") {
            // The plain name and _1 to _9999 all exist, 10000 files in all. The job must fail with
            // save_output_file_failed, and the first file must still read "0".
            tvxtest::writeFile(m_out + "/small_320x240.txt", "0");
            for (int n = 1; n <= 9999; ++n) {
                QFile f(m_out + QStringLiteral("/small_320x240_%1.txt").arg(n));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        VideoToTextTask *task = makeJob(source);
        if (scenario == "folder blocked") {
            VideoToTextParams params = task->params();
            params.outputDirectory = m_out + "/blocker/deeper";
            task->applyPreset(params);
        }
        const QueueRun run = runThroughQueue(task);
        // PATH is restored before any check, so a failing QVERIFY cannot leave the scratch folder
        // on PATH for later tests.
        qputenv("PATH", savedPath);
        QVERIFY(run.finished);
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), code);
        if (text.isEmpty()) {
            QVERIFY(!task->errorText().trimmed().isEmpty());
            QVERIFY2(!task->errorText().startsWith(QLatin1String("[[")), qPrintable(task->errorText()));
        } else {
            QCOMPARE(task->errorText(), text);
        }
        QVERIFY(nonDecreasing(run.progress));
        checkEndedClean(*task);
        if (scenario == "always busy")
            QCOMPARE(m_cloud->stateCount.load(), 4);
        // These scenarios fail before the cloud step, so no creation may have been requested.
        if (scenario == "blank source" || scenario.startsWith("no ffmpeg") || scenario == "garbage")
            QCOMPARE(m_cloud->createCount.load(), 0);
        if (scenario == "names taken") {
            QCOMPARE(entriesIn(m_out).size(), 10000);
            QFile first(m_out + "/small_320x240.txt");
            QVERIFY(first.open(QIODevice::ReadOnly));
            QCOMPARE(first.readAll(), QByteArray("0"));
        } else if (scenario != "folder blocked") {
            QCOMPARE(entriesIn(m_out), QStringList());
        }
    }

    void cancels_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("before start") << "before start";
        QTest::newRow("while ffmpeg runs") << "ffmpeg";
        QTest::newRow("while the task is created") << "creation";
        QTest::newRow("while polling") << "polling";
        QTest::newRow("while the address is queried") << "address";
        QTest::newRow("while downloading") << "download";
    }
    void cancels()
    {
        QFETCH(QString, stage);
        const QString bin = tvxtest::freshScratchDir(QStringLiteral("bin"));
        const QByteArray savedPath = qgetenv("PATH");
        VideoToTextTask *task = makeJob(m_source);
        // Each stage sets a condition that is true once the job is known to be inside that stage.
        // The hook waits up to 30 s for it before cancelling.
        std::function<bool()> reached;
        if (stage == "ffmpeg") {
            // Stands in for a long extraction; exec lets the terminate reach the sleeper.
            tvxtest::writeScript(
                bin + "/ffmpeg",
                QStringLiteral(
                    "echo $$ > \"%1/pid\"\n/usr/bin/touch \"%1/started\"\nexec /usr/bin/sleep 60\n")
                    .arg(bin));
            qputenv("PATH", bin.toLocal8Bit());
            // The started file shows the script has run. It wrote its pid first, and that pid is
            // looked up in /proc after the cancel.
            reached = [bin] { return QFileInfo::exists(bin + "/started"); };
        } else if (stage == "creation") {
            m_cloud->holdCreation = true;
            // The fake cloud holds creation open, and creationWaiting becomes true once the job is
            // blocked in that call.
            reached = [this] { return m_cloud->creationWaiting.load(); };
        } else if (stage == "polling") {
            m_cloud->states = {v2ttest::stateAnswer(20000, "busy")};
            // Two state queries prove the polling loop has begun and gone round at least once.
            reached = [this] { return m_cloud->stateCount.load() >= 2; };
        } else if (stage == "address") {
            m_cloud->holdDownQuery = true;
            reached = [this] { return m_cloud->downQueryWaiting.load(); };
        } else if (stage == "download") {
            // This route never finishes its body, so a first hit shows the download has begun and
            // is still in progress when the cancel lands.
            m_server->setRoute("/result/T1.txt", ResultServer::Route{200, {}, true, true, {}});
            reached = [this] { return m_server->hits("/result/T1.txt") > 0; };
        }

        QueueRun run;
        if (stage == "before start") {
            // A cancel before submission takes effect at once. A later start must not bring the
            // job back.
            task->cancel();
            QCOMPARE(task->status(), int(BackgroundTask::Cancelled));
            task->start(); // the queue skips it; a direct start must not undo the cancel either
            QCOMPARE(task->status(), int(BackgroundTask::Cancelled));
        } else {
            run = runThroughQueue(task, [&] {
                QVERIFY(tvxtest::waitUntil(reached, 30000));
                task->cancel();
                QCOMPARE(task->status(), int(BackgroundTask::Cancelled));
                m_cloud->holdDownQuery = false; // the query answers success after the cancel
            });
            QVERIFY(run.finished);
        }
        qputenv("PATH", savedPath);
        QCOMPARE(task->status(), int(BackgroundTask::Cancelled));
        QCOMPARE(task->message(), msg("task_cancelled"));
        QVERIFY(task->errorCode().isEmpty());
        // In the before-start row run.progress stays empty, and an empty list passes
        // nonDecreasing.
        QVERIFY(nonDecreasing(run.progress));
        checkEndedClean(*task);
        QCOMPARE(entriesIn(m_out), QStringList());
        if (stage == "before start")
            QCOMPARE(m_cloud->createCount.load(), 0);
        if (stage == "ffmpeg") {
            // The stopped program is gone, not left running on its own.
            QFile pidFile(bin + "/pid");
            QVERIFY(pidFile.open(QIODevice::ReadOnly));
            const QByteArray pid = pidFile.readAll().trimmed();
            QVERIFY(!pid.isEmpty());
            QVERIFY2(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)), pid.constData());
            QCOMPARE(m_cloud->createCount.load(), 0);
        }
        if (stage == "creation") {
            // The creation was never waited for: it was still held when the job ended.
            QVERIFY(!m_cloud->createFinished.load());
            // No state query followed the cancelled creation, so the job did not go on to poll
            // after the cancel.
            QVERIFY(m_cloud->stateCount.load() == 0);
        }
    }

    // A cancelled job put back to Pending runs again to its end: the reset clears the cancel.
    void resetAfterCancelRunsAgain()
    {
        VideoToTextTask *task = makeJob(m_source);
        task->cancel();
        // Reset is called with an empty string, and must return true for a cancelled job.
        QVERIFY(task->resetToPending(QString()));
        const QueueRun run = runThroughQueue(task);
        QVERIFY(run.finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
    }

    // Options changed on the GUI thread while the job runs do not reach the run in progress.
    void optionsAreTakenAtStart()
    {
        // Creation is held so the options are known to change while the job is mid-run. The hook
        // releases it only after applyPreset has run.
        m_cloud->holdCreation = true;
        VideoToTextTask *task = makeJob(m_source, QStringLiteral("TXT"));
        const QString otherOut = tvxtest::freshScratchDir(QStringLiteral("other-out"));
        const QueueRun run = runThroughQueue(task, [&] {
            QVERIFY(tvxtest::waitUntil([this] { return m_cloud->creationWaiting.load(); }, 30000));
            VideoToTextParams changed = task->params();
            changed.outputDirectory = otherOut;
            changed.outputFormat = QStringLiteral("SRT");
            changed.recognitionLanguage = QStringLiteral("English");
            task->applyPreset(changed);
            m_cloud->holdCreation = false;
        });
        QVERIFY(run.finished);
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        // The run kept its starting options. The result is a .txt in m_out, nothing goes to
        // otherOut, and the state queries use ifShowTxt 2, the TXT value seen in completes.
        QCOMPARE(entriesIn(m_out), QStringList{"small_320x240.txt"});
        QCOMPARE(entriesIn(otherOut), QStringList());
        QCOMPARE(m_cloud->lastState().ifShowTxt, 2);
        // The row shows what the run made, not options it never used.
        QCOMPARE(task->targetFormat(), QStringLiteral("TXT"));
    }

    // The job blocks its pool thread for its whole run and waits for the creation on another:
    // the places of the lane the queue's jobs run in must not starve it, however few.
    void smallPools_data()
    {
        // Two jobs share a lane of one or two places. The second uses the fixture with a non-ASCII
        // name and SRT format, so both runs write different files.
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("two threads") << 2;
    }
    void smallPools()
    {
        QFETCH(int, threads);
        pooljob::InteractiveLimits few = m_laneLimits;
        // The lane gets exactly as many places as the row's threads.
        few.places = threads;
        // Only the waiting job's own rule lends its place: the bounds never pass meanwhile.
        few.boundMs = few.boundWhileQueuedMs = 60 * 60 * 1000;
        // Both bounds are one hour, 3,600,000 ms, far longer than the 60 s wait below, so any
        // progress can only come from the waiting job lending its place.
        pooljob::setInteractiveLimits(few);
        VideoToTextTask *first = makeJob(m_source);
        VideoToTextTask *second = makeJob(tvxtest::fixtures::unicodeNamedMp4(), QStringLiteral("SRT"));
        TaskManager manager;
        QSignalSpy finished(manager.scheduler(), &TaskScheduler::taskFinished);
        manager.submitTask(first);
        manager.submitTask(second);
        QVERIFY(tvxtest::waitUntil([&] { return finished.count() == 2; }, 60000));
        QCOMPARE(first->status(), int(BackgroundTask::Completed));
        QCOMPARE(second->status(), int(BackgroundTask::Completed));
        // After both jobs finish, the lane still reports the reduced number of places set for this
        // row.
        QCOMPARE(pooljob::interactiveLimits().places, threads);
        // One result per job: small_320x240.txt and the .srt named after the second fixture.
        QCOMPARE(entriesIn(m_out).size(), 2);
    }
};

// A QCoreApplication-based main with no GUI, running every private slot of V2tJobTest in order
// with init and cleanup around each.
QTEST_GUILESS_MAIN(V2tJobTest)
#include "tst_v2t_job.moc"
