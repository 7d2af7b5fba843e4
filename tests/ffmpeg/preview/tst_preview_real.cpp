// Preview service with the real ffmpeg and ffprobe on generated clips.
#include "BusyToolTiming.h"
#include "TestSupport.h"
#include "ffmpeg/MediaPreviewService.h"

#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// Runs MediaPreviewService against the real ffmpeg and ffprobe. Each test sends one file through
// previewForFile and checks the map that previewReady delivers: quality tag, duration, parse
// failure, loading state and thumbnail.
class PreviewRealTest : public QObject
{
    Q_OBJECT

    static QString makeFrameClip(const QString &size)
    {
        // The clip is named after its size, so a clip made earlier by another row or run with the
        // same size is reused and ffmpeg runs once per size.
        const QString path = tvxtest::scratchPath(QStringLiteral("clips/frame_%1.mp4").arg(size));
        if (QFileInfo::exists(path))
            return path;
        // The lavfi colour source at one frame per second, stopped after one frame, gives a
        // one-second clip, which is why the tests expect a durationSeconds of 1; the run may take
        // up to 120000 ms.
        const auto r =
            tvxtest::runProcess(QStringLiteral("ffmpeg"),
                                {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 QStringLiteral("color=c=blue:size=%1:rate=1").arg(size), "-frames:v", "1",
                                 "-c:v", "mpeg4", path},
                                120000);
        // An empty path means ffmpeg failed, and the caller's QVERIFY turns that into a failed
        // row.
        return r.exitCode == 0 ? path : QString();
    }

