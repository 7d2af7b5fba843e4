// The capture and to-image tools against the real ffmpeg: captured frames read back, series
// counts per mode, the long image, time-outs and the wait at exit.
#include "CaptureFixtures.h"
#include "TestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tools/common/FrameToolSupport.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_to_image/VideoToImageViewModel.h"

#include "tools/video_to_image/VideoToImageWork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace tools;

namespace {

// Joins the times with ", " in QString::number's default form, for failure messages only.
QString toText(const QList<double> &times)
{
    QStringList texts;
    for (double t : times)
        texts << QString::number(t);
    return texts.join(", ");
}

} // namespace

// All tests share one FFmpegEnvironment; every test builds its own view models over it and the
// shared prober.
class TstCaptureReal : public QObject
{
    Q_OBJECT

    FFmpegEnvironment m_environment;
    // Created in initTestCase, after initRealFrameToolSuite has set up the suite, and then shared
    // by every test.
    std::unique_ptr<FFprobeService> m_prober;
    // The colour band clip: 160x120, 3 s at 25 fps, red, green, then blue for a second each.
    QString m_clip;

    // True once probing has ended within 20 s, whether or not the source was accepted;
    // theProbeDecides depends on this to load files that are refused.
    template <typename Model> bool loadSource(Model &model, const QString &path)
    {
        model.setSourceFromUrl(path);
        return tvxtest::waitUntil([&] { return !model.probingSource(); }, 20000);
    }

private slots:
    void initTestCase()
    {
        // A catalog that did not load fails the whole case before any model is made.
        QVERIFY(capturefix::initRealFrameToolSuite());
        m_prober = std::make_unique<FFprobeService>(&m_environment);
        m_clip = capturefix::colourBandClip("bands.mp4");
        QVERIFY(!m_clip.isEmpty());
    }

    // However a job ended, it let go of its child and of its temporary files' records.
    void cleanup() { QVERIFY(tvxtest::childRecordsReleased()); }

