// The engine under real libmpv on generated clips: states, ends of file, failures, tracks, subtitles, media
// info.
#include "EngineTestSupport.h"
#include "OwnObjects.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"
#include "player/MpvEngine.h"
#include "player/mpv/MpvCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace enginetest;

namespace {

// Every message logged while the suite runs, cleared by init before each test, so seekTargetText
// searches only the lines its own test produced.
QStringList g_log;
// The handler that was installed before captureLog, kept so that messages still reach it.
QtMessageHandler g_previousHandler = nullptr;

// Appends each message's text, then passes it unchanged to the earlier handler when there was one,
// so capturing does not swallow the usual test output.
void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    g_log.append(msg);
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}

} // namespace

// Each slot builds its own MpvEngine in its scope, so every test starts from a fresh engine;
// settings files and the log are reset in init before each one.
class TestEnginePlayback : public QObject
{
    Q_OBJECT

private slots:
    // Fails the whole suite at once when a generated clip is missing, since most tests play
    // smallMp4 or mkvTwoAudio.
    void initTestCase()
    {
        initSuite();
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
        QVERIFY(!tvxtest::fixtures::mkvTwoAudio().isEmpty());
        // Installed once for the suite; the returned handler is stored so captureLog can forward
        // to it.
        g_previousHandler = qInstallMessageHandler(captureLog);
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void init()
    {
        QVERIFY(enginetest::forgetPlayerSettings());
        // Cleared per test so a log line from an earlier test cannot satisfy seekTargetText.
        g_log.clear();
    }

    // Walks one engine through Idle, Active, AtEnd and back to Idle, checking the endOfFileReached
    // count at each step: one end per run to the end, none from a stop.
    void stateTransitions()
    {
        MpvEngine engine;
        QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        QSignalSpy ends(&engine, &MpvEngine::endOfFileReached);

        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        // The state is Active as soon as playFile returns, before loading finishes, with the
        // position still 0.0.
        QCOMPARE(stateOf(engine), QStringLiteral("Active"));
        QCOMPARE(engine.paused(), false);
        QCOMPARE(engine.position(), 0.0);
        QVERIFY(waitLoaded(engine));

        QVERIFY(engine.togglePause());
        QVERIFY(engine.paused());
        QCOMPARE(stateOf(engine), QStringLiteral("Active"));
        QVERIFY(engine.togglePause());
        QVERIFY(!engine.paused());

        // Seeking to 0.3 s before the duration reaches the end quickly; for a 5 s clip the seek
        // goes to 4.7 s.
        QVERIFY(engine.seekTo(engine.duration() - 0.3));
        QVERIFY(tvxtest::waitUntil([&] { return ends.count() == 1; }, 10000));
        QCOMPARE(stateOf(engine), QStringLiteral("AtEnd"));
        // At its end the file reports the full duration as its position.
        QCOMPARE(engine.position(), engine.duration());
        // Waiting 300 ms and counting again shows the end is reported once, not repeated while the
        // file stays at its end.
        QTest::qWait(300);
        QCOMPARE(ends.count(), 1);

        // A seek after the end makes the file active again, and its next end is reported.
        QVERIFY(engine.seekTo(engine.duration() - 1.0));
        // The seek lands 1.0 s before the end, so the state must leave AtEnd and read Active
        // again.
        QVERIFY(tvxtest::waitUntil([&] { return stateOf(engine) == QLatin1String("Active"); }, 5000));
        // mpv holds a kept-open file paused at its end; resume it.
        QVERIFY(tvxtest::waitUntil([&] { return engine.position() < engine.duration() - 0.7; }, 5000));
        // Toggles only when paused, since toggling a playing file would pause it instead.
        if (engine.paused())
            QVERIFY(engine.togglePause());
        QVERIFY(!engine.paused());
        QVERIFY(tvxtest::waitUntil([&] { return ends.count() == 2; }, 10000));

        // Play at the end restarts from the beginning.
        QVERIFY(engine.togglePause());
        QCOMPARE(stateOf(engine), QStringLiteral("Active"));
        // A position between 0 and 1.5 s shows playback began again from the start rather than
        // staying at the end.
        QVERIFY(tvxtest::waitUntil([&] { return engine.position() > 0 && engine.position() < 1.5; }, 5000));
        QVERIFY(!engine.paused());

        // Created just before the stop, so it counts only the mediaInfoChanged emitted by
        // stopping: exactly one.
        QSignalSpy info(&engine, &MpvEngine::mediaInfoChanged);
        QVERIFY(engine.stopPlayback());
        QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        QCOMPARE(info.count(), 1);
        QCOMPARE(engine.position(), 0.0);
        QCOMPARE(engine.duration(), 0.0);
        // After 200 ms the values are still zero, so no late event from the stopped file brings
        // back its position, duration or state.
        QTest::qWait(200);
        QCOMPARE(engine.position(), 0.0);
        QCOMPARE(engine.duration(), 0.0);
        QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        // The stop adds no end: the count stays at the two from the runs to the end.
        QCOMPARE(ends.count(), 2);
    }

    // Four rows cross two cases: the second file is the same or another one, and the first either
    // runs to its end or is replaced 0.2 s before it.
    void exactlyOneEndPerPlay_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("firstRunsToEnd");
        QTest::newRow("replay same file after its end") << tvxtest::fixtures::smallMp4() << true;
        QTest::newRow("another file after the end") << tvxtest::fixtures::mkvTwoAudio() << true;
        QTest::newRow("same file replaced mid-play") << tvxtest::fixtures::smallMp4() << false;
        QTest::newRow("another file replaced mid-play") << tvxtest::fixtures::mkvTwoAudio() << false;
    }

