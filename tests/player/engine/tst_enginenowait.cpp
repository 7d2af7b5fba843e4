// The GUI thread never waits for an mpv core once the engine is up: neither when a window closes
// while its film's share has stopped answering (mpv's shutdown waits for a demuxer stuck in the
// file system), nor for any choice the user makes while a film plays (a synchronous libmpv call
// waits for the core and runs its work, such as fontconfig's reads of the home when a subtitle
// track is chosen, on the calling thread). libmpv's calls are counted per thread by its binding.
#include "EngineTestSupport.h"
#include "GoneShare.h"
#include "OwnObjects.h"
#include "core/LiveCount.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvLibrary.h"

#include <QtTest>

#include <functional>
#include <memory>

using namespace enginetest;

namespace {

using tvxtest::GoneShare;

QString waitingCallsSince(unsigned long long before)
{
    const unsigned long long now = mpvlib::waitingCallsOnThisThread();
    if (now == before)
        return QString();
    return QStringLiteral("%1 waiting calls on the GUI thread, the latest %2")
        .arg(now - before)
        .arg(QString::fromUtf8(mpvlib::latestWaitingCallOnThisThread()));
}

int subtitleTrack(const MpvEngine &engine)
{
    const QVariantList subs = engine.availableSubtitleTracks();
    return subs.isEmpty() ? -1 : subs.constFirst().toMap().value(QStringLiteral("id")).toInt();
}

using Action = std::function<void(std::unique_ptr<MpvEngine> &)>;

} // namespace

Q_DECLARE_METATYPE(Action)

class TestEngineNoWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initSuite();
        GoneShare::describe();
        QVERIFY(!tvxtest::fixtures::mkvWithTracks().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void init() { QVERIFY(enginetest::forgetPlayerSettings()); }

    // A tool window closed while mpv is stuck opening its film on a share that stopped answering:
    // the engine (and with it the window) goes at once, its core ends once the share answers, and
    // a window opened meanwhile plays.
    void closesWhileItsFilmsShareStalls()
    {
        const QString film = GoneShare::folder() + QStringLiteral("/film.mp4");
        QDir().mkpath(GoneShare::folder());
        QFile::remove(film);
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), film));
        const int coresBefore = app::LiveCount<MpvCore>::alive();
        // The search beside the film waits on the share as well: mpv goes on from its load at
        // once, to be held opening the film.
        const mpvhook::Timing hookTiming = mpvhook::timing();
        mpvhook::setTiming({1});
        GoneShare share(tvxtest::scaledMs(30000));

        auto engine = std::make_unique<MpvEngine>();
        QVERIFY(engine->playFile(QUrl::fromLocalFile(film)));
        const bool held = tvxtest::waitUntil([&] { return share.holdsOffTheGuiThread(film); }, kHangMs);
        mpvhook::setTiming(hookTiming);
        QVERIFY(held);
        const unsigned long long before = mpvlib::waitingCallsOnThisThread();
        engine.reset();
        QVERIFY2(share.stalled(), "the engine's end waited until the share answered");
        QCOMPARE(waitingCallsSince(before), QString());
        QCOMPARE(app::LiveCount<MpvCore>::alive(), coresBefore + 1); // still ending, elsewhere
        QVERIFY(!MpvCore::waitForShutdowns(0));

        MpvEngine next;
        QVERIFY(next.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(next));

        share.release();
        QVERIFY(MpvCore::waitForShutdowns(tvxtest::scaledMs(kHangMs)));
        QCOMPARE(app::LiveCount<MpvCore>::alive(), coresBefore + 1); // the next one's
    }

    // Each choice the user makes while a film with subtitles plays, and the window's close.
    void userActionsNeverWaitForMpv_data()
    {
        QTest::addColumn<Action>("action");
        const auto row = [](const char *name, Action action) { QTest::newRow(name) << action; };
        row("subtitle track", [](auto &e) { e->setSubtitleTrackId(subtitleTrack(*e)); });
        row("subtitle off", [](auto &e) { e->setSubtitleTrackId(-1); });
        row("secondary subtitle track", [](auto &e) { e->setSecondarySubtitleTrackId(subtitleTrack(*e)); });
        row("audio track", [](auto &e) { e->setAudioTrackId(2); });
        row("subtitle file", [](auto &e) {
            QCOMPARE(chooseSubtitle(*e, QUrl::fromLocalFile(tvxtest::fixtures::srtFile())),
                     QStringLiteral("added"));
        });
        row("pause", [](auto &e) { e->togglePause(); });
        row("seek", [](auto &e) { e->seekTo(1.0); });
        row("relative seek", [](auto &e) { e->seekRelative(-1.0); });
        row("volume", [](auto &e) { e->setVolume(30); });
        row("speed", [](auto &e) { e->setPlaybackSpeed(1.25); });
        row("aspect", [](auto &e) { e->setAspectMode(QStringLiteral("16:9")); });
        row("rotation", [](auto &e) { e->setVideoRotation(90); });
        row("crop", [](auto &e) { e->setCropBlackBars(true); });
        row("brightness", [](auto &e) { e->setVideoBrightness(20); });
        row("enhancement", [](auto &e) { e->setVideoEnhancementEnabled(true); });
        row("mono", [](auto &e) { e->setAudioChannelMode(QStringLiteral("mono-left")); });
        row("audio device", [](auto &e) { e->setAudioOutputDevice(QStringLiteral("null")); });
        row("audio delay", [](auto &e) { e->setAudioDelayMs(200); });
        row("subtitle delay", [](auto &e) { e->setSubtitleDelayMs(-300); });
        row("hardware decoding", [](auto &e) { e->setHwdecMode(QStringLiteral("no")); });
        row("media information", [](auto &e) {
            e->mediaInfo();
            e->availableAudioOutputDevices();
        });
        row("next film", [](auto &e) {
            QVERIFY(e->playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
            QVERIFY(waitLoaded(*e));
        });
        row("stop", [](auto &e) { e->stopPlayback(); });
        row("close", [](auto &e) { e.reset(); });
    }

    void userActionsNeverWaitForMpv()
    {
        QFETCH(Action, action);
        auto engine = std::make_unique<MpvEngine>();
        QVERIFY(engine->playFile(QUrl::fromLocalFile(tvxtest::fixtures::mkvWithTracks())));
        QVERIFY(waitLoaded(*engine));
        QVERIFY(tvxtest::waitUntil([&] { return subtitleTrack(*engine) > 0; }, kHangMs));
        const unsigned long long before = mpvlib::waitingCallsOnThisThread();
        action(engine);
        QCOMPARE(waitingCallsSince(before), QString());
    }
};

QTEST_GUILESS_MAIN(TestEngineNoWait)
#include "tst_enginenowait.moc"
