// Media prober against fake ffprobe scripts that print canned output and count their runs.
#include "TestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "ffmpeg/ProbeParsing.h"
#include "ffmpeg/TimingProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// Fake ffprobe: the JSON run prints "json" and "stderr" from its folder and exits with "exit";
// the packet scans print "csv_v" / "csv_a". Every run appends a line to "runs".
const char *kFakeProbe = R"SH(PATH=/usr/bin:/bin
D="$(dirname "$0")"
echo "$*" >> "$D/runs"
case "$*" in
  *"-select_streams v:0"*) cat "$D/csv_v" 2>/dev/null; exit 0 ;;
  *"-select_streams a:0"*) cat "$D/csv_a" 2>/dev/null; exit 0 ;;
esac
if [ -f "$D/stall" ]; then echo $$ > "$D/pid"; exec sleep 30; fi
cat "$D/json" 2>/dev/null
cat "$D/stderr" >&2 2>/dev/null
exit "$(cat "$D/exit" 2>/dev/null || echo 0)")SH";

// Builds a folder holding the fake ffprobe script and the control files it reads, plus a dummy
// media file; the name given puts each test's files in their own place, so run counts do not carry
// over between tests.
struct FakeProbe
{
    // Folder with the script and its control files (json, stderr, exit, csv_v, csv_a, stall, runs,
    // pid); it is also what FFmpegEnvironment is built with below.
    QString root;
    // The script never reads this file, so only its existence matters, plus its modification time
    // in cacheFollowsFileVersion.
    QString media;

