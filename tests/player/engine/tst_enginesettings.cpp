// Player settings: normalisation of every setter, "player.ini" round trip and corrections, deferred saves.
#include "OwnObjects.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "player/MpvEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

// Each test runs against the one player.ini that every MpvEngine in the process loads from and
// saves to, so the tests depend on init() leaving no file and no pending write behind.
class TestEngineSettings : public QObject
{
    Q_OBJECT

private:
    // The single settings file shared by the engines, the helpers and the play-list panel's key in
    // everySettingRoundTrips; every test removes and rereads this same path.
    static QString iniPath() { return app::appDataFilePath(QStringLiteral("player.ini")); }
    // The engine's saves are written on the settings' writer thread: what the file holds is read
    // once the writer has ended what it was handed (the limit only catches a hang).
    static bool handedSavesEnded()
    {
        // Any outcome other than Waiting counts as ended, so a save that ended without reaching
        // the disk also returns true here; the callers then read the file as it stands.
        return PlayerSettings::finishBackgroundSaves(60000, false) !=
               app::DeferredFileWriter::Outcome::Waiting;
    }
    // Returns an invalid QVariant when the writer is still busy, so a comparison against it fails
    // instead of passing on a stale file.
    static QVariant fileValue(const QString &key)
    {
        if (!handedSavesEnded())
            return QVariant();
        // A fresh QSettings is opened only after the writer has ended, so it reads the bytes the
        // writer left rather than an older cached view.
        QSettings s(iniPath(), QSettings::IniFormat);
        return s.value(key);
    }

private slots:
    // The environment is set here, before any MpvEngine exists in the suite, so every engine
    // created later, with or without a handle, sees the same two variables.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        qputenv("TVX_MPV_AO", "null");
        qputenv("TVX_MPV_VO", "null");
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    // Each test is a start of its own: the process reads the file again.
    void init()
    {
        // Waiting first matters: a save handed over by the previous test could otherwise land
        // after the remove and bring the old file back.
        QVERIFY(handedSavesEnded());
        QFile::remove(iniPath());
        // After the file is deleted, the process is told to read it again, so a new engine starts
        // from defaults and not from values the last test left in memory.
        app::settingswrites::rereadForTests(iniPath());
    }

