// Media prober with the real ffprobe on generated clips.
#include "BusyToolTiming.h"
#include "TestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"

#include <QtTest>

// Runs the real ffprobe on fixture clips through the default environment.
class FFprobeRealTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        tvxtest::stretchToolRunLimits();
        // Without an ffprobe executable every case below would fail, so the whole test stops here.
        QVERIFY(FFmpegEnvironment().hasFFprobeExecutable());
    }

    void probe_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("valid");
        // Durations are whole seconds and -1 marks a missing video size; the expected values
        // depend on the fixture clips.
        QTest::newRow("small mp4") << tvxtest::fixtures::smallMp4() << qint64(3) << 320 << 240 << true;
        QTest::newRow("1080p") << tvxtest::fixtures::clip1080p() << qint64(2) << 1920 << 1080 << true;
        // An audio-only file has no video stream, so width and height stay -1.
        QTest::newRow("mp3") << tvxtest::fixtures::audioMp3() << qint64(4) << -1 << -1 << true;
        QTest::newRow("unicode name")
            << tvxtest::fixtures::unicodeNamedMp4() << qint64(3) << 320 << 240 << true;
        // A damaged file and an empty file are both invalid with a duration of 0.
        QTest::newRow("garbage mp4") << tvxtest::fixtures::garbageMp4() << qint64(0) << -1 << -1 << false;
        QTest::newRow("zero bytes") << tvxtest::fixtures::zeroByteFile() << qint64(0) << -1 << -1 << false;
    }

    void probe()
    {
        QFETCH(QString, path);
        QVERIFY(!path.isEmpty());
        FFmpegEnvironment env;
        FFprobeService prober(&env);
        const FFprobeService::MediaInfo info = prober.probeMedia(path);
        QTEST(info.durationSeconds, "duration");
        QTEST(info.width, "width");
        QTEST(info.height, "height");
        QTEST(info.valid, "valid");
        // An error text is present exactly when the result is invalid.
        QCOMPARE(info.errorText.isEmpty(), info.valid);
    }

    // What ffmpeg 5.1 writes for a phone's sideways clip and for anamorphic PAL is read back as
    // the size players show.
    void displayedSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("coded");
        QTest::addColumn<QSize>("displayed");
        QTest::newRow("square pixels") << tvxtest::fixtures::smallMp4() << QSize(320, 240) << QSize(320, 240);
        QTest::newRow("sideways phone clip")
            << tvxtest::fixtures::sidewaysPhoneMp4() << QSize(640, 360) << QSize(360, 640);
        QTest::newRow("PAL 16:9") << tvxtest::fixtures::anamorphicPalMp4() << QSize(720, 576)
                                  << QSize(1024, 576);
    }
    void displayedSize()
    {
        QFETCH(QString, path);
        QFETCH(QSize, coded);
        QFETCH(QSize, displayed);
        QVERIFY(!path.isEmpty());
        FFmpegEnvironment env;
        FFprobeService prober(&env);
        const FFprobeService::MediaInfo info = prober.probeMedia(path);
        // On failure, the prober's error text becomes the test's failure message.
        QVERIFY2(info.valid, qPrintable(info.errorText));
        QCOMPARE(QSize(info.width, info.height), coded);
        QCOMPARE(QSize(info.displayWidth, info.displayHeight), displayed);
    }
};

QTEST_GUILESS_MAIN(FFprobeRealTest)
#include "tst_ffprobe_real.moc"
