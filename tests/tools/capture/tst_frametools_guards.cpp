// The frame tools where other things end or change their work: a source written, cut or
// replaced while frames are taken from it (and healthy files touched in ways that look alike), a
// quit while a long image is stitched, and pictures that have their names only once whole.
#include "CaptureFixtures.h"
#include "SourceChanges.h"
#include "TestSupport.h"
#include "core/ChildProcesses.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tools/common/FrameToolSupport.h"
#include "tools/video_to_image/VideoToImageViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

using namespace tools;

namespace {

QString rowDir(const QString &prefix)
{
    return tvxtest::freshScratchDir(
        prefix + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class FrameToolsGuardsTest : public QObject
{
    Q_OBJECT

    FFmpegEnvironment m_environment;
    std::unique_ptr<FFprobeService> m_prober;

    static bool loadSource(VideoToImageViewModel &model, const QString &path)
    {
        model.setSourceFromUrl(path);
        return tvxtest::waitUntil([&] { return !model.probingSource(); }, 20000) && model.canAddToList();
    }

    // 50 frames of 1920x1080 in the model's queue: a long image of 54000 rows.
    bool queueFullHdFrames(VideoToImageViewModel &model)
    {
        if (!loadSource(model, tvxtest::fixtures::clip1080p()))
            return false;
        model.setCaptureMode(QStringLiteral("continuous"));
        model.setContinuousMode(QStringLiteral("all_frames"));
        model.addToExportList();
        return tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 120000) &&
               model.previewCount() == 50;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(capturefix::initRealFrameToolSuite());
        m_prober = std::make_unique<FFprobeService>(&m_environment);
    }

    // However a job ended, it let go of its child and of its temporary files' records.
    void cleanup() { QVERIFY(tvxtest::childRecordsReleased()); }

    // Frames of a file cut, rewritten or replaced while ffmpeg read it are frames of some other
    // file: the add fails saying so and queues none. What leaves the bytes alone lets it finish.
    void addReadsTheSourceItBeganWith_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("changesBytes");
        for (const QString &mode : {QStringLiteral("single"), QStringLiteral("continuous")}) {
            for (const tvxtest::SourceChange &change : tvxtest::sourceChanges())
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(mode, change.tag)))
                    << change.name << mode << change.changesBytes;
        }
    }
    void addReadsTheSourceItBeganWith()
    {
        QFETCH(QString, change);
        QFETCH(QString, mode);
        QFETCH(bool, changesBytes);
        const QString base = rowDir(QStringLiteral("add-"));
        const QString source =
            tvxtest::agedCopy(tvxtest::fixtures::smallMp4(), base + QStringLiteral("/in/clip.mp4"));
        QVERIFY(!source.isEmpty());
        const QString handshake = base + QStringLiteral("/signals");
        QVERIFY(!tvxtest::writeHeldFFmpeg(base + QStringLiteral("/bin/ffmpeg.exe"), handshake).isEmpty());
        FFmpegEnvironment environment(base + QStringLiteral("/bin")); // ffprobe from the search path
        FFprobeService prober(&environment);
        VideoToImageViewModel model(&environment, &prober);
        QVERIFY(loadSource(model, source));
        model.setCaptureMode(mode);
        model.setSingleCaptureTimeSeconds(1.5);
        model.setContinuousEndSeconds(2);
        model.addToExportList();
        QVERIFY(tvxtest::heldFFmpegStarted(handshake));
        QString why;
        bool skipped = false;
        const bool changed = tvxtest::applySourceChange(change, source, &why, &skipped);
        tvxtest::releaseHeldFFmpeg(handshake);
        QVERIFY(tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 60000));
        if (skipped)
            QSKIP(qPrintable(why));
        QVERIFY2(changed, qPrintable(why));

        if (changesBytes) {
            QCOMPARE(model.statusMessage(), i18n::t("tool.video_to_image.error.source_incomplete"));
            QCOMPARE(model.previewCount(), 0);
            QCOMPARE(filesIn(model.previewFolder()), QStringList());
        } else {
            QVERIFY(model.previewCount() > 0);
            QCOMPARE(model.statusMessage(), i18n::t("tool.video_to_image.status.added_to_queue_count",
                                                    {{"count", model.previewCount()}}));
            QCOMPARE(filesIn(model.previewFolder()).size(), model.previewCount());
        }
    }

    // A quit (the view model's jobs aborted and awaited, as main does before the pool's end) while
    // a long image of 50 full-HD frames is written: the export stops, and leaves no file, whole or
    // cut, in the output folder. While it was written, its name stayed free and the file it was
    // written to was recorded, for an end of the program that runs no teardown to remove.
    void quitWhileALongImageIsWritten_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("PNG, written row by row") << "PNG";
        QTest::newRow("JPG, encoded from a canvas") << "JPG";
        QTest::newRow("BMP, encoded from a canvas") << "BMP";
    }
    void quitWhileALongImageIsWritten()
    {
        QFETCH(QString, format);
        const QString out = rowDir(QStringLiteral("quit-"));
        VideoToImageViewModel model(&m_environment, m_prober.get());
        model.setOutputDirectory(out);
        model.setOutputFormat(format);
        QVERIFY(queueFullHdFrames(model));
        model.setOutputLongImage(true);
        QVERIFY(model.outputLongImage());
        const int recordedBefore = app::recordedTemporaryOutputCount();
        model.exportList();
        QVERIFY(
            tvxtest::waitUntil([&] { return !filesIn(out).isEmpty() || !model.exportingBusy(); }, 120000));
        const QStringList writing = filesIn(out);
        const int recordedWhileWriting = app::recordedTemporaryOutputCount();

        QElapsedTimer stop;
        stop.start();
        const bool ended = model.waitForJobs(tvxtest::scaledMs(30000));
        qInfo("%s long image: the export ended %lld ms after the abort", qPrintable(format), stop.elapsed());
        QCOMPARE(filesIn(out), QStringList());
        QVERIFY(ended);
        QCOMPARE(app::recordedTemporaryOutputCount(), recordedBefore);
        QCOMPARE(writing.size(), 1);
        QVERIFY2(writing.first().contains(QLatin1String("__tvx_tmp__")), qPrintable(writing.first()));
        QCOMPARE(recordedWhileWriting, recordedBefore + 1);
        // Nothing was exported, so nothing of the queue was used up.
        QCOMPARE(model.previewCount(), 50);
        QCOMPARE(filesIn(model.previewFolder()).size(), 50);
    }

    // A picture of either tool (the capture tool's in the user's folder, a frame of the to-image
    // tool in its queue) is written under another name, recorded for an end of the program that
    // skips the job's own to remove, and takes its name once ffmpeg has written it whole.
    void grabbedPictureTakesItsNameWhole()
    {
        const QString base = tvxtest::freshScratchDir(QStringLiteral("grab-whole"));
        const QString out = base + QStringLiteral("/out");
        QDir().mkpath(out);
        frames::FrameGrabRequest request;
        request.ffmpegPath = tvxtest::writeScript(
            base + QStringLiteral("/bin/ffmpeg"),
            QStringLiteral(
                "for a in \"$@\"; do out=\"$a\"; done\nprintf half > \"$out\"\n: > \"%1/started\"\n"
                "i=0; while [ ! -e \"%1/go\" ]; do sleep 0.02; i=$((i+1)); [ $i -gt 30000 ] && exit 3; "
                "done\nprintf ' whole' >> \"$out\"\n")
                .arg(base));
        request.sourcePath = tvxtest::fixtures::smallMp4();
        request.outputPath = out + QStringLiteral("/clip_00-00-01.png");
        request.format = QStringLiteral("PNG");
        const int recordedBefore = app::recordedTemporaryOutputCount();
        frames::FrameGrabOutcome outcome;
        std::thread grab([&] { outcome = frames::grabFrame(request, tvxtest::scaledMs(60000), nullptr); });
        const bool started =
            tvxtest::waitUntil([&] { return QFile::exists(base + QStringLiteral("/started")); }, 60000);
        const QStringList writing = filesIn(out);
        const int recordedWhileWriting = app::recordedTemporaryOutputCount();
        tvxtest::writeFile(base + QStringLiteral("/go"), QByteArray());
        grab.join();
        QVERIFY(started);
        QCOMPARE(writing.size(), 1);
        QVERIFY2(writing.first().contains(QLatin1String("__tvx_tmp__")), qPrintable(writing.first()));
        QCOMPARE(recordedWhileWriting, recordedBefore + 1);
        QCOMPARE(int(outcome.end), int(frames::FrameGrabOutcome::End::Saved));
        QCOMPARE(filesIn(out), QStringList{QStringLiteral("clip_00-00-01.png")});
        QFile saved(request.outputPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("half whole"));
    }

    // Left to run, the same export ends with the whole image under a free name and nothing else;
    // a file that has the plain name stays as it was.
    void longImageTakesItsNameWhole()
    {
        const QString out = tvxtest::freshScratchDir(QStringLiteral("whole"));
        tvxtest::writeFile(out + QStringLiteral("/export_long.png"), "not ours");
        VideoToImageViewModel model(&m_environment, m_prober.get());
        model.setOutputDirectory(out);
        QVERIFY(queueFullHdFrames(model));
        model.setOutputLongImage(true);
        QSignalSpy done(&model, &VideoToImageViewModel::exportBatchFinished);
        model.exportList();
        QVERIFY(tvxtest::waitUntil([&] { return done.count() > 0; }, 120000));
        QVERIFY2(done.at(0).at(0).toBool(), qPrintable(done.at(0).at(1).toString()));
        QCOMPARE(filesIn(out), (QStringList{"export_long(1).png", "export_long.png"}));
        const QImage stitched(out + QStringLiteral("/export_long(1).png"));
        QCOMPARE(stitched.size(), QSize(1920, 50 * 1080));
        QCOMPARE(stitched.pixelColor(0, 0).alpha(), 255);
        QFile mine(out + QStringLiteral("/export_long.png"));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("not ours"));
    }
};

QTEST_GUILESS_MAIN(FrameToolsGuardsTest)
#include "tst_frametools_guards.moc"