    explicit FakeProbe(const QString &name)
    {
        // Drops the last path component: if scratchPath returned ".../canned/root/x", root becomes
        // ".../canned/root".
        root = tvxtest::scratchPath(name + QStringLiteral("/root/x")).section(QLatin1Char('/'), 0, -2);
        tvxtest::writeScript(root + QStringLiteral("/ffprobe"), QString::fromLatin1(kFakeProbe));
        media =
            tvxtest::writeFile(tvxtest::scratchPath(name + QStringLiteral("/media.mp4")), "not really media");
    }
    // Writes one control file that the script reads on its next run; empty content still leaves
    // the file present.
    void set(const QString &file, const QByteArray &content) const
    {
        tvxtest::writeFile(root + QLatin1Char('/') + file, content);
    }
    // The script appends "$*" plus a newline on each run, so the newline count is the number of
    // runs; a missing file means no run yet and gives 0.
    int runs() const
    {
        QFile f(root + QStringLiteral("/runs"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().count('\n');
    }
};

// The stalled script writes its own pid and then execs sleep, so that pid is the sleep process;
// kill with signal 0 only checks whether it exists. True only when the check fails with ESRCH; a
// missing file or unreadable pid (toInt gives 0) yields false.
bool processGone(const QString &pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = f.readAll().trimmed().toInt();
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

class FFprobeFakeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    // Each row sets the five control files and the expected result. In the runs column, 1 is the
    // JSON run alone, 2 adds the video packet scan and 3 adds the audio scan, because the script
    // logs every call.
    void canned_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("csvVideo");
        QTest::addColumn<QByteArray>("csvAudio");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("stderrText");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("runs");

        // With no video stream, width and height stay -1.
        QTest::newRow("string duration rounds up")
            << QByteArray(R"({"format":{"duration":"12.3"}})") << QByteArray() << QByteArray() << 0
            << QByteArray() << qint64(13) << -1 << -1 << true << QString() << 1;
        QTest::newRow("number duration")
            << QByteArray(R"({"format":{"duration":4}})") << QByteArray() << QByteArray() << 0 << QByteArray()
            << qint64(4) << -1 << -1 << true << QString() << 1;
        // 61 is 60.2 rounded up; reading the third stream's 99 would have given 100, and the size
        // comes from the first video stream.
        QTest::newRow("audio before video, later video not read")
            << QByteArray(R"({"streams":[{"codec_type":"audio","duration":"60.2"},
                 {"codec_type":"video","width":1920,"height":1080,"duration":"58.0"},
                 {"codec_type":"video","width":640,"height":480,"duration":"99"}]})")
            << QByteArray() << QByteArray() << 0 << QByteArray() << qint64(61) << 1920 << 1080 << true
            << QString() << 1;
        // A first video stream with width 0 is passed over, so the size comes from the second one.
        QTest::newRow("width 0 skipped") << QByteArray(R"({"format":{"duration":"2"},"streams":[
                 {"codec_type":"video","width":0,"height":1080},
                 {"codec_type":"video","width":1280,"height":720}]})")
                                         << QByteArray() << QByteArray() << 0 << QByteArray() << qint64(2)
                                         << 1280 << 720 << true << QString() << 1;
        // A format duration of 0 and a stream duration of N/A leave no length, so one video packet
        // scan runs. Its lines are 1.0, 7.000001, 3.5, a blank and 2 (the first ends in CR LF);
        // the maximum 7.000001 rounds up to 8.
        QTest::newRow("packet scan maximum")
            << QByteArray(
                   R"({"format":{"duration":"0"},"streams":[{"codec_type":"video","duration":"N/A"}]})")
            << QByteArray("1.0\r\n7.000001\n3.5\n\n2") << QByteArray() << 0 << QByteArray() << qint64(8) << -1
            << -1 << true << QString() << 2;
        // The video scan prints nothing, so the audio scan follows (3 runs); its maximum 4.1
        // rounds up to 5.
        QTest::newRow("audio packet scan after empty video scan")
            << QByteArray(R"({"format":{}})") << QByteArray() << QByteArray("2.5\n4.1") << 0 << QByteArray()
            << qint64(5) << -1 << -1 << true << QString() << 3;
        // Neither scan yields a number, so the duration stays 0, yet the result still counts as
        // valid.
        QTest::newRow("packet lines not numbers")
            << QByteArray(R"({})") << QByteArray("abc\nN/A\n") << QByteArray("x") << 0 << QByteArray()
            << qint64(0) << -1 << -1 << true << QString() << 3;
        // After unparsable JSON no packet scan runs (1 run), so the "9" in csv_v is never read.
        QTest::newRow("not json") << QByteArray("garbage") << QByteArray("9") << QByteArray() << 0
                                  << QByteArray() << qint64(0) << -1 << -1 << false
                                  << QStringLiteral("Failed to parse ffprobe output") << 1;
        // The exit code is 1, yet both scans still run because "{}" has no length; the error text
        // is stderr with its surrounding whitespace trimmed.
        QTest::newRow("non-zero exit with stderr")
            << QByteArray("{}") << QByteArray() << QByteArray() << 1 << QByteArray("  moov atom not found\n")
            << qint64(0) << -1 << -1 << false << QStringLiteral("moov atom not found") << 3;
        // The duration of 5 is still reported next to the failure; no scan runs because the JSON
        // had a length.
        QTest::newRow("non-zero exit without stderr")
            << QByteArray(R"({"format":{"duration":"5"}})") << QByteArray() << QByteArray() << 2
            << QByteArray() << qint64(5) << -1 << -1 << false << QStringLiteral("ffprobe exited with code 2")
            << 1;
    }

    void canned()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, csvVideo);
        QFETCH(QByteArray, csvAudio);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, stderrText);
        // The data tag, with spaces turned into underscores, gives each row its own folder and so
        // a run count that starts at 0.
        FakeProbe fake(
            QStringLiteral("canned-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
        fake.set(QStringLiteral("json"), json);
        fake.set(QStringLiteral("csv_v"), csvVideo);
        fake.set(QStringLiteral("csv_a"), csvAudio);
        fake.set(QStringLiteral("exit"), QByteArray::number(exitCode));
        fake.set(QStringLiteral("stderr"), stderrText);
        FFmpegEnvironment env(fake.root);
        FFprobeService prober(&env);
        const FFprobeService::MediaInfo info = prober.probeMedia(fake.media);
        QCOMPARE(info.filePath, fake.media);
        QTEST(info.durationSeconds, "duration");
        QTEST(info.width, "width");
        QTEST(info.height, "height");
        QTEST(info.valid, "valid");
        QTEST(info.errorText, "error");
        QVERIFY(!info.transient); // a finished ffprobe's verdict is about the file
        // Checked after the first probe, so the count covers only that probe's runs.
        QTEST(fake.runs(), "runs");
        // Every outcome of a finished ffprobe is cached: asking again runs nothing.
        const FFprobeService::MediaInfo again = prober.probeMedia(fake.media);
        QCOMPARE(again.durationSeconds, info.durationSeconds);
        QCOMPARE(again.valid, info.valid);
        // Same count as before: the second answer came from the cache, whatever the first outcome
        // was.
        QTEST(fake.runs(), "runs");
    }

    // ffprobe's output arrives in arbitrary pieces; a number split between two reads still counts.
    void packetLinesAcrossReads_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<double>("maximum");
        // Split across the two reads, the number is 7.000001; read per chunk, it would have been
        // 7.0 and 1.
        QTest::newRow("split number") << QStringList{"1.5\n7.0", "00001\n3"} << 7.000001;
        // The CR at the end of the first chunk and the LF that begins the second form one line
        // break.
        QTest::newRow("CR LF and blank lines") << QStringList{"2\r\n\r\n9.25\r", "\n4\n"} << 9.25;
        QTest::newRow("last line without break") << QStringList{"1\n", "12.5"} << 12.5;
        // inf and nan are not taken as numbers, otherwise inf would be the maximum; -3 does not
        // raise the maximum above 0.
        QTest::newRow("not numbers") << QStringList{"N/A\n", "inf\nnan\n-3\n"} << 0.0;
    }
    // finish() must come after the last feed: it is what counts a final line that has no line
    // break, as in "12.5" above.
    void packetLinesAcrossReads()
    {
        QFETCH(QStringList, chunks);
        ffmpeg::PacketPtsScanner scanner;
        for (const QString &chunk : chunks)
            scanner.feed(chunk);
        scanner.finish();
        QTEST(scanner.maximum(), "maximum");
    }

    // A cache entry is shared by every spelling of the same file and is dropped once the file's
    // modification time changes.
    void cacheFollowsFileVersion()
    {
        FakeProbe fake(QStringLiteral("cache"));
        fake.set(QStringLiteral("json"), R"({"format":{"duration":"3"}})");
        FFmpegEnvironment env(fake.root);
        FFprobeService prober(&env);
        QVERIFY(prober.probeMedia(fake.media).valid);
        // A relative spelling of the same file shares the entry.
        const QString relative = QDir::current().relativeFilePath(fake.media);
        QVERIFY(QFileInfo(relative).isRelative());
        QCOMPARE(prober.probeMedia(relative).durationSeconds, qint64(3));
        // The relative spelling produced no new run.
        QCOMPARE(fake.runs(), 1);
        QFile file(fake.media);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moving the modification time back an hour changes the file's version, so the next probe
        // runs ffprobe again (run 2) even though the path is unchanged.
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(prober.probeMedia(fake.media).durationSeconds, qint64(3));
        QCOMPARE(fake.runs(), 2);
    }

    void earlyFailuresAreNotCached()
    {
        // Same component-dropping as in FakeProbe, but no script is written here yet.
        const QString emptyRoot = tvxtest::scratchPath(QStringLiteral("noprobe/root/x")).section('/', 0, -2);
        const QString media = tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("noprobe/a.mp4")), "x");
        const QByteArray oldPath = qgetenv("PATH");
        // PATH points at a folder without ffprobe, so a system ffprobe cannot stand in for the
        // missing script.
        qputenv("PATH", tvxtest::scratchPath(QStringLiteral("empty-bin")).toLocal8Bit());
        FFmpegEnvironment env(emptyRoot);
        FFprobeService prober(&env);
        FFprobeService::MediaInfo info = prober.probeMedia(media);
        QVERIFY(!info.valid);
        QCOMPARE(info.errorText, QStringLiteral("ffprobe unavailable"));
        // A service with no environment at all gives the same error text.
        FFprobeService noEnvironment(nullptr);
        QCOMPARE(noEnvironment.probeMedia(media).errorText, QStringLiteral("ffprobe unavailable"));

        // ffprobe appears at run time: the earlier failure was not remembered.
        tvxtest::writeScript(emptyRoot + QStringLiteral("/ffprobe"), QString::fromLatin1(kFakeProbe));
        tvxtest::writeFile(emptyRoot + QStringLiteral("/json"), R"({"format":{"duration":"1.5"}})");
        // Same service object: this result shows the earlier failure was not cached. 1.5 rounds up
        // to 2.
        info = prober.probeMedia(media);
        QVERIFY(info.valid);
        QCOMPARE(info.durationSeconds, qint64(2));

        // A path that does not exist fails before ffprobe is run.
        info = prober.probeMedia(media + QStringLiteral(".missing"));
        QCOMPARE(info.errorText, QStringLiteral("Source file does not exist"));
        // Restores PATH so that later tests find tools as before.
        qputenv("PATH", oldPath);
    }

    // The one real time-out of the prober: the stalled ffprobe is killed and nothing is cached.
    void timeoutKillsAndIsNotCached()
    {
        // A 1000 ms probe limit cuts the stalled script's 30 s sleep short, so the test stays
        // fast.
        ffmpeg::TimingProfile timing;
        timing.probeMs = 1000;
        ffmpeg::setTimingProfile(timing);
        FakeProbe fake(QStringLiteral("timeout"));
        // With "stall" present, the script records its pid and sleeps instead of printing the
        // JSON.
        fake.set(QStringLiteral("stall"), "1");
        fake.set(QStringLiteral("json"), R"({"format":{"duration":"9"}})");
        FFmpegEnvironment env(fake.root);
        FFprobeService prober(&env);
        FFprobeService::MediaInfo info = prober.probeMedia(fake.media);
        QVERIFY(!info.valid);
        QCOMPARE(info.errorText, QStringLiteral("Timed out while reading media info"));
        QVERIFY(info.transient);
        // The time-out killed the sleeping process rather than leaving it running.
        QVERIFY(processGone(fake.root + QStringLiteral("/pid")));
        QFile::remove(fake.root + QStringLiteral("/stall"));
        // After "stall" is removed, this probe runs ffprobe again and succeeds, so the time-out
        // was not cached.
        info = prober.probeMedia(fake.media);
        QVERIFY(info.valid);
        QVERIFY(!info.transient);
        QCOMPARE(info.durationSeconds, qint64(9));
        ffmpeg::setTimingProfile(ffmpeg::TimingProfile());
    }

    void startFailureIsNotCached()
    {
        FakeProbe fake(QStringLiteral("nostart"));
        fake.set(QStringLiteral("json"), R"({"format":{"duration":"7"}})");
        // Found, but its exec fails: the interpreter it names is not there.
        const QString program = fake.root + QStringLiteral("/ffprobe");
        // First creates the file as a script, then replaces its content with only a first line
        // naming an interpreter that does not exist.
        tvxtest::writeScript(program, QString());
        tvxtest::writeFile(program, "#!/no/such/interpreter\n");
        FFmpegEnvironment env(fake.root);
        FFprobeService prober(&env);
        const FFprobeService::MediaInfo failed = prober.probeMedia(fake.media);
        // A failed start is reported with the time-out text and marked transient.
        QCOMPARE(failed.errorText, QStringLiteral("Timed out while reading media info"));
        QVERIFY(failed.transient);
        // Once the working script is back, the same service runs it and gets 7, so the failed
        // start was not cached.
        tvxtest::writeScript(program, QString::fromLatin1(kFakeProbe));
        QCOMPARE(prober.probeMedia(fake.media).durationSeconds, qint64(7));
    }

    // Destroying the prober (program exit) kills a probe in progress instead of waiting it out. A
    // standalone probe outlives the service and its environment: killed the same way, and any
    // later call ends at once without a run.
    void destructionKillsRunningProbe_data()
    {
        QTest::addColumn<bool>("standalone");
        QTest::newRow("the service's own call") << false;
        QTest::newRow("a standalone probe") << true;
    }
    void destructionKillsRunningProbe()
    {
        QFETCH(bool, standalone);
        FakeProbe fake(QStringLiteral("destroy-%1").arg(standalone));
        fake.set(QStringLiteral("stall"), "1");
        // Held in unique_ptr so both can be destroyed at a chosen moment while the call on the
        // other thread is still blocked.
        auto env = std::make_unique<FFmpegEnvironment>(fake.root);
        auto prober = std::make_unique<FFprobeService>(env.get());
        FFprobeService *const service = prober.get();
        // Taken before destruction; in the standalone row it is the only thing still used after
        // the service is gone.
        const FFprobeService::Probe probe = prober->standaloneProbe();
        FFprobeService::MediaInfo info;
        // The probe blocks on the stalled script, so it runs on its own thread; info is captured
        // by reference and read only after join.
        std::thread caller(
            [&] { info = standalone ? probe(fake.media, nullptr) : service->probeMedia(fake.media); });
        // The pid file shows that the stalled script has started, so destruction below happens
        // during a probe; 10000 is the wait limit passed to waitUntil.
        QVERIFY(
            tvxtest::waitUntil([&] { return QFileInfo::exists(fake.root + QStringLiteral("/pid")); }, 10000));
        // Service first, then its environment, while the call is still in progress; the call must
        // then end with "Probe cancelled".
        prober.reset();
        env.reset();
        caller.join();
        QVERIFY(!info.valid);
        QCOMPARE(info.errorText, QStringLiteral("Probe cancelled"));
        QVERIFY(processGone(fake.root + QStringLiteral("/pid")));
        // A standalone probe used after the service is gone must return a transient result without
        // starting the script, which the unchanged run count shows.
        if (standalone) {
            const int runs = fake.runs();
            info = probe(fake.media, nullptr);
            QVERIFY(info.transient);
            QCOMPARE(fake.runs(), runs);
        }
    }

    // The displayed size of the first video stream: the sample aspect widens or heightens it, a
    // quarter turn in the display matrix or the older "rotate" tag swaps its sides.
    void displayedSizeFromJson_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QSize>("coded");
        QTest::addColumn<QSize>("displayed");
        QTest::addColumn<qint64>("bitRate");
        QTest::newRow("square, no turn")
            << QByteArray(R"("width":320,"height":240,"sample_aspect_ratio":"1:1")") << QSize(320, 240)
            << QSize(320, 240) << qint64(0);
        // The bit rate given as the string "1500000" is read as a number; rotation -90 swaps the
        // sides.
        QTest::newRow("phone: display matrix -90")
            << QByteArray(
                   R"("width":640,"height":360,"bit_rate":"1500000","side_data_list":[{"rotation":-90}])")
            << QSize(640, 360) << QSize(360, 640) << qint64(1500000);
        // 270 is the same quarter turn as -90.
        QTest::newRow("display matrix 270")
            << QByteArray(R"("width":640,"height":360,"side_data_list":[{"rotation":270}])")
            << QSize(640, 360) << QSize(360, 640) << qint64(0);
        QTest::newRow("upside down keeps its sides")
            << QByteArray(R"("width":640,"height":360,"side_data_list":[{"rotation":180}])")
            << QSize(640, 360) << QSize(640, 360) << qint64(0);
        QTest::newRow("older rotate tag") << QByteArray(R"("width":640,"height":360,"tags":{"rotate":"90"})")
                                          << QSize(640, 360) << QSize(360, 640) << qint64(0);
        // 720 × 64/45 = 1024, so the width grows and the height stays 576.
        QTest::newRow("PAL 16:9") << QByteArray(R"("width":720,"height":576,"sample_aspect_ratio":"64:45")")
                                  << QSize(720, 576) << QSize(1024, 576) << qint64(0);
        // An aspect below 1 grows the height instead: 480 × 9/8 = 540.
        QTest::newRow("NTSC 4:3 grows in height")
            << QByteArray(R"("width":720,"height":480,"sample_aspect_ratio":"8:9")") << QSize(720, 480)
            << QSize(720, 540) << qint64(0);
        // The aspect gives 1024×576 first, and the quarter turn then swaps it to 576×1024.
        QTest::newRow("anamorphic and sideways")
            << QByteArray(
                   R"("width":720,"height":576,"sample_aspect_ratio":"64:45","side_data_list":[{"rotation":-90}])")
            << QSize(720, 576) << QSize(576, 1024) << qint64(0);
        // Out-of-range values are dropped: the bit rate becomes 0 and the rotation counts as none.
        QTest::newRow("absurd numbers read as none")
            << QByteArray(
                   R"("width":640,"height":360,"bit_rate":1e300,"side_data_list":[{"rotation":-1e300}])")
            << QSize(640, 360) << QSize(640, 360) << qint64(0);
        QTest::newRow("unknown aspect 0:1 is square")
            << QByteArray(R"("width":720,"height":576,"sample_aspect_ratio":"0:1")") << QSize(720, 576)
            << QSize(720, 576) << qint64(0);
    }
    void displayedSizeFromJson()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QSize, coded);
        QFETCH(QSize, displayed);
        QFETCH(qint64, bitRate);
        // Wraps the row's fields into a video stream at index 0, then adds an audio stream with a
        // string bit rate and a format duration, so the parser sees a complete output.
        const QByteArray json =
            R"({"streams":[{"index":0,"codec_type":"video",)" + stream +
            R"(},{"index":1,"codec_type":"audio","bit_rate":"48000"}],"format":{"duration":"2.0"}})";
        const ffmpeg::ProbeSummary summary = ffmpeg::parseProbeJson(json);
        QVERIFY(summary.parsed);
        QCOMPARE(QSize(summary.width, summary.height), coded);
        QCOMPARE(QSize(summary.displayWidth, summary.displayHeight), displayed);
        QCOMPARE(summary.streams.size(), 2);
        QCOMPARE(summary.streams.at(0).bitRate, bitRate);
        QCOMPARE(summary.streams.at(1).bitRate, qint64(48000));
    }

    // Each stream's stated length: its own duration, else Matroska's DURATION tag.
    void streamDurationsFromJson_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<double>("duration");
        QTest::newRow("duration") << QByteArray(R"("duration":"20.023000")") << 20.023;
        // 1 h + 2 min + 3.5 s = 3600 + 120 + 3.5 = 3723.5.
        QTest::newRow("Matroska tag") << QByteArray(R"("tags":{"DURATION":"01:02:03.500000000"})") << 3723.5;
        // The stream's own duration is used before the tag: 4.0 rather than 9.
        QTest::newRow("duration before the tag")
            << QByteArray(R"("duration":"4.0","tags":{"DURATION":"00:00:09.000000000"})") << 4.0;
        QTest::newRow("none") << QByteArray(R"("duration":"N/A")") << 0.0;
        QTest::newRow("tag not a time") << QByteArray(R"("tags":{"DURATION":"soon"})") << 0.0;
    }
    void streamDurationsFromJson()
    {
        QFETCH(QByteArray, fields);
        QFETCH(double, duration);
        const ffmpeg::ProbeSummary summary =
            ffmpeg::parseProbeJson(R"({"streams":[{"index":0,"codec_type":"audio",)" + fields + "}]}");
        QCOMPARE(summary.streams.size(), 1);
        QCOMPARE(summary.streams.at(0).duration, duration);
    }

    // warmup() runs ffprobe once with only "-version"; the service is destroyed at the end of the
    // inner block before the run log is read.
    void warmupRunsVersion()
    {
        FakeProbe fake(QStringLiteral("warmup"));
        FFmpegEnvironment env(fake.root);
        {
            FFprobeService prober(&env);
            prober.warmup();
            // Polled rather than checked at once, so the test does not depend on warmup's run
            // having finished when warmup returns.
            QVERIFY(tvxtest::waitUntil([&] { return fake.runs() == 1; }));
        }
        QFile runs(fake.root + QStringLiteral("/runs"));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        // The log holds exactly one line, so the only call was with "-version" and nothing else.
        QCOMPARE(runs.readAll().trimmed(), QByteArray("-version"));
    }
};

QTEST_GUILESS_MAIN(FFprobeFakeTest)
#include "tst_ffprobe_fake.moc"