    // Each row gives a property name, a raw input and the value the engine must report afterwards.
    // Rotation wraps around 360 (-90 becomes 270, 450 becomes 90), and a value that is not a
    // multiple of 90, such as 45, becomes 0. Speeds are clamped to 0.5 through 2.0, the chrome
    // delay to 400 through 10000, and delays to plus or minus 10000. Volume is clamped to 0
    // through 100, and NaN becomes 0.
    void setterNormalisation_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("volume above range") << "volume" << QVariant(150.0) << QVariant(100.0);
        QTest::newRow("volume inside") << "volume" << QVariant(25.0) << QVariant(25.0);
        QTest::newRow("volume negative") << "volume" << QVariant(-3.0) << QVariant(0.0);
        QTest::newRow("volume NaN") << "volume" << QVariant(nan) << QVariant(0.0);
        QTest::newRow("rotation -90") << "videoRotation" << QVariant(-90) << QVariant(270);
        QTest::newRow("rotation 450") << "videoRotation" << QVariant(450) << QVariant(90);
        QTest::newRow("rotation 45") << "videoRotation" << QVariant(45) << QVariant(0);
        QTest::newRow("aspect FILL") << "aspectMode" << QVariant("FILL") << QVariant("fill");
        QTest::newRow("aspect unknown") << "aspectMode" << QVariant("2.35:1") << QVariant("default");
        // The hwdec match is case-sensitive: "AUTO" is refused and the default "auto-safe" stays,
        // while the aspect and channel rows fold upper case to lower.
        QTest::newRow("hwdec upper case refused") << "hwdecMode" << QVariant("AUTO") << QVariant("auto-safe");
        QTest::newRow("hwdec nvdec") << "hwdecMode" << QVariant("nvdec") << QVariant("nvdec");
        QTest::newRow("speed above") << "playbackSpeed" << QVariant(3.0) << QVariant(2.0);
        QTest::newRow("speed below") << "playbackSpeed" << QVariant(0.1) << QVariant(0.5);
        QTest::newRow("preferred speed below") << "preferredPlaybackSpeed" << QVariant(0.2) << QVariant(0.5);
        QTest::newRow("chrome delay below") << "chromeAutoHideMs" << QVariant(100) << QVariant(400);
        QTest::newRow("chrome delay above") << "chromeAutoHideMs" << QVariant(20000) << QVariant(10000);
        QTest::newRow("brightness") << "videoBrightness" << QVariant(-500) << QVariant(-100);
        QTest::newRow("hue") << "videoHue" << QVariant(101) << QVariant(100);
        QTest::newRow("audio delay") << "audioDelayMs" << QVariant(-20000) << QVariant(-10000);
        QTest::newRow("secondary sub delay")
            << "secondarySubtitleDelayMs" << QVariant(12000) << QVariant(10000);
        QTest::newRow("device empty") << "audioOutputDevice" << QVariant("") << QVariant("auto");
        QTest::newRow("channel upper case")
            << "audioChannelMode" << QVariant("MONO-LEFT") << QVariant("mono-left");
        QTest::newRow("channel unknown") << "audioChannelMode" << QVariant("surround") << QVariant("stereo");
        // A negative subtitle id is kept as given, not clamped; mpvMappingOnALiveHandle shows -5
        // reaching mpv as "no".
        QTest::newRow("subtitle none kept") << "subtitleTrackId" << QVariant(-5) << QVariant(-5);
    }

    // Every row runs twice, once on an engine with no mpv handle and once on an initialised one,
    // so both setter paths must normalise alike.
    void setterNormalisation()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, input);
        QFETCH(QVariant, expected);
        for (bool withHandle : {false, true}) {
            // Each pass starts from an empty file; the wait keeps the first pass's deferred save
            // from being written after this remove.
            QVERIFY(handedSavesEnded());
            QFile::remove(iniPath());
            MpvEngine engine;
            if (withHandle)
                QVERIFY(engine.initialize());
            // A handle refuses what its libmpv lacks (missingPropertiesAreRefused).
            if (withHandle && property == QLatin1String("secondarySubtitleDelayMs") &&
                !engine.supportsProperty(QStringLiteral("secondary-sub-delay")))
                continue;
            // Goes through Qt's property system by name, so each row's property string must match
            // a declared Q_PROPERTY of MpvEngine.
            engine.setProperty(property.toLatin1().constData(), input);
            QCOMPARE(engine.property(property.toLatin1().constData()), expected);
            // What was stored is what a new engine reads back.
            engine.flushScheduledSettingsSave();
            MpvEngine reread;
            QCOMPARE(reread.property(property.toLatin1().constData()), expected);
        }
    }

    // Setting the same volume twice emits volumeChanged only once, yet the second call still
    // returns true and writes: the file removed in between holds 40 again.
    void volumeAlwaysSavesButSignalsOnChange()
    {
        MpvEngine engine;
        QSignalSpy changed(&engine, &MpvEngine::volumeChanged);
        QVERIFY(engine.setVolume(40));
        QCOMPARE(changed.count(), 1);
        QFile::remove(iniPath());
        QVERIFY(engine.setVolume(40));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fileValue("player/volume").toDouble(), 40.0);
    }

    // Each row writes a raw value straight into the INI under its key and names the value the
    // engine must report after loading it. For example, 900 degrees wraps to 180, "ninety" and
    // "loud" do not parse and give 0, a preferred speed of 9 clamps to 2.0, "Mono-Right" is
    // lowered to "mono-right", and an empty device becomes "auto".
    void corruptFileIsCorrected_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("audio delay") << "audio/delay_ms" << QVariant(-20000) << "audioDelayMs"
                                     << QVariant(-10000);
        QTest::newRow("brightness") << "video/brightness" << QVariant(-500) << "videoBrightness"
                                    << QVariant(-100);
        QTest::newRow("speed") << "player/playback_speed" << QVariant(0.1) << "playbackSpeed"
                               << QVariant(0.5);
        QTest::newRow("preferred speed")
            << "player/preferred_playback_speed" << QVariant(9) << "preferredPlaybackSpeed" << QVariant(2.0);
        QTest::newRow("rotation 900")
            << "video/rotation" << QVariant(900) << "videoRotation" << QVariant(180);
        QTest::newRow("rotation 45") << "video/rotation" << QVariant(45) << "videoRotation" << QVariant(0);
        QTest::newRow("rotation text")
            << "video/rotation" << QVariant("ninety") << "videoRotation" << QVariant(0);
        QTest::newRow("volume text") << "player/volume" << QVariant("loud") << "volume" << QVariant(0.0);
        QTest::newRow("volume high") << "player/volume" << QVariant(300) << "volume" << QVariant(100.0);
        // On load, an hwdec value outside the supported list falls back to "auto-safe", just as
        // the setter refuses it.
        QTest::newRow("hwdec unknown")
            << "player/hwdec_mode" << QVariant("vaapi") << "hwdecMode" << QVariant("auto-safe");
        QTest::newRow("aspect upper")
            << "video/aspect_mode" << QVariant("4:3") << "aspectMode" << QVariant("4:3");
        QTest::newRow("aspect junk") << "video/aspect_mode" << QVariant("wide") << "aspectMode"
                                     << QVariant("default");
        QTest::newRow("channel") << "audio/channel_mode" << QVariant("Mono-Right") << "audioChannelMode"
                                 << QVariant("mono-right");
        QTest::newRow("device empty")
            << "audio/output_device" << QVariant("") << "audioOutputDevice" << QVariant("auto");
        QTest::newRow("chrome") << "ui/chrome_auto_hide_ms" << QVariant(-1) << "chromeAutoHideMs"
                                << QVariant(400);
        QTest::newRow("sub delay") << "subtitle/secondary_delay_ms" << QVariant(99999)
                                   << "secondarySubtitleDelayMs" << QVariant(10000);
    }

    // The raw value is written by a QSettings of the test's own, scoped so that it syncs on
    // destruction before the engine loads.
    void corruptFileIsCorrected()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, raw);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue(key, raw);
        }
        // Without this reread, the engine would load from the process's earlier view of the file
        // and never see the raw value.
        app::settingswrites::rereadForTests(iniPath());
        MpvEngine engine;
        QCOMPARE(engine.property(property.toLatin1().constData()), expected);
    }

    // A foreign key is written first, so the test also checks that the engine's saves keep keys it
    // does not own.
    void everySettingRoundTrips()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("PlayerListPanel/thumbnailMode"), true);
        }
        app::settingswrites::rereadForTests(iniPath());
        {
            // Twenty-two setters are called, one per stored setting; the key count checked at the
            // end must match, so a setting saved under two keys, or not at all, fails the test.
            MpvEngine engine;
            QVERIFY(engine.setHwdecMode("no"));
            QVERIFY(engine.setVolume(33));
            QVERIFY(engine.setPlaybackSpeed(1.5));
            QVERIFY(engine.setPreferredPlaybackSpeed(1.25));
            QVERIFY(engine.setAlwaysApplyPreferredPlaybackSpeed(true));
            QVERIFY(engine.setChromeAutoHideMs(2500));
            QVERIFY(engine.setAspectMode("16:9"));
            QVERIFY(engine.setVideoRotation(180));
            QVERIFY(engine.setCropBlackBars(true));
            QVERIFY(engine.setVideoBrightness(10));
            QVERIFY(engine.setVideoSaturation(-20));
            QVERIFY(engine.setVideoContrast(30));
            QVERIFY(engine.setVideoHue(-40));
            QVERIFY(engine.setVideoEnhancementEnabled(true));
            QVERIFY(engine.setAudioChannelMode("mono-right"));
            QVERIFY(engine.setAudioOutputDevice("null"));
            QVERIFY(engine.setAudioDelayMs(250));
            QVERIFY(engine.setAudioTrackId(2));
            QVERIFY(engine.setSubtitleTrackId(3));
            QVERIFY(engine.setSubtitleDelayMs(-500));
            QVERIFY(engine.setSecondarySubtitleTrackId(4));
            QVERIFY(engine.setSecondarySubtitleDelayMs(750));
        } // the destructor flushes the pending equaliser save
        // This engine is built after the first one is destroyed and must load every value from the
        // file.
        MpvEngine b;
        QCOMPARE(b.hwdecMode(), QStringLiteral("no"));
        QCOMPARE(b.volume(), 33.0);
        QCOMPARE(b.playbackSpeed(), 1.5);
        QCOMPARE(b.preferredPlaybackSpeed(), 1.25);
        QVERIFY(b.alwaysApplyPreferredPlaybackSpeed());
        QCOMPARE(b.chromeAutoHideMs(), 2500);
        QCOMPARE(b.aspectMode(), QStringLiteral("16:9"));
        QCOMPARE(b.videoRotation(), 180);
        QVERIFY(b.cropBlackBars());
        QCOMPARE(b.videoBrightness(), 10);
        QCOMPARE(b.videoSaturation(), -20);
        QCOMPARE(b.videoContrast(), 30);
        QCOMPARE(b.videoHue(), -40);
        QVERIFY(b.videoEnhancementEnabled());
        QCOMPARE(b.audioChannelMode(), QStringLiteral("mono-right"));
        QCOMPARE(b.audioOutputDevice(), QStringLiteral("null"));
        QCOMPARE(b.audioDelayMs(), 250);
        QCOMPARE(b.audioTrackId(), 2);
        QCOMPARE(b.subtitleTrackId(), 3);
        QCOMPARE(b.subtitleDelayMs(), -500);
        QCOMPARE(b.secondarySubtitleTrackId(), 4);
        QCOMPARE(b.secondarySubtitleDelayMs(), 750);

        // The raw file is opened only once the writer has ended, so the key count reflects every
        // handed save.
        QVERIFY(handedSavesEnded());
        QSettings s(iniPath(), QSettings::IniFormat);
        QStringList engineKeys = s.allKeys();
        engineKeys.removeAll(QStringLiteral("PlayerListPanel/thumbnailMode"));
        // 22 keys after removing the panel's key, one for each setter above.
        QCOMPARE(engineKeys.size(), 22);
        // The play-list panel's own key lives in the same file and survives the engine's saves.
        QCOMPARE(s.value(QStringLiteral("PlayerListPanel/thumbnailMode")).toBool(), true);
    }

    // Three brightness changes 50 ms apart should lead to a single write that holds the last
    // value, 30.
    void equaliserChangesAreSavedOnce()
    {
        MpvEngine engine;
        QSignalSpy changed(&engine, &MpvEngine::videoBrightnessChanged);
        // Each change restarts the engine's 160 ms save delay: nothing is written between changes
        // that come sooner. A busy machine may pause longer between two, and the save then comes.
        constexpr qint64 kSaveDelayMs = 160;
        QElapsedTimer sinceChange;
        for (int value : {10, 20, 30}) {
            // The check for a missing file is skipped when the gap since the previous change
            // reached 160 ms. For example, a 170 ms pause lets that change's save run
            // legitimately.
            const bool previousSaveDue = sinceChange.isValid() && sinceChange.elapsed() >= kSaveDelayMs;
            sinceChange.start();
            QVERIFY(engine.setVideoBrightness(value));
            if (!previousSaveDue)
                QVERIFY(!QFile::exists(iniPath()));
            QTest::qWait(50);
        }
        QCOMPARE(changed.count(), 3);
        // The file must appear within 5000 ms once the changes stop.
        QVERIFY(tvxtest::waitUntil([] { return QFile::exists(iniPath()); }, 5000));
        // The file holds the last value, 30, and not 10 or 20.
        QCOMPARE(fileValue("video/brightness").toInt(), 30);
    }

    // QSettings waits for its lock file before it writes, as it waits for the disk's sync after:
    // a lock held by someone else stands for a disk that does not answer. The change is handed
    // over at once and the GUI thread goes on turning; the value reaches the file once the disk
    // answers, and another engine reads it meanwhile.
    void aStuckDiskLeavesTheGuiThreadFree_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("a setting saved at once") << "volume"
                                                 << "player/volume" << 40;
        QTest::newRow("the equaliser's delayed save") << "videoBrightness"
                                                      << "video/brightness" << 30;
    }
    // Rows cover a setting written at once (volume) and one written after the delay (brightness);
    // both must be handed to the writer without blocking the event loop.
    void aStuckDiskLeavesTheGuiThreadFree()
    {
        QFETCH(QString, property);
        QFETCH(QString, key);
        QFETCH(int, value);
        const auto onDisk = [&key] { return tvxtest::iniTextValue(iniPath(), key); };
        using Outcome = app::DeferredFileWriter::Outcome;
        // Polls with a zero wait: Waiting means a save has been handed over and the writer has not
        // ended it.
        const auto handedAndHeld = [] {
            return PlayerSettings::finishBackgroundSaves(0, false) == Outcome::Waiting;
        };

        // Holding the file's lock from the test makes the writer's QSettings block, standing in
        // for a disk that does not answer.
        QLockFile stuck(iniPath() + QStringLiteral(".lock"));
        QVERIFY(stuck.tryLock(0));
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        // Each tick is a turn of this thread's event loop at a 5 ms interval, so a growing count
        // proves the GUI thread is not stuck behind the write.
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start();
        MpvEngine engine;
        QVERIFY(engine.setProperty(property.toLatin1().constData(), value));
        QVERIFY2(tvxtest::waitUntil(handedAndHeld, 60000), "the save was not handed to the writer");
        const int ticksAtHandOver = ticks;
        // Five further ticks after the hand-over show the loop kept turning while the writer
        // waited on the lock.
        QVERIFY(tvxtest::waitUntil([&] { return ticks >= ticksAtHandOver + 5; }, 60000));
        // The writer must still be waiting, and the disk must not yet hold the new value.
        QVERIFY2(handedAndHeld() && onDisk().toInt() != value, "the save did not wait for the disk");
        // A new engine already reports the value while the disk is held, so loads do not depend on
        // the blocked write.
        QCOMPARE(MpvEngine().property(property.toLatin1().constData()).toInt(), value);

        // Releasing the lock lets the blocked write go through; the value must then appear on
        // disk.
        stuck.unlock();
        QVERIFY(tvxtest::waitUntil([&] { return onDisk().toInt() == value; }, 60000));
        // Confirms the writer has ended before the next test's init removes the file.
        QVERIFY(handedSavesEnded());
    }

    // The file is removed after initialize(), so only the contrast change can have created it;
    // destroying the engine must hand that pending save over.
    void destroyingFlushesPendingSave()
    {
        {
            MpvEngine engine;
            QVERIFY(engine.initialize());
            QFile::remove(iniPath());
            engine.setVideoContrast(-7);
        }
        // The engine's last save is written off the GUI thread; a reader waits for it, as the next
        // engine's load does.
        QVERIFY(PlayerSettings::finishBackgroundSaves(tvxtest::scaledMs(5000), false) ==
                app::DeferredFileWriter::Outcome::OnDisk);
        QCOMPARE(fileValue("video/contrast").toInt(), -7);
    }

    // Six settings are stored while no handle exists, and each must reach mpv when initialize()
    // creates the handle.
    void valuesSetBeforeTheHandleReachMpv()
    {
        MpvEngine engine;
        QVERIFY(!engine.initialized());
        QVERIFY(engine.setVolume(25));
        QVERIFY(engine.setVideoRotation(90));
        QVERIFY(engine.setVideoBrightness(12));
        QVERIFY(engine.setAspectMode("fill"));
        QVERIFY(engine.setAudioDelayMs(500));
        QVERIFY(engine.setCropBlackBars(true));
        QVERIFY(engine.handle() == nullptr);
        // The spy is attached only now, so its count covers this initialize() call and the
        // repeated one below.
        QSignalSpy init(&engine, &MpvEngine::initializedChanged);
        QVERIFY(engine.initialize());
        QCOMPARE(init.count(), 1);
        // mpv takes them without the engine waiting for it.
        QTRY_COMPARE(engine.doubleProperty("volume", -1), 50.0);
        QTRY_COMPARE(engine.intProperty("video-rotate", -1), 90);
        QTRY_COMPARE(engine.intProperty("brightness", -1), 12);
        // The "fill" aspect mode reaches mpv as keepaspect "no".
        QTRY_COMPARE(engine.stringProperty("keepaspect"), QStringLiteral("no"));
        // The 500 ms audio delay is converted to mpv's seconds and arrives as 0.5.
        QTRY_COMPARE(engine.doubleProperty("audio-delay", -1), 0.5);
        // Cropping black bars reaches mpv as panscan 1.0.
        QTRY_COMPARE(engine.doubleProperty("panscan", -1), 1.0);
        // Subtitle position is written in whatever format this libmpv reports.
        QTRY_COMPARE(engine.intProperty("sub-pos", -1), 84);
        // A second initialise keeps the handle.
        mpv_handle *h = engine.handle();
        // A repeated initialize() returns true, keeps the same handle and emits initializedChanged
        // no more than once.
        QVERIFY(engine.initialize());
        QCOMPARE(engine.handle(), h);
        QCOMPARE(init.count(), 1);
    }

    // Each setter runs on a live handle, and the mpv property it maps to is read back.
    void mpvMappingOnALiveHandle()
    {
        MpvEngine engine;
        QVERIFY(engine.initialize());
        QVERIFY(engine.setSubtitleTrackId(-5));
        // A negative subtitle id turns subtitles off: mpv's "sid" reads "no".
        QTRY_COMPARE(engine.stringProperty("sid"), QStringLiteral("no"));
        QVERIFY(engine.setAudioTrackId(0));
        // Audio id 0 maps to mpv's automatic track choice.
        QTRY_COMPARE(engine.stringProperty("aid"), QStringLiteral("auto"));
        QVERIFY(engine.setAspectMode("16:9"));
        QTRY_COMPARE(engine.stringProperty("keepaspect"), QStringLiteral("yes"));
        // 16:9 keeps the aspect and sets the override near 16/9 = 1.777..., so only the "1.77"
        // prefix is compared to avoid formatting differences.
        QTRY_VERIFY(engine.stringProperty("video-aspect-override").startsWith(QStringLiteral("1.77")));
        QVERIFY(engine.setVideoEnhancementEnabled(true));
        // Turning enhancement on switches mpv's upscaler and downscaler to these named filters.
        QTRY_COMPARE(engine.stringProperty("scale"), QStringLiteral("ewa_lanczossharp"));
        QTRY_COMPARE(engine.stringProperty("dscale"), QStringLiteral("mitchell"));
        // Mono modes keep their names in the settings and reach mpv as a pan filter.
        QVERIFY(engine.setAudioChannelMode("mono-left"));
        QCOMPARE(engine.audioChannelMode(), QStringLiteral("mono-left"));
        // For mono-left, the pan filter copies channel 0 into channel 1; mono-right copies channel
        // 1 into channel 0.
        QTRY_VERIFY(engine.stringProperty("af").contains(QStringLiteral("c1=c0")));
        QVERIFY(engine.setAudioChannelMode("mono-right"));
        QTRY_VERIFY(engine.stringProperty("af").contains(QStringLiteral("c0=c1")));
        QVERIFY(engine.setAudioChannelMode("stereo"));
        // Going back to stereo removes the pan filter from the chain.
        QTRY_VERIFY(!engine.stringProperty("af").contains(QStringLiteral("pan")));
        QVERIFY(engine.setVolume(100));
        QTRY_COMPARE(engine.doubleProperty("volume", -1), 100.0);
        // Hardware decoding interop is left to mpv, so the decoding choices work with a GPU.
        QVERIFY(engine.stringProperty("gpu-hwdec-interop") != QLatin1String("no"));
    }

    // libmpv 0.35 has neither "secondary-sub-delay" nor "secondary-sub-pos": their setters must
    // not report success, so the dialog can offer the row as unavailable.
    void missingPropertiesAreRefused()
    {
        // The typed mpv setters are checked against a known property and an unknown one.
        MpvEngine engine;
        QVERIFY(engine.initialize());
        QVERIFY(engine.supportsProperty(QStringLiteral("sub-delay")));
        QVERIFY(!engine.supportsProperty(QStringLiteral("no-such-property")));
        // Each typed setter returns false for a property this libmpv does not have, instead of
        // claiming success.
        QVERIFY(!engine.setMpvDoubleProperty("no-such-property", 1.0));
        QVERIFY(!engine.setMpvStringProperty("no-such-property", QStringLiteral("x")));
        QVERIFY(!engine.setMpvIntProperty("no-such-property", 1));
        MpvEngine withoutHandle; // asks the libmpv this process already probed
        // An engine without a handle still answers supportsProperty, using the libmpv already
        // probed in this process.
        QVERIFY(!withoutHandle.supportsProperty(QStringLiteral("no-such-property")));
        QVERIFY(withoutHandle.supportsProperty(QStringLiteral("sub-delay")));

        QSignalSpy changed(&engine, &MpvEngine::secondarySubtitleDelayMsChanged);
        // The expected results depend on this libmpv: when the property is absent, the setter
        // returns false, the stored delay stays 0 and no signal is emitted.
        const bool present = engine.supportsProperty(QStringLiteral("secondary-sub-delay"));
        QCOMPARE(engine.setSecondarySubtitleDelayMs(300), present);
        QCOMPARE(engine.secondarySubtitleDelayMs(), present ? 300 : 0);
        QCOMPARE(changed.count(), present ? 1 : 0);
        if (!present) {
            // secondary-sub-pos is expected to be missing along with secondary-sub-delay, so the
            // double setter must refuse it.
            QVERIFY(!engine.setMpvDoubleProperty("secondary-sub-pos", 92.0));
            // Starting a file is not held up by the setting this libmpv cannot take.
            QVERIFY(engine.applyPlaybackStartupPreferences());
        }
    }

    // The list's contents and order are compared exactly, with "auto-safe" second.
    void supportedHwdecModes()
    {
        MpvEngine engine;
        QCOMPARE(engine.supportedHwdecModes(),
                 (QStringList{QStringLiteral("no"), QStringLiteral("auto-safe"), QStringLiteral("auto"),
                              QStringLiteral("nvdec")}));
        QSignalSpy changed(&engine, &MpvEngine::hwdecModeChanged);
        // Matching is case-sensitive: "AUTO" is refused, returns false and emits no
        // hwdecModeChanged.
        QVERIFY(!engine.setHwdecMode("AUTO"));
        QCOMPARE(changed.count(), 0);
    }
};

// Runs the suite under a QCoreApplication without a GUI; the mpv output variables set in
// initTestCase cover audio and video.
QTEST_GUILESS_MAIN(TestEngineSettings)
#include "tst_enginesettings.moc"