    void exactlyOneEndPerPlay()
    {
        QFETCH(QString, second);
        QFETCH(bool, firstRunsToEnd);
        MpvEngine engine;
        QSignalSpy ends(&engine, &MpvEngine::endOfFileReached);
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
        // When the first file runs to its end one end is awaited; otherwise it is replaced after
        // only 50 ms, 0.2 s before its end, so its end may still be due when the second file
        // starts.
        if (firstRunsToEnd) {
            QVERIFY(engine.seekTo(engine.duration() - 0.3));
            QVERIFY(tvxtest::waitUntil([&] { return ends.count() == 1; }, 10000));
        } else {
            QVERIFY(engine.seekTo(engine.duration() - 0.2));
            QTest::qWait(50);
        }
        // Holds whatever ends the first file produced, 1 after a run to the end, so the checks
        // below count only what follows the switch.
        const int endsBefore = ends.count();

        QVERIFY(engine.playFile(QUrl::fromLocalFile(second)));
        // The new file plays from its start: no end of the old file is reported for it.
        QVERIFY(tvxtest::waitUntil([&] { return engine.position() > 0.3; }, 10000));
        QCOMPARE(stateOf(engine), QStringLiteral("Active"));
        QVERIFY(ends.count() <= 1);
        const int endsAfterStart = ends.count();
        // Replacing a file, even one about to end, adds no end while the new file starts.
        QCOMPARE(endsAfterStart, endsBefore);

        QVERIFY(engine.seekTo(engine.duration() - 0.3));
        // The second file's own end is counted once, and 300 ms later still once.
        QVERIFY(tvxtest::waitUntil([&] { return ends.count() == endsAfterStart + 1; }, 10000));
        QTest::qWait(300);
        QCOMPARE(ends.count(), endsAfterStart + 1);
    }