    static QVariantMap previewOf(MediaPreviewService &service, const QString &path)
    {
        // The spy is connected before the request, so a previewReady emitted while previewForFile
        // is still running is caught as well.
        QSignalSpy ready(&service, &MediaPreviewService::previewReady);
        // Each previewReady emission is matched by comparing its first argument with the
        // normalized path, so previews for other sources are ignored.
        const QString key = MediaPreviewService::normalizeSourcePath(path);
        service.previewForFile(path);
        tvxtest::waitUntil(
            [&] {
                for (const QList<QVariant> &args : ready) {
                    if (args.at(0).toString() == key)
                        return true;
                }
                return false;
            },
            120000);
        // The wait's result is not checked here; if no matching emission came within 120 s, the
        // empty map returned below makes the caller's key checks fail.
        for (const QList<QVariant> &args : ready) {
            if (args.at(0).toString() == key)
                return args.at(1).toMap();
        }
        return QVariantMap();
    }

private slots:
    // Every test needs both programs, so a missing one fails the whole case here instead of in
    // each row.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        tvxtest::stretchToolRunLimits();
        QVERIFY(!MediaPreviewService::ffmpegExecutablePath().isEmpty());
        QVERIFY(!MediaPreviewService::ffprobeExecutablePath().isEmpty());
    }

    // The portrait row shows that the tag ignores orientation (2160x3840 is still "4K"); a small
    // clip gets no tag at all.
    void qualityTagAndThumbnail_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("tag");
        QTest::newRow("4K") << "3840x2160"
                            << "4K";
        QTest::newRow("8K") << "7680x4320"
                            << "8K";
        QTest::newRow("portrait 4K") << "2160x3840"
                                     << "4K";
        QTest::newRow("small") << "320x240" << QString();
    }
    void qualityTagAndThumbnail()
    {
        QFETCH(QString, size);
        const QString clip = makeFrameClip(size);
        QVERIFY(!clip.isEmpty());
        MediaPreviewService service;
        const QVariantMap preview = previewOf(service, clip);
        QTEST(preview.value(QStringLiteral("qualityTag")).toString(), "tag");
        QCOMPARE(preview.value(QStringLiteral("durationSeconds")).toLongLong(), qint64(1));
        QCOMPARE(preview.value(QStringLiteral("parseFailed")).toBool(), false);
        // thumbnailPath holds a URL, so it is turned into a local path before it is compared with
        // the cache path derived from the source.
        const QString thumb = QUrl(preview.value(QStringLiteral("thumbnailPath")).toString()).toLocalFile();
        QCOMPARE(thumb, MediaPreviewService::cacheFilePathForSource(clip));
        const QImage image(thumb);
        // Every row, including the 4:3 320x240 clip and the portrait one, expects 320x180, so the
        // thumbnail has a fixed size whatever the source's shape.
        QCOMPARE(image.size(), QSize(320, 180));
        // Only the finished thumbnail is in the cache folder.
        QCOMPARE(QDir(MediaPreviewService::previewCacheDirectory())
                     .entryList({QFileInfo(thumb).completeBaseName() + QStringLiteral("*")}, QDir::Files),
                 QStringList{QFileInfo(thumb).fileName()});
    }

    // The same garbage bytes appear twice. Named .mp4 they give parseFailed true; named .mp3 they
    // give false. The outcome therefore follows the file's extension as well as its content.
    void fixtures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<bool>("parseFailed");
        const QString garbage = tvxtest::fixtures::garbageMp4();
        const QString garbageMp3 = tvxtest::scratchPath(QStringLiteral("garbage.mp3"));
        // QFile::copy leaves an existing target alone, so a copy made by an earlier run is kept
        // and reused.
        QFile::copy(garbage, garbageMp3);
        QTest::newRow("small mp4") << tvxtest::fixtures::smallMp4() << qint64(3) << true << false;
        QTest::newRow("unicode name") << tvxtest::fixtures::unicodeNamedMp4() << qint64(3) << true << false;
        QTest::newRow("mp3") << tvxtest::fixtures::audioMp3() << qint64(4) << false << false;
        QTest::newRow("garbage mp4") << garbage << qint64(0) << false << true;
        QTest::newRow("garbage mp3") << garbageMp3 << qint64(0) << false << false;
        QTest::newRow("zero bytes") << tvxtest::fixtures::zeroByteFile() << qint64(0) << false << true;
    }
    void fixtures()
    {
        QFETCH(QString, path);
        QVERIFY(QFileInfo::exists(path));
        MediaPreviewService service;
        const QVariantMap preview = previewOf(service, path);
        QTEST(preview.value(QStringLiteral("durationSeconds")).toLongLong(), "duration");
        QTEST(!preview.value(QStringLiteral("thumbnailPath")).toString().isEmpty(), "thumbnail");
        QTEST(preview.value(QStringLiteral("parseFailed")).toBool(), "parseFailed");
        // loading false shows that the delivered map is the final result and not an interim state.
        QCOMPARE(preview.value(QStringLiteral("loading")).toBool(), false);
        // No temporary file of a failed grab is left in the cache folder.
        const QStringList leftovers =
            QDir(MediaPreviewService::previewCacheDirectory()).entryList({"*.__tvx_tmp__.*"}, QDir::Files);
        QCOMPARE(leftovers, QStringList());
    }

    // The thumbnail lands in the cache folder even when a folder's name holds "%d", which ffmpeg's
    // image writer would read as a frame counter.
    void thumbnailUnderCounterPatternFolder()
    {
        const QString clip = tvxtest::scratchPath(QStringLiteral("clips/pattern.mp4"));
        // The fixture is copied once into the scratch clips folder, and later runs reuse the copy.
        QVERIFY(QFileInfo::exists(clip) || QFile::copy(tvxtest::fixtures::smallMp4(), clip));
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // The guard restores the previous XDG_DATA_HOME even when a check below returns early, so
        // later tests see the original data folder.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        qputenv("XDG_DATA_HOME", tvxtest::scratchPath(QStringLiteral("data 50%d")).toUtf8());
        MediaPreviewService service;
        const QVariantMap preview = previewOf(service, clip);
        const QString thumb = QUrl(preview.value(QStringLiteral("thumbnailPath")).toString()).toLocalFile();
        // Finding the literal "data 50%d" folder in the path shows two things: the cache lies
        // under XDG_DATA_HOME, and the pattern was written as it stands rather than expanded.
        QVERIFY2(thumb.contains(QLatin1String("/data 50%d/")), qPrintable(thumb));
        QCOMPARE(QImage(thumb).size(), QSize(320, 180));
    }
};

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(PreviewRealTest)
#include "tst_preview_real.moc"