    // Each time lies well inside one colour's second; 3.0 s is the clip's very end and must still
    // give a frame, the last one, which is blue.
    void captureFormatsAtSize_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<char>("channel");
        QTest::newRow("png red") << "PNG" << 0.5 << 'r';
        QTest::newRow("jpg green") << "JPG" << 1.5 << 'g';
        QTest::newRow("webp blue") << "WEBP" << 2.5 << 'b';
        QTest::newRow("bmp green") << "BMP" << 1.2 << 'g';
        QTest::newRow("end of the time line gives the last frame") << "PNG" << 3.0 << 'b';
    }
    void captureFormatsAtSize()
    {
        QFETCH(QString, format);
        QFETCH(double, seconds);
        QFETCH(char, channel);
        VideoCaptureViewModel model(&m_environment, m_prober.get());
        // Spaces in the row name become underscores, so each row writes into its own folder.
        const QString out =
            tvxtest::scratchPath("captures/" + QString(QTest::currentDataTag()).replace(' ', '_'));
        model.setOutputDirectory(out);
        QVERIFY(loadSource(model, m_clip));
        QVERIFY(model.canCapture());
        // The default width is the source's own, 160.
        QCOMPARE(model.outputWidth(), 160);
        // With the aspect locked to 160x120, a width of 80 gives 80 * 120 / 160 = 60.
        model.setOutputWidth(80); // the lock gives 60
        QCOMPARE(model.outputHeight(), 60);
        model.setOutputFormat(format);
        model.setCaptureTimeSeconds(seconds);
        QSignalSpy finished(&model, &VideoCaptureViewModel::captureFinished);
        model.captureFrame();
        // The capture runs asynchronously: the model is busy right after the call and reports
        // through captureFinished.
        QVERIFY(model.busy());
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        // captureFinished carries success, a message and the saved path, at positions 0, 1 and 2.
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
        const QString path = finished.at(0).at(2).toString();
        QCOMPARE(path, model.lastOutputPath());
        // The extension follows the chosen format through frames::extensionForFormat, e.g. "JPG"
        // to its own extension.
        QVERIFY(path.endsWith("." + frames::extensionForFormat(format)));
        const QImage image(path);
        QCOMPARE(image.size(), QSize(80, 60));
        QCOMPARE(capturefix::dominantChannel(image), channel);

        // The same second again never replaces the first image.
        model.captureFrame();
        // The second capture's signal is the spy's second entry; its name gains "(1)" before the
        // extension.
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        QVERIFY(finished.at(1).at(2).toString().contains("(1)."));
    }

    // runCapture is called directly and synchronously, with no model; 4096 bytes of 'z' are not a
    // decodable video.
    void failedCaptureLeavesNothing()
    {
        const QString garbage =
            tvxtest::writeFile(tvxtest::scratchPath("garbage.mp4"), QByteArray(4096, 'z'));
        VideoCaptureViewModel::CaptureRequest request;
        request.grab.ffmpegPath = m_environment.ffmpegExecutablePath();
        request.grab.sourcePath = garbage;
        request.grab.outputPath = tvxtest::scratchPath("failed/out.png");
        request.grab.format = "PNG";
        const auto result = VideoCaptureViewModel::runCapture(request, nullptr);
        QVERIFY(!result.success);
        // The detail is left empty and the text compared as a prefix, since the real message
        // carries ffmpeg's detail after it.
        QVERIFY(result.message.startsWith(
            i18n::t("tool.video_capture.error.capture_failed_with_detail", {{"detail", QString()}})));
        // A failed run must not leave an output file behind.
        QVERIFY(!QFileInfo::exists(request.grab.outputPath));
    }

    // A stalled ffmpeg is killed at the limit and its partial image goes with it. It would stall
    // for an hour: only the limit can end the run.
    void timedOutCaptureRemovesItsImage()
    {
        // The fake takes its last argument as the output path, writes "partial" into it and then
        // sleeps an hour.
        const QString fake = tvxtest::writeScript(tvxtest::scratchPath("fake/ffmpeg"),
                                                  "for a in \"$@\"; do out=\"$a\"; done\n"
                                                  "printf partial > \"$out\"\nexec sleep 3600\n");
        // A 300 ms capture limit and 200 ms of grace before the kill; these timings are global to
        // the process.
        frames::Timings quick;
        quick.captureMs = 300;
        quick.killGraceMs = 200;
        frames::setTimings(quick);
        VideoCaptureViewModel::CaptureRequest request;
        request.grab.ffmpegPath = fake;
        request.grab.sourcePath = m_clip;
        request.grab.outputPath = tvxtest::scratchPath("stalled/out.png");
        // The request's limit is read back from the timings just set.
        request.timeoutMs = frames::timings().captureMs;
        const auto result = VideoCaptureViewModel::runCapture(request, nullptr);
        // Restored before any check, since a failed QCOMPARE returns at once and would leave the
        // short limits for every later test.
        frames::setTimings(capturefix::generousTimings());
        // The message must be the time-out text, not a generic failure.
        QCOMPARE(result.message, i18n::t("tool.video_capture.error.timeout"));
        QVERIFY(!QFileInfo::exists(request.grab.outputPath));
    }

    // For the 3 s, 25 fps clip: one frame per second gives 3, every 5th of 75 frames gives 15,
    // every frame gives 75.
    void seriesFrameCounts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("count");
        QTest::newRow("every second") << "time_interval" << 3;
        QTest::newRow("every 5th frame") << "frame_interval" << 15;
        QTest::newRow("every frame") << "all_frames" << 75;
    }
    void seriesFrameCounts()
    {
        QFETCH(QString, mode);
        QFETCH(int, count);
        // "[1]" and "%" in the name: frames are matched literally and the pattern escapes "%".
        const QString source = tvxtest::scratchPath("series/clip 100% [1].mp4");
        // The copy is made once and kept, so later rows and destroyedWhileWorking reuse it.
        if (!QFileInfo::exists(source))
            QVERIFY(QFile::copy(m_clip, source));
        VideoToImageViewModel model(&m_environment, m_prober.get());
        QVERIFY(loadSource(model, source));
        // The series' end defaults to the whole probed duration.
        QCOMPARE(model.continuousEndSeconds(), double(model.durationSeconds()));
        model.setCaptureMode("continuous");
        model.setContinuousMode(mode);
        // Both intervals are set on every row; only the one the mode uses counts.
        model.setFrameInterval(5);
        model.setTimeIntervalSeconds(1);
        // Kept as a spy on the preview list; the count and names are read from the model.
        QSignalSpy items(&model, &VideoToImageViewModel::previewItemsChanged);
        model.addToExportList();
        QVERIFY(model.addingToListBusy());
        // A series of all 75 frames can take a while, hence up to 60 s.
        QVERIFY(tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 60000));
        QCOMPARE(model.previewCount(), count);
        const QString first = model.previewItems().first().toMap().value("name").toString();
        // Names are the source's base name, "_batch_", then a six-digit counter that starts at
        // 000001, with the brackets and "%" kept literally.
        QVERIFY2(first.startsWith("clip 100% [1]_batch_") && first.endsWith("_000001.png"),
                 qPrintable(first));
        // The preview folder holds exactly the queued frames and nothing else.
        QCOMPARE(QDir(model.previewFolder()).entryList(QDir::Files).size(), count);
    }

    // A series by time interval holds the frames on screen at the range's start and every
    // interval after it, each within a frame of its time, in the queue and in the long image
    // alike: the frame that began last at or before the time, never one from past the range's
    // end, and the same frame twice only where the source shows it at both times. Times before
    // the video's first frame give that frame once, for the last of them.
    void seriesFramesAtTheirTimes_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("interval");
        QTest::addColumn<QList<double>>("times");
        // The end is not asked for itself: 0 to 10 every 2 s asks 0, 2, 4, 6 and 8, and 10 is left
        // out.
        QTest::newRow("0 to 10 s every 2 s") << "plain" << 0.0 << 10.0 << 2.0 << QList<double>{0, 2, 4, 6, 8};
        // 3.41 s falls between the plain clip's frames at 3.40 and 3.44 s, so the frame of 3.40 s
        // is expected; 4.91 s gives that of 4.88 s, each within the 0.041 s tolerance.
        QTest::newRow("from 3.41 s, between two frames, every 1.5 s")
            << "plain" << 3.41 << 9.0 << 1.5 << QList<double>{3.41, 4.91, 6.41, 7.91};
        QTest::newRow("from 5 s to the end every 3 s")
            << "plain" << 5.0 << 12.0 << 3.0 << QList<double>{5, 8, 11};
        // The video starts at 3 s, so asks at 0 and 2 s give its first frame once; then 4, 6 and 8
        // s follow as asked.
        QTest::newRow("video 3 s after its sound, 0 to 10 s every 2 s")
            << "late video" << 0.0 << 10.0 << 2.0 << QList<double>{3, 4, 6, 8};
        // Asks at 0, 1, 2 and 3 s all give the frame that starts at 3 s, which is listed once.
        QTest::newRow("video 3 s after its sound, 0 to 10 s every 1 s")
            << "late video" << 0.0 << 10.0 << 1.0 << QList<double>{3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("video 3 s after its sound, from 2 s every 2 s")
            << "late video" << 2.0 << 13.0 << 2.0 << QList<double>{3, 4, 6, 8, 10, 12};
        // The whole range lies before the video, so only its first frame comes out.
        QTest::newRow("video 3 s after its sound, a range before it")
            << "late video" << 0.0 << 2.5 << 1.0 << QList<double>{3};
        // Its timestamps start at 1.5 s, yet the frames read back at the asked times on the time
        // line counted from the file's start.
        QTest::newRow("one key frame, 2 to 8 s every 2 s")
            << "one key frame" << 2.0 << 8.0 << 2.0 << QList<double>{2, 4, 6};
        QTest::newRow("one key frame, 6.3 s to the end every 1 s")
            << "one key frame" << 6.3 << 10.0 << 1.0 << QList<double>{6.3, 7.3, 8.3, 9.3};
        // After 5 s there is a frame every 0.5 s: asks at 5.3, 5.8 ... 8.8 s give the frames at
        // 5.0, 5.5 ... 8.5 s, and 9.3 s, the end, is not asked.
        QTest::newRow("variable rate, 5.3 to 9.3 s every 0.5 s")
            << "variable rate" << 5.3 << 9.3 << 0.5 << QList<double>{5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5};
        // A frame on screen at two asked times is in the series twice.
        QTest::newRow("variable rate, across its change of rate every 0.25 s")
            << "variable rate" << 4.9 << 6.2 << 0.25 << QList<double>{4.9, 5, 5, 5.5, 5.5, 6};
    }
    void seriesFramesAtTheirTimes()
    {
        QFETCH(QString, clip);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, interval);
        QFETCH(QList<double>, times);
        // The plain clip's clock moves once a frame, 25 steps a second; the others move 20 a
        // second.
        const int steps = clip == "plain" ? 25 : capturefix::kStepsPerSecond;
        const QString source = capturefix::clockClip(clip);
        QVERIFY(!source.isEmpty());
        VideoToImageViewModel model(&m_environment, m_prober.get());
        // Every run of non-word characters in the row name becomes "_", so each row has its own
        // folder.
        const QString out = tvxtest::scratchPath(
            "on_time/" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        // Emptied first so an export_long.png from an earlier run cannot be read as this one's.
        QDir(out).removeRecursively();
        model.setOutputDirectory(out);
        QVERIFY(loadSource(model, source));
        model.setCaptureMode("continuous");
        model.setContinuousMode("time_interval");
        model.setContinuousEndSeconds(end);
        model.setContinuousStartSeconds(start);
        model.setTimeIntervalSeconds(interval);
        model.addToExportList();
        QVERIFY(tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 60000));
        QList<double> queued;
        // Each queued frame's time is read from the clock drawn in its own picture.
        for (const QVariant &item : model.previewItems())
            queued << capturefix::clockSeconds(QImage(item.toMap().value("path").toString()), steps);
        QVERIFY2(
            queued.size() == times.size(),
            qPrintable(QStringLiteral("frames at %1 s, expected %2 s").arg(toText(queued), toText(times))));
        // 0.041 s allows one plain-clip frame (0.04 s) between asked time and frame start, e.g.
        // 4.91 s read as 4.88 s.
        for (int i = 0; i < times.size(); ++i)
            QVERIFY2(qAbs(queued.at(i) - times.at(i)) <= 0.041,
                     qPrintable(QStringLiteral("frame %1 at %2 s, expected %3 s")
                                    .arg(i)
                                    .arg(queued.at(i))
                                    .arg(times.at(i))));

        // The same queue is then exported as one long image, frame under frame in queue order.
        model.setOutputLongImage(true);
        QSignalSpy exported(&model, &VideoToImageViewModel::exportBatchFinished);
        model.exportList();
        QVERIFY(exported.wait(tvxtest::scaledMs(20000)));
        QVERIFY2(exported.at(0).at(0).toBool(), qPrintable(exported.at(0).at(1).toString()));
        const QImage stitched(out + "/export_long.png");
        // Each 160x120 frame adds 120 rows, so five frames make 160x600.
        QCOMPARE(stitched.size(), QSize(160, 120 * times.size()));
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(capturefix::clockSeconds(stitched.copy(0, 120 * i, 160, 120), steps), queued.at(i));
    }

    // The capture saves the frame on screen at the chosen time: the last that began at or before
    // it, also where frames last long, and the video's first frame before the video begins.
    void captureFrameOnScreen_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("frame");
        // In the 20 fps part, 4.97 s lies in the frame that starts at 4.95 s.
        QTest::newRow("variable rate, 20 fps part") << "variable rate" << 4.97 << 4.95;
        // In the 2 fps part the frame of 5.0 s lasts until 5.5 s, so 5.20 s still shows it.
        QTest::newRow("variable rate, 5.20 s") << "variable rate" << 5.20 << 5.0;
        QTest::newRow("variable rate, 5.74 s") << "variable rate" << 5.74 << 5.5;
        QTest::newRow("variable rate, 7.30 s") << "variable rate" << 7.30 << 7.0;
        QTest::newRow("variable rate, on a frame's start") << "variable rate" << 8.0 << 8.0;
        // Before the video starts at 3 s, its first frame is the one saved.
        QTest::newRow("video 3 s after its sound, at 0 s") << "late video" << 0.0 << 3.0;
        QTest::newRow("video 3 s after its sound, 4.52 s") << "late video" << 4.52 << 4.5;
        // In the one-key-frame clip, 6.33 s must give the frame of 6.30 s, decoded from the single
        // key frame at the start.
        QTest::newRow("one key frame, 6.33 s") << "one key frame" << 6.33 << 6.3;
    }
    void captureFrameOnScreen()
    {
        QFETCH(QString, clip);
        QFETCH(double, seconds);
        QFETCH(double, frame);
        const QString source = capturefix::clockClip(clip);
        QVERIFY(!source.isEmpty());
        VideoCaptureViewModel model(&m_environment, m_prober.get());
        model.setOutputDirectory(tvxtest::scratchPath(
            "on_screen/" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_")));
        QVERIFY(loadSource(model, source));
        model.setCaptureTimeSeconds(seconds);
        QSignalSpy finished(&model, &VideoCaptureViewModel::captureFinished);
        model.captureFrame();
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
        const double saved =
            capturefix::clockSeconds(QImage(finished.at(0).at(2).toString()), capturefix::kStepsPerSecond);
        // The clock is read in whole steps of 0.05 s, so the saved frame must match the expected
        // one exactly.
        QVERIFY2(qAbs(saved - frame) < 0.001,
                 qPrintable(QStringLiteral("frame of %1 s, expected %2 s").arg(saved).arg(frame)));
    }

    void addThenExportListAndLongImage()
    {
        VideoToImageViewModel model(&m_environment, m_prober.get());
        const QString out = tvxtest::scratchPath("to_image_out");
        model.setOutputDirectory(out);
        QVERIFY(loadSource(model, m_clip));
        model.setOutputFormat("JPG");
        // 0.5 s is in the red second and 2.5 s in the blue one.
        for (double t : {0.5, 2.5}) {
            model.setSingleCaptureTimeSeconds(t);
            model.addToExportList();
            QVERIFY(tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 20000));
        }
        QCOMPARE(model.previewCount(), 2);
        QCOMPARE(model.previewItems().at(0).toMap().value("name").toString(),
                 QStringLiteral("bands_00-00-00.jpg"));
        model.setOutputLongImage(true);
        QVERIFY(model.outputLongImage());
        QSignalSpy done(&model, &VideoToImageViewModel::exportBatchFinished);
        model.exportList();
        QVERIFY(done.wait(tvxtest::scaledMs(20000)));
        QVERIFY2(done.at(0).at(0).toBool(), qPrintable(done.at(0).at(1).toString()));
        // A successful export empties the queue.
        QCOMPARE(model.previewCount(), 0);
        const QImage stitched(out + "/export_long.jpg");
        // Two 160x120 frames stacked give 160x240, the first on top.
        QCOMPARE(stitched.size(), QSize(160, 240));
        QCOMPARE(capturefix::dominantChannel(stitched.copy(0, 0, 160, 120)), 'r');
        QCOMPARE(capturefix::dominantChannel(stitched.copy(0, 120, 160, 120)), 'b');
        // The exported frames' files go on the pool, after the finish is told.
        QVERIFY(
            tvxtest::waitUntil([&] { return QDir(model.previewFolder()).entryList(QDir::Files).isEmpty(); },
                               tvxtest::scaledMs(20000)));
    }

    // An export the disk cannot take is reported, and the queue keeps its frames for another try.
    void exportOnAFullDiskKeepsTheQueue_data()
    {
        // The limit is 0 bytes for "nothing fits" and one byte short of the largest file for the
        // other rows.
        QTest::addColumn<bool>("longImage");
        QTest::addColumn<bool>("lastBlockOnly");
        QTest::newRow("long image, nothing fits") << true << false;
        QTest::newRow("long image, all but the last byte fits") << true << true;
        QTest::newRow("list, all but the last byte of a frame fits") << false << true;
    }
    void exportOnAFullDiskKeepsTheQueue()
    {
        QFETCH(bool, longImage);
        QFETCH(bool, lastBlockOnly);
        VideoToImageViewModel model(&m_environment, m_prober.get());
        const QString out = tvxtest::scratchPath(
            "full_disk/" + QString(QTest::currentDataTag()).replace(QRegularExpression("[ ,]+"), "_"));
        model.setOutputDirectory(out);
        // Two frames taken from this fixture, which the retry below shows to be 320x240 each.
        QVERIFY(loadSource(model, tvxtest::fixtures::mkvWithTracks()));
        for (double t : {0.5, 2.5}) {
            model.setSingleCaptureTimeSeconds(t);
            model.addToExportList();
            QVERIFY(tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 20000));
        }
        QStringList frames;
        for (const QVariant &item : model.previewItems())
            frames << item.toMap().value("path").toString();
        QCOMPARE(frames.size(), 2);
        // The room the largest file needs: the stitched image, measured on a copy written where
        // there is room, or the smaller frame, so that no frame fits.
        qint64 size = qMin(QFileInfo(frames.at(0)).size(), QFileInfo(frames.at(1)).size());
        if (longImage) {
            // The measuring copy sits beside the output folder, not in it, so the folder can be
            // checked for emptiness later.
            const QString measured = out + "_measured.png";
            // Removed first so the size is that of a fresh stitch.
            QFile::remove(measured);
            QVERIFY(toimage::stitchImagesVertically(frames, measured));
            size = QFileInfo(measured).size();
        }
        // Larger than the file's write buffer (16 KiB), so the last byte fails in the final flush.
        QVERIFY2(size > 20 * 1024, qPrintable(QString::number(size)));

        model.setOutputLongImage(longImage);
        QSignalSpy done(&model, &VideoToImageViewModel::exportBatchFinished);
        {
            // The block bounds the limit: its destructor restores the process's file size limit
            // before the checks and the retry below.
            capturefix::FileSizeLimit full(lastBlockOnly ? size - 1 : 0);
            // Without an active limit the disk would not be "full" and the row would prove
            // nothing.
            QVERIFY(full.active());
            model.exportList();
            QVERIFY(done.wait(tvxtest::scaledMs(20000)));
        }
        QCOMPARE(done.at(0).at(0).toBool(), false);
        // The tool's text, then the cause: the file grew past what it may be.
        QCOMPARE(done.at(0).at(1).toString(),
                 i18n::t(longImage ? "tool.video_to_image.error.long_image_write_failed"
                                   : "tool.video_to_image.error.no_image_exported_check_queue") +
                     QLatin1Char(' ') + i18n::t("tool.common.cause.file_too_large"));
        // The failed export keeps both frames queued and their files on disk.
        QCOMPARE(model.previewCount(), 2);
        for (const QString &frame : qAsConst(frames))
            QVERIFY(QFileInfo::exists(frame));
        // No partial image or frame is left in the output folder.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());

        // With room again the same queue goes out whole.
        model.exportList();
        // The retry's result is the spy's second entry.
        QVERIFY(done.wait(tvxtest::scaledMs(20000)));
        QVERIFY2(done.at(1).at(0).toBool(), qPrintable(done.at(1).at(1).toString()));
        QCOMPARE(model.previewCount(), 0);
        if (longImage)
            QCOMPARE(QImage(out + "/export_long.png").size(), QSize(320, 480));
        else
            QCOMPARE(QDir(out).entryList(QDir::Files).size(), 2);
    }

    // A "%d" in the source's name is part of the image's name: the frame asked for is saved under the
    // reported name, and a file named as ffmpeg would count it is left alone.
    void counterPatternInSourceName_data()
    {
        // The same source name is tried with each tool.
        QTest::addColumn<bool>("toImage");
        QTest::newRow("capture tool") << false;
        QTest::newRow("to-image tool") << true;
    }
    void counterPatternInSourceName()
    {
        QFETCH(bool, toImage);
        // Each tool has its own folder, removed and made again so earlier runs leave nothing.
        const QString folder = tvxtest::scratchPath(toImage ? "pattern/to_image" : "pattern/capture");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // "%d" is what ffmpeg's image writer would take as a frame counter.
        const QString source = folder + "/clip 50%d.mp4";
        QVERIFY(QFile::copy(m_clip, source));
        // The expected stamps for 1.5 s differ by tool: whole seconds for the to-image tool,
        // seconds with milliseconds for the capture tool.
        const QString stamp = toImage ? "00-00-01" : "00-00-01.000";
        QString path;
        QString bystander;
        if (toImage) {
            VideoToImageViewModel model(&m_environment, m_prober.get());
            // The bystander carries the name a counter of 1 put in place of "%d" would give; it is
            // written before the source is loaded.
            bystander = tvxtest::writeFile(model.previewFolder() + "/clip 501_" + stamp + ".png", "mine");
            QVERIFY(loadSource(model, source));
            model.setSingleCaptureTimeSeconds(1.5);
            model.addToExportList();
            QVERIFY(tvxtest::waitUntil([&] { return !model.addingToListBusy(); }, 20000));
            QCOMPARE(model.previewCount(), 1);
            path = model.previewItems().first().toMap().value("path").toString();
            // At 1.5 s the band clip is green, at its own 160x120 size.
            QCOMPARE(QImage(path).size(), QSize(160, 120));
            QCOMPARE(capturefix::dominantChannel(QImage(path)), 'g');
        } else {
            VideoCaptureViewModel model(&m_environment, m_prober.get());
            model.setOutputDirectory(folder);
            bystander = tvxtest::writeFile(folder + "/clip 501_" + stamp + ".png", "mine");
            QVERIFY(loadSource(model, source));
            model.setCaptureTimeSeconds(1.5);
            QSignalSpy finished(&model, &VideoCaptureViewModel::captureFinished);
            model.captureFrame();
            QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
            QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
            path = finished.at(0).at(2).toString();
            QCOMPARE(capturefix::dominantChannel(QImage(path)), 'g');
        }
        // The saved name keeps "%d" literally.
        QCOMPARE(QFileInfo(path).fileName(), "clip 50%d_" + stamp + ".png");
        QFile mine(bystander);
        QVERIFY(mine.open(QIODevice::ReadOnly));
        // The bystander still holds its four bytes, so nothing wrote over it.
        QCOMPARE(mine.readAll(), QByteArray("mine"));
    }

    // A phone's sideways clip and anamorphic PAL: the default size is the displayed one, the lock
    // keeps the displayed aspect, and the saved frame, the queued frames and the long image all
    // show ffmpeg's own upright picture, neither turned nor squeezed.
    void framesAsShown_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QSize>("displayed");
        // The phone clip is shown upright at 360x640; the PAL clip's 16:9 sample aspect shows as
        // 1024x576.
        QTest::newRow("sideways phone clip") << tvxtest::fixtures::sidewaysPhoneMp4() << QSize(360, 640);
        QTest::newRow("PAL 16:9") << tvxtest::fixtures::anamorphicPalMp4() << QSize(1024, 576);
    }
    void framesAsShown()
    {
        QFETCH(QString, clip);
        QFETCH(QSize, displayed);
        QVERIFY(!clip.isEmpty());
        // ffmpeg's own picture at 1 s, brought to the displayed size, is the standard every output
        // is compared with.
        const QImage reference = capturefix::referenceFrame(clip, 1.0, displayed);
        QVERIFY(!reference.isNull());
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '_');

        VideoCaptureViewModel capture(&m_environment, m_prober.get());
        capture.setOutputDirectory(tvxtest::scratchPath("shown/" + tag));
        QVERIFY(loadSource(capture, clip));
        // The default output size is the displayed size, not the stored one.
        QCOMPARE(QSize(capture.outputWidth(), capture.outputHeight()), displayed);
        capture.setCaptureTimeSeconds(1.0);
        QSignalSpy captured(&capture, &VideoCaptureViewModel::captureFinished);
        capture.captureFrame();
        QVERIFY(captured.wait(20000));
        QVERIFY2(captured.at(0).at(0).toBool(), qPrintable(captured.at(0).at(1).toString()));
        const QImage saved(captured.at(0).at(2).toString());
        QCOMPARE(saved.size(), displayed);
        // Below 8 of 255 on average: re-encoding costs a few units, while a turned or squeezed
        // frame differs far more.
        QVERIFY2(capturefix::meanDifference(saved, reference) < 8,
                 qPrintable(QString::number(capturefix::meanDifference(saved, reference))));
        // The lock halves both sides of the displayed size, not of the stored one.
        capture.setOutputWidth(displayed.width() / 2);
        // For the phone clip, a width of 180 must give 320.
        QCOMPARE(capture.outputHeight(), displayed.height() / 2);

        VideoToImageViewModel toImage(&m_environment, m_prober.get());
        const QString out = tvxtest::scratchPath("shown_long/" + tag);
        toImage.setOutputDirectory(out);
        QVERIFY(loadSource(toImage, clip));
        QCOMPARE(QSize(toImage.outputWidth(), toImage.outputHeight()), displayed);
        // One single frame at 1 s, then a series every second, all in the same queue.
        toImage.setSingleCaptureTimeSeconds(1.0);
        toImage.addToExportList();
        QVERIFY(tvxtest::waitUntil([&] { return !toImage.addingToListBusy(); }, 20000));
        toImage.setCaptureMode("continuous");
        toImage.setContinuousMode("time_interval");
        toImage.setTimeIntervalSeconds(1);
        toImage.addToExportList();
        QVERIFY(tvxtest::waitUntil([&] { return !toImage.addingToListBusy(); }, 20000));
        // The single frame and the series' frames make three.
        QCOMPARE(toImage.previewCount(), 3);
        for (const QVariant &item : toImage.previewItems())
            QCOMPARE(QImage(item.toMap().value("path").toString()).size(), displayed);
        // The first queued item is the single frame at 1 s, the time of the reference.
        const QImage queued(toImage.previewItems().first().toMap().value("path").toString());
        QVERIFY2(capturefix::meanDifference(queued, reference) < 8,
                 qPrintable(QString::number(capturefix::meanDifference(queued, reference))));

        toImage.setOutputLongImage(true);
        QSignalSpy exported(&toImage, &VideoToImageViewModel::exportBatchFinished);
        toImage.exportList();
        QVERIFY(exported.wait(20000));
        QVERIFY2(exported.at(0).at(0).toBool(), qPrintable(exported.at(0).at(1).toString()));
        const QImage stitched(out + "/export_long.png");
        // Three frames stacked: the displayed width and three times its height.
        QCOMPARE(stitched.size(), QSize(displayed.width(), 3 * displayed.height()));
        // The top slice is the single frame at 1 s.
        const QImage top = stitched.copy(QRect(QPoint(0, 0), displayed));
        QVERIFY2(capturefix::meanDifference(top, reference) < 8,
                 qPrintable(QString::number(capturefix::meanDifference(top, reference))));
    }

    // A 4.02 s transport stream from 10 h on, a key frame a second: every time inside the probed
    // 5 s gives a frame, the one ffmpeg decodes at that time, and past the last frame the last.
    void transportStreamToItsEnd_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("atThatTime");
        // The last row asks past the stream's last frame at about 4.02 s; only its size is
        // checked.
        QTest::newRow("1 s") << 1.0 << true;
        QTest::newRow("3.5 s") << 3.5 << true;
        QTest::newRow("4.0 s") << 4.0 << true;
        QTest::newRow("4.9 s, past the last frame") << 4.9 << false;
    }
    void transportStreamToItsEnd()
    {
        QFETCH(double, seconds);
        QFETCH(bool, atThatTime);
        const QString clip = tvxtest::fixtures::tenHourTransportStream();
        QVERIFY(!clip.isEmpty());
        VideoCaptureViewModel model(&m_environment, m_prober.get());
        model.setOutputDirectory(
            tvxtest::scratchPath("ts_end/" + QString(QTest::currentDataTag()).replace(' ', '_')));
        QVERIFY(loadSource(model, clip));
        // The probed duration is a whole 5 s, though the stream lasts 4.02 s.
        QCOMPARE(model.durationSeconds(), 5);
        model.setCaptureTimeSeconds(seconds);
        QSignalSpy finished(&model, &VideoCaptureViewModel::captureFinished);
        model.captureFrame();
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
        const QImage saved(finished.at(0).at(2).toString());
        // Every row, past the end included, gives a full 320x240 frame.
        QCOMPARE(saved.size(), QSize(320, 240));
        if (!atThatTime)
            return;
        // ffmpeg's frame at that time, decoded from the start rather than found by a seek.
        const QString referencePath =
            tvxtest::scratchPath("ts_end/reference_" + QString::number(seconds) + ".png");
        // With "-ss" after "-i", ffmpeg decodes from the start and drops frames up to that time;
        // "-update 1" writes one image under a name without a counter.
        const auto r =
            tvxtest::runProcess("ffmpeg", {"-v", "error", "-y", "-i", clip, "-ss", QString::number(seconds),
                                           "-frames:v", "1", "-update", "1", referencePath});
        const QImage reference(referencePath);
        QVERIFY(r.exitCode == 0 && !reference.isNull());
        QVERIFY2(capturefix::meanDifference(saved, reference) < 8,
                 qPrintable(QString::number(capturefix::meanDifference(saved, reference))));
    }

    // The probe decides, not the name: a video under a name the player does not list is taken,
    // and a song is no video whatever its name. Both frame tools say so once they have read it,
    // not that it is damaged, and cannot take a frame of it.
    void theProbeDecides_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("video");
        // Each file is made once and reused; an empty path on failure makes the test's existence
        // check fail.
        const auto made = [](const QString &name, const QStringList &arguments) {
            const QString path = tvxtest::scratchPath("probe_decides/" + name);
            if (QFileInfo::exists(path))
                return path;
            const auto r =
                tvxtest::runProcess("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i"} +
                                                  arguments + QStringList{path});
            return r.exitCode == 0 ? path : QString();
        };
        // A GIF is a video by its probe: 160x120 at 10 fps for 2 s.
        QTest::newRow("animated GIF") << made("moving.gif", {"testsrc2=s=160x120:r=10:d=2"}) << true;
        // ".m2t" is a transport stream under a name the player does not list; 320x240.
        QTest::newRow("camcorder transport stream .m2t")
            << made("camcorder.m2t",
                    {"testsrc2=s=320x240:r=25:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mpegts"})
            << true;
        QTest::newRow("Ogg with sound only")
            << made("sound.ogg", {"sine=frequency=440:duration=2", "-c:a", "libvorbis"}) << false;
        QTest::newRow("MP3 whose only picture is its cover") << tvxtest::fixtures::coverArtMp3() << false;
        QTest::newRow("AAC in MP4 with its cover") << tvxtest::fixtures::coverArtAacMp4() << false;
        // A plain MP3 copied under a ".mp4" name; QFile::copy leaves an existing copy in place.
        const QString tone = tvxtest::scratchPath("songs/tone.mp4");
        QDir().mkpath(QFileInfo(tone).absolutePath());
        QFile::copy(tvxtest::fixtures::audioMp3(), tone);
        QTest::newRow("MP3 sound named .mp4") << tone << false;
    }
    void theProbeDecides()
    {
        QFETCH(QString, file);
        QFETCH(bool, video);
        QVERIFY(QFileInfo::exists(file));
        // A non-video must be refused with exactly one "not a video" message, a video with none.
        const QStringList refusal =
            video ? QStringList() : QStringList{i18n::t("tool.common.error.not_video")};

        VideoCaptureViewModel capture(&m_environment, m_prober.get());
        QSignalSpy captureRefused(&capture, &VideoCaptureViewModel::sourceLoadFailed);
        // Loading ends even for a refused file, since loadSource waits only for probing to stop.
        QVERIFY(loadSource(capture, file));
        // The path is kept even when the file is refused.
        QCOMPARE(capture.sourcePath(), file);
        QStringList said;
        for (const QList<QVariant> &signal : qAsConst(captureRefused))
            said << signal.at(0).toString();
        QCOMPARE(said, refusal);
        // A refused source cannot be captured.
        QCOMPARE(capture.canCapture(), video);

        VideoToImageViewModel toImage(&m_environment, m_prober.get());
        QSignalSpy toImageRefused(&toImage, &VideoToImageViewModel::sourceLoadFailed);
        QVERIFY(loadSource(toImage, file));
        QCOMPARE(toImage.sourcePath(), file);
        said.clear();
        for (const QList<QVariant> &signal : qAsConst(toImageRefused))
            said << signal.at(0).toString();
        QCOMPARE(said, refusal);
        QCOMPARE(toImage.canAddToList(), video);
        if (video)
            QCOMPARE(QSize(toImage.outputWidth(), toImage.outputHeight()),
                     file.endsWith(".gif") ? QSize(160, 120) : QSize(320, 240));
    }

    // The preview folder starts empty: frames of an earlier run are never listed again.
    void previewFolderEmptiedAtStart()
    {
        QString folder;
        {
            // Neither model needs ffmpeg here, so both get null environment and prober.
            VideoToImageViewModel first(nullptr, nullptr);
            // Both models use the same preview folder, which lets the second see the first's
            // leftover.
            folder = first.previewFolder();
            tvxtest::writeFile(folder + "/left_over.png", "x");
        }
        // Building the second model empties the folder of files but keeps the folder.
        VideoToImageViewModel second(nullptr, nullptr);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
    }

    // Destroying the view models while their jobs run stops and awaits them.
    void destroyedWhileWorking()
    {
        const QString fake =
            tvxtest::writeScript(tvxtest::scratchPath("fake_slow/ffmpeg"), "exec sleep 30\n");
        FFmpegEnvironment slowEnvironment(tvxtest::scratchPath("fake_slow"));
        Q_UNUSED(slowEnvironment)
        QElapsedTimer timer;
        timer.start();
        {
            VideoCaptureViewModel model(&m_environment, m_prober.get());
            QVERIFY(loadSource(model, m_clip));
            // The capture is started and the source changed at once, so the model is still busy
            // when the block ends and it is destroyed.
            model.captureFrame();
            model.setSourceFromUrl(tvxtest::scratchPath("series/clip 100% [1].mp4"));
            QVERIFY(model.busy());
        }
        {
            VideoToImageViewModel model(&m_environment, m_prober.get());
            QVERIFY(loadSource(model, m_clip));
            model.setCaptureMode("continuous");
            model.setContinuousMode("all_frames");
            // A series of every frame is started; waitForJobs must succeed within 5 s (scaled)
            // before the model goes.
            model.addToExportList();
            QVERIFY(model.waitForJobs(tvxtest::scaledMs(5000)));
        }
        // Only a hang reaches this: the jobs were stopped, not waited out.
        QVERIFY(timer.elapsed() < tvxtest::scaledMs(15000));
        Q_UNUSED(fake)
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TstCaptureReal)
#include "tst_capture_real.moc"