    // Three kinds of unplayable input: unreadable content, an empty file and a path that does not
    // exist.
    void failedLoadLeavesEngineIdle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("random bytes") << tvxtest::fixtures::garbageMp4();
        QTest::newRow("zero bytes") << tvxtest::fixtures::zeroByteFile();
        QTest::newRow("missing file") << tvxtest::scratchPath(QStringLiteral("missing/none.mp4"));
    }

    void failedLoadLeavesEngineIdle()
    {
        QFETCH(QString, path);
        MpvEngine engine;
        QSignalSpy failed(&engine, &MpvEngine::playbackFailed);
        QSignalSpy ends(&engine, &MpvEngine::endOfFileReached);
        // The return value is not checked here; the failure is awaited through playbackFailed
        // instead.
        engine.playFile(QUrl::fromLocalFile(path));
        QVERIFY(tvxtest::waitUntil([&] { return failed.count() == 1; }, 10000));
        // The signal's first argument is the local path exactly as given to playFile.
        QCOMPARE(failed.at(0).at(0).toString(), path);
        QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        QVERIFY(!engine.paused());
        QCOMPARE(engine.position(), 0.0);
        // A failed load reports no end of file and leaves the engine unpaused at 0.0.
        QCOMPARE(ends.count(), 0);

        // The engine recovers with the next good file.
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
    }

    // The garbage file is replaced at once by a good one; the old file's failure, arriving after
    // the switch, must neither stop the new file nor raise playbackFailed.
    void errorEndOfReplacedFileKeepsNewFilePlaying()
    {
        MpvEngine engine;
        QSignalSpy failed(&engine, &MpvEngine::playbackFailed);
        engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::garbageMp4()));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(tvxtest::waitUntil([&] { return engine.position() > 0.3; }, 10000));
        QCOMPARE(stateOf(engine), QStringLiteral("Active"));
        QCOMPARE(failed.count(), 0);
    }

    void playFileArguments()
    {
        MpvEngine engine;
        // An empty URL is refused, yet the call still initialises the engine, and the state stays
        // Idle.
        QVERIFY(!engine.playFile(QUrl()));
        QVERIFY(engine.initialized()); // lazily initialised even though nothing was sent
        QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        // A path with blanks and Chinese characters plays.
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::unicodeNamedMp4())));
        QVERIFY(waitLoaded(engine));
    }

    // Each row gives the seek kind, its target and the text the refusal must log: an absolute
    // target below zero is logged as 0.000 while a relative one keeps its sign, and seconds carry
    // three decimals.
    void seekTargetText_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("logged");
        QTest::newRow("absolute negative") << true << -5.0 << "seconds: 0.000";
        QTest::newRow("absolute fraction") << true << 12.5 << "seconds: 12.500";
        QTest::newRow("relative negative") << false << -5.0 << "seconds: -5.000";
    }

    void seekTargetText()
    {
        QFETCH(bool, absolute);
        QFETCH(double, seconds);
        QFETCH(QString, logged);
        MpvEngine engine; // nothing loaded: mpv refuses, and the refusal names the target
        QVERIFY(!(absolute ? engine.seekTo(seconds) : engine.seekRelative(seconds)));
        // Joins every captured line that contains "seek" so the check finds the refusal wherever
        // it was logged; on failure the joined text is printed.
        const QString line = g_log.filter(QStringLiteral("seek")).join(QLatin1Char('\n'));
        QVERIFY2(line.contains(logged), qPrintable(line));
    }

    void togglePauseOnFreshEngineFails()
    {
        MpvEngine engine;
        // A fresh engine has no file, so there is nothing to pause and togglePause reports false.
        QVERIFY(!engine.togglePause());
    }

    // Preferred speed 1.5 and current speed 2.0 are set before any file; starting a file resets
    // the speed to 1.0 unless always-apply is on, in which case the next file starts at 1.5.
    void startsAtOneUnlessPreferredSpeedApplies()
    {
        MpvEngine engine;
        QVERIFY(engine.setPreferredPlaybackSpeed(1.5));
        QVERIFY(engine.setPlaybackSpeed(2.0));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QCOMPARE(engine.playbackSpeed(), 1.0);
        QVERIFY(engine.setAlwaysApplyPreferredPlaybackSpeed(true));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QCOMPARE(engine.playbackSpeed(), 1.5);
        // QTRY_COMPARE because mpv's own speed property follows the engine's value only after a
        // delay.
        QTRY_COMPARE(engine.doubleProperty("speed", 0), 1.5);
    }

    void twoAudioTracksListedWithLabels()
    {
        MpvEngine engine;
        // With no file loaded, the audio track list is empty.
        QVERIFY(engine.availableAudioTracks().isEmpty());
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::mkvTwoAudio())));
        QVERIFY(waitLoaded(engine));
        const QVariantList tracks = engine.availableAudioTracks();
        QCOMPARE(tracks.size(), 2);
        const QString kind = i18n::t(QStringLiteral("player.track.audio"));
        // Ids follow mpv's numbering from 1; each title joins the translated track kind with the
        // language tag the clip carries, eng and chi.
        QCOMPARE(tracks.at(0).toMap().value("id").toInt(), 1);
        QCOMPARE(tracks.at(0).toMap().value("title").toString(),
                 i18n::t(QStringLiteral("player.track.with_lang"), {{"type", kind}, {"lang", "eng"}}));
        QCOMPARE(tracks.at(1).toMap().value("id").toInt(), 2);
        QCOMPARE(tracks.at(1).toMap().value("title").toString(),
                 i18n::t(QStringLiteral("player.track.with_lang"), {{"type", kind}, {"lang", "chi"}}));
        QCOMPARE(tracks.at(0).toMap().value("selected").toBool(), true);
        // Each entry carries exactly three keys: id, title and selected.
        QCOMPARE(tracks.at(0).toMap().keys().size(), 3);

        const QVariantMap info = engine.mediaInfo();
        QCOMPARE(info.value("width").toInt(), 320);
        QCOMPARE(info.value("resolution").toString(), QStringLiteral("320x240"));
        QCOMPARE(info.value("audioTracks").toList().size(), 2);
        QCOMPARE(info.value("hasAlbumArt").toBool(), false);
        // At least three tracks in all, the two audio tracks among them.
        QVERIFY(info.value("trackList").toList().size() >= 3);
        QCOMPARE(engine.currentMediaInfo().value("path").toString(), tvxtest::fixtures::mkvTwoAudio());
    }

    // A remembered audio track 2 is applied only when the file has one; smallMp4, with a single
    // track, keeps aid 1 so its sound is not lost.
    void rememberedTrackAppliesOnlyWhenPresent_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expectedAid");
        QTest::newRow("file with one audio track keeps sound") << tvxtest::fixtures::smallMp4() << "1";
        QTest::newRow("file with the track gets it") << tvxtest::fixtures::mkvTwoAudio() << "2";
    }

    void rememberedTrackAppliesOnlyWhenPresent()
    {
        QFETCH(QString, file);
        QFETCH(QString, expectedAid);
        {
            // The inner scope ends the QSettings so the value is written to player.ini before
            // rereadForTests reads that file back.
            QSettings s(app::appDataFilePath(QStringLiteral("player.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("audio/track_id"), 2);
        }
        app::settingswrites::rereadForTests(app::appDataFilePath(QStringLiteral("player.ini")));
        MpvEngine engine;
        // The engine takes the remembered id at construction, before any file is played.
        QCOMPARE(engine.audioTrackId(), 2);
        QVERIFY(engine.playFile(QUrl::fromLocalFile(file)));
        QVERIFY(waitLoaded(engine));
        QVERIFY(tvxtest::waitUntil([&] { return engine.stringProperty("aid") == expectedAid; }, 5000));
        // audioTrackId then follows what mpv chose, so for the one-track file it becomes 1.
        QCOMPARE(engine.audioTrackId(), expectedAid.toInt());
    }

    void externalSubtitleWithChineseName()
    {
        // Blanks and Chinese characters in both folder and file name check that the path reaches
        // mpv intact; the old copy is removed because QFile::copy does not overwrite.
        const QString srt = tvxtest::scratchPath(QStringLiteral("字幕 文件/电影.chs.srt"));
        QFile::remove(srt);
        QVERIFY(QFile::copy(tvxtest::fixtures::srtFile(), srt));
        MpvEngine engine;
        // An empty URL is refused outright.
        QVERIFY(!engine.addSubtitleFile(QUrl()));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
        QCOMPARE(chooseSubtitle(engine, QUrl::fromLocalFile(srt)), QStringLiteral("added"));
        const QVariantList subs = engine.availableSubtitleTracks();
        QCOMPARE(subs.size(), 1);
        // The track title is the file name without its folder.
        QCOMPARE(subs.at(0).toMap().value("title").toString(), QStringLiteral("电影.chs.srt"));
        QCOMPARE(engine.subtitleTrackId(), subs.at(0).toMap().value("id").toInt());
        QVERIFY(
            tvxtest::waitUntil([&] { return engine.stringProperty("sid") == QStringLiteral("1"); }, kHangMs));

        // A path that does not exist yields "failed" rather than "added".
        QCOMPARE(
            chooseSubtitle(engine, QUrl::fromLocalFile(tvxtest::scratchPath(QStringLiteral("none.srt")))),
            QStringLiteral("failed"));
    }

    // A secondary subtitle file leaves the primary as it is, also when it is chosen before the
    // poll has published the primary.
    void secondarySubtitleKeepsPrimary()
    {
        const QString primary = tvxtest::scratchPath(QStringLiteral("subs/primary.srt"));
        const QString secondary = tvxtest::scratchPath(QStringLiteral("subs/secondary.srt"));
        // Each copy is removed first, since QFile::copy does not overwrite, and its folder is made
        // so the copy can succeed.
        for (const QString &copy : {primary, secondary}) {
            QFile::remove(copy);
            QDir().mkpath(QFileInfo(copy).absolutePath());
            QVERIFY(QFile::copy(tvxtest::fixtures::srtFile(), copy));
        }
        MpvEngine engine;
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
        QCOMPARE(chooseSubtitle(engine, QUrl::fromLocalFile(primary)), QStringLiteral("added"));
        // The third argument true puts the file in the secondary slot.
        QCOMPARE(chooseSubtitle(engine, QUrl::fromLocalFile(secondary), true), QStringLiteral("added"));
        const QVariantList subs = engine.availableSubtitleTracks();
        QCOMPARE(subs.size(), 2);
        const int primaryId = subs.at(0).toMap().value("id").toInt();
        const int secondaryId = subs.at(1).toMap().value("id").toInt();
        QCOMPARE(subs.at(0).toMap().value("title").toString(), QStringLiteral("primary.srt"));
        // The engine's ids are checked at once, before waiting for mpv's sid and secondary-sid to
        // match them.
        QCOMPARE(engine.subtitleTrackId(), primaryId);
        QCOMPARE(engine.secondarySubtitleTrackId(), secondaryId);
        QVERIFY(tvxtest::waitUntil(
            [&] {
                return engine.stringProperty("sid") == QString::number(primaryId) &&
                       engine.stringProperty("secondary-sid") == QString::number(secondaryId);
            },
            kHangMs));
        QTest::qWait(100); // a few polls later it still holds
        QCOMPARE(engine.subtitleTrackId(), primaryId);
        QCOMPARE(engine.secondarySubtitleTrackId(), secondaryId);
    }

    // The page lists the tracks while a new file loads; those reads must never wait for mpv,
    // and the list follows the file once mpv announces it.
    void trackReadsDuringSwitchNeverWait()
    {
        MpvEngine engine;
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
        QCOMPARE(engine.availableAudioTracks().size(), 1);
        QSignalSpy info(&engine, &MpvEngine::mediaInfoChanged);
        // Taken after the first file is loaded, so only reads made during the switch are counted.
        const quint64 readsBefore = engine.core()->blockingReadCount();
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::mkvTwoAudio())));
        int audioTracks = 0;
        // Both lists are read over and over while the second file loads; the audio count moves
        // from 1 to 2 once mpv announces the new file.
        QVERIFY(tvxtest::waitUntil(
            [&] {
                audioTracks = engine.availableAudioTracks().size();
                engine.availableSubtitleTracks();
                return audioTracks == 2 && engine.position() > 0;
            },
            10000));
        // An unchanged count shows none of those reads blocked on mpv.
        QCOMPARE(engine.core()->blockingReadCount(), readsBefore);
        QVERIFY(info.count() > 0); // the page learns when to list again
    }

    void audioDevicesStartWithSystemDefault()
    {
        MpvEngine engine;
        // Before initialisation the device list is empty; afterwards its first entry is "auto"
        // under the translated system-default name.
        QVERIFY(engine.availableAudioOutputDevices().isEmpty());
        QVERIFY(engine.initialize());
        const QVariantList devices = engine.availableAudioOutputDevices();
        QVERIFY(!devices.isEmpty());
        QCOMPARE(devices.at(0).toMap().value("id").toString(), QStringLiteral("auto"));
        QCOMPARE(devices.at(0).toMap().value("name").toString(),
                 i18n::t(QStringLiteral("player.audio_device.system_default")));
    }

    // The names a desktop resolves to a claimed audio type (audio/ogg for .oga and .opus), which
    // the program opens when they are handed over, play as well as MP3 does; so does AIFF, which
    // the program claims no type of.
    void audioOnlyMediaInfo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens"); // given on the command line or by another start
        QTest::newRow("mp3") << tvxtest::fixtures::audioMp3() << true;
        // Each made file is a 3 s, 660 Hz sine at 48 kHz, encoded by ffmpeg with the named codec.
        const struct
        {
            const char *name;
            const char *codec;
        } made[] = {{"tone.oga", "libvorbis"}, {"tone.opus", "libopus"}, {"tone.aiff", "pcm_s16be"}};
        for (const auto &file : made) {
            const QString path = tvxtest::scratchPath(QStringLiteral("audio/") + QLatin1String(file.name));
            QDir().mkpath(QFileInfo(path).absolutePath());
            const tvxtest::ProcessResult r = tvxtest::runProcess(
                QStringLiteral("ffmpeg"),
                {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=660:sample_rate=48000:duration=3", "-c:a", QLatin1String(file.codec), path});
            // A failed ffmpeg run gives an empty path, which audioOnlyMediaInfo rejects; only the
            // AIFF row expects the file not to be opened.
            QTest::newRow(file.name) << (r.exitCode == 0 ? path : QString()) << !path.endsWith(".aiff");
        }
    }

    void audioOnlyMediaInfo()
    {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        QVERIFY(!path.isEmpty());
        // opens must equal whether the path is a supported playable path or has a claimed MIME
        // type.
        QCOMPARE(media::isSupportedPlayablePath(path) || media::hasClaimedMimeType(path), opens);
        MpvEngine engine;
        QVERIFY(engine.mediaInfo().isEmpty());
        QVERIFY(engine.playFile(QUrl::fromLocalFile(path)));
        QVERIFY(waitLoaded(engine));
        const QVariantMap info = engine.mediaInfo();
        // An audio-only file reports width 0 and an empty resolution, yet still names its audio
        // codec.
        QCOMPARE(info.value("width").toInt(), 0);
        QCOMPARE(info.value("resolution").toString(), QString());
        QCOMPARE(info.value("audioCodec").toString().isEmpty(), false);
    }

    // Files need only a playable extension, so each holds one byte "x"; the search must include
    // b.MKV two levels down despite its upper-case extension, and leave out notes.txt.
    void collectsPlayableFilesOfEveryLevel()
    {
        const QString root = tvxtest::scratchPath(QStringLiteral("collect"));
        QDir(root).removeRecursively();
        tvxtest::writeFile(root + "/a.mp4", "x");
        tvxtest::writeFile(root + "/notes.txt", "x");
        tvxtest::writeFile(root + "/sub/deeper/b.MKV", "x");
        tvxtest::writeFile(root + "/sub/c.mp3", "x");
        MpvEngine engine;
        QStringList found;
        for (const QVariant &v : engine.collectMediaFilesInFolder(QUrl::fromLocalFile(root)))
            found << v.toString();
        // Sorting both lists makes the comparison independent of the order in which folders are
        // walked.
        found.sort();
        QStringList expected{QUrl::fromLocalFile(root + "/a.mp4").toString(),
                             QUrl::fromLocalFile(root + "/sub/c.mp3").toString(),
                             QUrl::fromLocalFile(root + "/sub/deeper/b.MKV").toString()};
        expected.sort();
        QCOMPARE(found, expected);
        // A folder that does not exist yields an empty list.
        QVERIFY(engine.collectMediaFilesInFolder(QUrl::fromLocalFile(root + "/nothing")).isEmpty());
    }
};

// Runs the suite under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestEnginePlayback)
#include "tst_engineplayback.moc"
