// Rules of the capture and to-image tools without ffmpeg: argument lists, names, setters,
// long-image limits and texts.
#include "TestSupport.h"
#include "core/SettingsFileWrites.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "ffmpeg/TimingProfile.h"
#include "i18n/I18n.h"
#include "tasks/PoolJob.h"
#include "tools/common/FrameToolSupport.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_to_image/VideoToImageViewModel.h"
#include "tools/video_to_image/VideoToImageWork.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace tools;

// Qt Test case for the capture and to-image rules. QTest runs each private slot in the order it is
// declared. A slot whose name ends in _data fills the table of rows for the slot of the same name
// without the suffix, which then reads each row through QFETCH and runs once per row. Several
// tests write fake ffmpeg and ffprobe shell scripts into scratch folders, so they run without any
// real media tools.
class TstCaptureRules : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this once, before any other slot, so the shared process setup is done first.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        // The Chinese translation is loaded before any test compares i18n::t texts. Statuses and
        // error messages produced by the code under test can then be matched word for word.
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
    }

    // Each row pairs a format and quality preset with the flags expected after the frame filter.
    // PNG medium gives -compression_level 6, JPG low gives -q:v 12, JPG high gives 2, WEBP medium
    // gives 75 and BMP gives no quality flag. The unknown preset "best" falls back to high, so
    // WEBP gets 90. Format case does not matter, since "jpg" and "JPG" behave the same.
    void frameGrabArguments_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("tail");
        // Without a size the frame comes out at the displayed size, square pixels.
        const QStringList displayed{"-vf", "scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1"};
        QTest::newRow("png medium, source size")
            << "PNG"
            << "medium" << 0 << 0 << 65.7 << displayed + QStringList{"-compression_level", "6"};
        // With only a width of 640 and a height of 0, no explicit scale is built; the
        // displayed-size chain is used just as when no size is given.
        QTest::newRow("jpg low, one side only")
            << "JPG"
            << "low" << 640 << 0 << 1.0 << displayed + QStringList{"-q:v", "12"};
        // With both sides given, scale=640:360 replaces the displayed-size expression instead of
        // following it.
        QTest::newRow("jpg high scaled")
            << "jpg"
            << "high" << 640 << 360 << 1.0 << QStringList{"-vf", "scale=640:360,setsar=1", "-q:v", "2"};
        QTest::newRow("webp medium") << "WEBP"
                                     << "medium" << 0 << 0 << 0.0 << displayed + QStringList{"-q:v", "75"};
        // A negative time is treated like time 0: no -ss is added, and the start-of-file filter is
        // used.
        QTest::newRow("bmp has no quality") << "BMP"
                                            << "low" << 0 << 0 << -3.0 << displayed;
        QTest::newRow("unknown preset is high")
            << "WEBP"
            << "best" << 0 << 0 << 0.0 << displayed + QStringList{"-q:v", "90"};
    }
    void frameGrabArguments()
    {
        QFETCH(QString, format);
        QFETCH(QString, preset);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, seconds);
        QFETCH(QStringList, tail);
        frames::FrameGrabRequest request;
        request.sourcePath = "/v/in.mp4";
        request.outputPath = "/o/out.png";
        request.format = format;
        request.qualityPreset = preset;
        request.width = width;
        request.height = height;
        request.seconds = seconds;
        // The false argument asks for the seek-based list. decodedFrameArguments passes true for
        // the list that decodes from earlier.
        const QStringList args = frames::buildShownFrameArguments(request, false);
        // Decoding starts at the key frame before the time (or at the file's start, where the first
        // frame also stands for a time before it); the frame on screen at the time is kept.
        QStringList head{"-v", "error", "-nostdin", "-n"};
        // -ss is added only for a positive time. Rows at 0 s or at a negative time open the file
        // at its start.
        if (seconds > 0)
            head << "-ss" << frames::secondsArgument(seconds);
        head << "-noaccurate_seek"
             << "-i"
             << "/v/in.mp4"
             << "-frames:v"
             << "1";
        // The start-of-file form moves only frame N=0 to min(floor(t + 0.000001), 0), where t is
        // its time in seconds. A first frame at 0.04 s becomes 0, and one at -0.5 s becomes -1.
        // Either way it covers time 0 and is never pushed after it, so fps with round=up and a
        // trim from 0 to 1 keep it. The small addend stops a time such as 0.9999999 from flooring
        // one second too low.
        const QString shown =
            seconds > 0
                ? "fps=1/1.000000:round=up,trim=start_pts=0:end_pts=1"
                : "setpts='if(eq(N\\,0)\\,min(floor((PTS*TB)/1.000000+0.000001)\\,0)*1.000000\\,PTS*TB)/TB',"
                  "fps=1/1.000000:round=up,trim=start_pts=0:end_pts=1";
        QStringList expectedTail = tail;
        // Every tail starts with "-vf", so index 1 is the filter string. The shown-frame filter is
        // placed ahead of the row's scaling chain, separated by a comma.
        expectedTail[1] = shown + "," + tail.at(1);
        // The list always ends with "-update 1" and the output path, which lets ffmpeg write one
        // fixed file name without a frame-number pattern.
        QCOMPARE(args, head + expectedTail + QStringList({"-update", "1", "/o/out.png"}));
        // The head carries -n, so ffmpeg refuses to replace an existing output. A -y anywhere
        // would turn that into silent overwriting.
        QVERIFY(!args.contains("-y"));
    }

    // ffmpeg that decodes nothing at the asked time gives the last frame only at the video's end;
    // anywhere else the last frame would be the wrong picture.
    void lastFrameOnlyAtTheEnd_data()
    {
        // duration is the whole-second length with fractions rounded up, and 0 means unknown.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("saved");
        QTest::newRow("middle of the video") << 1.0 << 3 << false;
        // At exactly the rounded length (3.0 of 3), the last frame is the right picture.
        QTest::newRow("end of the time line") << 3.0 << 3 << true;
        // 2.5 s lies within the last second of a 3 s duration, so falling back to the last frame
        // is allowed.
        QTest::newRow("last second of a duration rounded up") << 2.5 << 3 << true;
        // 3.02 s rounds up to 4, and its last frame starts before 3.
        QTest::newRow("within a frame of the second below the rounded duration") << 2.99 << 4 << true;
        // With no known duration, the time can never be shown to be at the end, so nothing is
        // saved.
        QTest::newRow("duration unknown") << 2.0 << 0 << false;
    }
    // The fake ffmpeg takes its last argument as the output path and writes only on an -sseof
    // call. Any image therefore comes from the last-frame fallback, never from the normal grab.
    void lastFrameOnlyAtTheEnd()
    {
        QFETCH(double, seconds);
        QFETCH(int, duration);
        QFETCH(bool, saved);
        // Writes an image only when asked for the last frame.
        const QString fake = tvxtest::writeScript(tvxtest::scratchPath("fake_end/ffmpeg"),
                                                  "for a in \"$@\"; do out=\"$a\"; done\n"
                                                  "case \"$*\" in *-sseof*) printf last > \"$out\";; esac\n");
        frames::FrameGrabRequest request;
        request.ffmpegPath = fake;
        // The source only needs to exist on disk; the fake ffmpeg never reads it.
        request.sourcePath = tvxtest::writeFile(tvxtest::scratchPath("fake_end/in.mp4"), "x");
        // Naming the output after the row tag keeps one row's image from being taken as the next
        // row's result.
        request.outputPath = tvxtest::scratchPath("fake_end/" + QString(QTest::currentDataTag()) + ".png");
        request.seconds = seconds;
        request.durationSeconds = duration;
        // The 10000 ms limit is far above what the script needs, so time never decides the outcome
        // here. The null last argument passes no further object to the call.
        const frames::FrameGrabOutcome outcome = frames::grabFrame(request, 10000, nullptr);
        QCOMPARE(outcome.end == frames::FrameGrabOutcome::End::Saved, saved);
        // Checking the disk as well proves that an End other than Saved leaves no file behind.
        QCOMPARE(QFileInfo::exists(request.outputPath), saved);
    }

    // A seek that gives no frame is followed by decoding from 10 s before the time, or from the
    // start: the time is then counted from where decoding starts.
    void decodedFrameArguments_data()
    {
        // head is the expected list between "-n" and "-frames:v", and shown is the expected frame
        // filter.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("head");
        QTest::addColumn<QString>("shown");
        // At 3.5 s, less than 10 s from the start, no -ss is given. PTS*TB-3.500 makes the asked
        // time 0, and the first frame is pulled to a whole second at or before it, for example 0 s
        // becomes -4.
        QTest::newRow("near the start: decoded from it")
            << 3.5 << QStringList{"-noaccurate_seek", "-i", "/v/in.ts"}
            << "setpts='if(eq(N\\,0)\\,min(floor((PTS*TB-3.500)/"
               "1.000000+0.000001)\\,0)*1.000000\\,PTS*TB-3.500)/"
               "TB',fps=1/1.000000:round=up,trim=start_pts=0:end_pts=1";
        // At 65.25 s, decoding starts at 65.25 - 10 = 55.250. setpts=PTS-10.000/TB moves
        // timestamps back by 10 s, so the asked time sits at 0 and the same fps and trim pick it.
        QTest::newRow("later: from 10 s before")
            << 65.25 << QStringList{"-ss", "55.250", "-noaccurate_seek", "-i", "/v/in.ts"}
            << "setpts=PTS-10.000/TB,fps=1/1.000000:round=up,trim=start_pts=0:end_pts=1";
    }
    void decodedFrameArguments()
    {
        QFETCH(double, seconds);
        QFETCH(QStringList, head);
        QFETCH(QString, shown);
        frames::FrameGrabRequest request;
        request.sourcePath = "/v/in.ts";
        request.outputPath = "/o/out.png";
        request.seconds = seconds;
        // true selects the list that decodes from earlier, used after a seek that gave no frame.
        const QStringList args = frames::buildShownFrameArguments(request, true);
        const QStringList start{"-v", "error", "-nostdin", "-n"};
        // Only the prefix and the four arguments after it are compared. The quality flags that
        // follow depend on format defaults that other tests cover.
        QCOMPARE(args.mid(0, start.size() + head.size()), start + head);
        // With no size set, the displayed-size scale follows the shown-frame filter.
        QCOMPARE(args.mid(start.size() + head.size(), 4),
                 (QStringList{"-frames:v", "1", "-vf",
                              shown + ",scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1"}));
        // The output path stays the final argument on this path too.
        QVERIFY(args.endsWith("/o/out.png"));
    }

    // Every run's whole argument list, written out: the builders share their parts, and no list
    // may change when they are rearranged.
    void wholeArgumentLists_data()
    {
        // run names the builder and its time. The part after the first '-' is parsed as seconds,
        // and expected is the full argument list.
        QTest::addColumn<QString>("run");
        QTest::addColumn<QStringList>("expected");
        // At 0 s, the shown-frame grab uses the start-of-file filter and no -ss. PNG medium adds
        // -compression_level 6.
        QTest::newRow("grab at the start")
            << "grab-0"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.ts",
                           "-frames:v",
                           "1",
                           "-vf",
                           "setpts='if(eq(N\\,0)\\,min(floor((PTS*TB)/"
                           "1.000000+0.000001)\\,0)*1.000000\\,PTS*TB)/TB',fps=1/"
                           "1.000000:round=up,trim=start_pts=0:end_pts=1,scale=iw*max(1\\,sar):ih*max(1\\,1/"
                           "sar),setsar=1",
                           "-compression_level",
                           "6",
                           "-update",
                           "1",
                           "/o/out.png"};
        // Above 60 s, the test switches the request to JPG at 1280x720. The list then shows an
        // explicit scale and the medium JPG quality of -q:v 6.
        QTest::newRow("grab later, JPG")
            << "grab-65"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-ss",
                           "65.000",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.ts",
                           "-frames:v",
                           "1",
                           "-vf",
                           "fps=1/1.000000:round=up,trim=start_pts=0:end_pts=1,scale=1280:720,setsar=1",
                           "-q:v",
                           "6",
                           "-update",
                           "1",
                           "/o/out.jpg"};
        // The decoded form at 3 s starts from the file's start, because 3 s is within 10 s of it,
        // and subtracts 3.000 inside setpts.
        QTest::newRow("decoded near the start")
            << "decoded-3"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.ts",
                           "-frames:v",
                           "1",
                           "-vf",
                           "setpts='if(eq(N\\,0)\\,min(floor((PTS*TB-3.000)/"
                           "1.000000+0.000001)\\,0)*1.000000\\,PTS*TB-3.000)/TB',fps=1/"
                           "1.000000:round=up,trim=start_pts=0:end_pts=1,scale=iw*max(1\\,sar):ih*max(1\\,1/"
                           "sar),setsar=1",
                           "-compression_level",
                           "6",
                           "-update",
                           "1",
                           "/o/out.png"};
        // The decoded form at 65 s seeks to 65 - 10 = 55.000 and shifts timestamps back by 10 s.
        QTest::newRow("decoded later, JPG")
            << "decoded-65"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-ss",
                           "55.000",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.ts",
                           "-frames:v",
                           "1",
                           "-vf",
                           "setpts=PTS-10.000/TB,fps=1/"
                           "1.000000:round=up,trim=start_pts=0:end_pts=1,scale=1280:720,setsar=1",
                           "-q:v",
                           "6",
                           "-update",
                           "1",
                           "/o/out.jpg"};
        // The last-frame list seeks to 3 s before the end with -sseof -3. It has no -frames:v and
        // no shown-frame filter; -update 1 keeps overwriting the one output, so the final decoded
        // frame remains.
        QTest::newRow("last frame") << "last"
                                    << QStringList{"-v",
                                                   "error",
                                                   "-nostdin",
                                                   "-n",
                                                   "-sseof",
                                                   "-3",
                                                   "-i",
                                                   "/v/in.ts",
                                                   "-vf",
                                                   "scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1",
                                                   "-compression_level",
                                                   "6",
                                                   "-update",
                                                   "1",
                                                   "/o/out.png"};
        // The range 12.5 to 30 s at a 2 s interval has times 12.5, 14.5 … 28.5, which is 9 of
        // them, so trim keeps pts 0 to 8. setpts=PTS+1 turns those into 1 to 9, and -frame_pts 1
        // names each file by its pts. A time that yields no frame therefore leaves a gap at its
        // number.
        QTest::newRow("series by time")
            << "series-time"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-ss",
                           "12.500",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.ts",
                           "-vf",
                           "fps=1/"
                           "2.000000:round=up,trim=start_pts=0:end_pts=9,setpts=PTS+1,scale=iw*max(1\\,sar):"
                           "ih*max(1\\,1/sar),setsar=1",
                           "-vsync",
                           "vfr",
                           "-frame_pts",
                           "1",
                           "-q:v",
                           "2",
                           "/p/in_batch_20260102_030405006_%06d.jpg"};
        // With fromEarlier set and firstTimesOnly at 3, decoding starts 10 s before the range, at
        // 12.5 - 10 = 2.500. PTS-10 puts the range start back at 0, and end_pts=3 keeps only the
        // first three times.
        QTest::newRow("series by time, decoded again from earlier")
            << "series-time-again"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-ss",
                           "2.500",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.ts",
                           "-vf",
                           "setpts=PTS-10.000/TB,fps=1/"
                           "2.000000:round=up,trim=start_pts=0:end_pts=3,setpts=PTS+1,scale=iw*max(1\\,sar):"
                           "ih*max(1\\,1/sar),setsar=1",
                           "-vsync",
                           "vfr",
                           "-frame_pts",
                           "1",
                           "-q:v",
                           "2",
                           "/p/in_batch_20260102_030405006_%06d.jpg"};
        // Frame-interval mode uses an accurate seek, because -noaccurate_seek is absent. -t 17.500
        // is the range length 30 - 12.5. select keeps frames whose index n is divisible by 3,
        // counting from the seek point.
        QTest::newRow("series every 3rd frame")
            << "series-frames"
            << QStringList{"-v",
                           "error",
                           "-nostdin",
                           "-n",
                           "-ss",
                           "12.500",
                           "-i",
                           "/v/in.ts",
                           "-t",
                           "17.500",
                           "-vf",
                           "select='not(mod(n\\,3))',scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1",
                           "-vsync",
                           "vfr",
                           "-q:v",
                           "2",
                           "/p/in_batch_20260102_030405006_%06d.jpg"};
        // All-frames mode has no select filter, and -vsync 0 passes every frame through with its
        // own timestamp.
        QTest::newRow("series all frames") << "series-all"
                                           << QStringList{"-v",
                                                          "error",
                                                          "-nostdin",
                                                          "-n",
                                                          "-ss",
                                                          "12.500",
                                                          "-i",
                                                          "/v/in.ts",
                                                          "-t",
                                                          "17.500",
                                                          "-vf",
                                                          "scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1",
                                                          "-vsync",
                                                          "0",
                                                          "-q:v",
                                                          "2",
                                                          "/p/in_batch_20260102_030405006_%06d.jpg"};
    }
    // One test body covers both builders, so a change to a shared part shows up in every affected
    // row at once.
    void wholeArgumentLists()
    {
        QFETCH(QString, run);
        QFETCH(QStringList, expected);
        QStringList args;
        if (run.startsWith("grab") || run.startsWith("decoded") || run == "last") {
            frames::FrameGrabRequest request;
            request.sourcePath = "/v/in.ts";
            request.outputPath = "/o/out.png";
            request.format = "PNG";
            request.qualityPreset = "medium";
            // section('-', 1) gives the text after the first dash. "last" has no dash, so it
            // parses as 0 s.
            request.seconds = run.section('-', 1).toDouble();
            // Only the two 65 s rows cross this threshold, which gives them the JPG format and the
            // 1280x720 size.
            if (request.seconds > 60) {
                request.format = "JPG";
                request.width = 1280;
                request.height = 720;
                request.outputPath = "/o/out.jpg";
            }
            if (run.startsWith("grab"))
                args = frames::buildShownFrameArguments(request, false);
            else if (run.startsWith("decoded"))
                args = frames::buildShownFrameArguments(request, true);
            else
                args = frames::buildLastFrameArguments(request);
        } else {
            toimage::AddRequest request;
            request.sourcePath = "/v/in.ts";
            request.previewFolder = "/p";
            request.format = "JPG";
            request.qualityPreset = "high";
            request.captureMode = "continuous";
            // Anything other than the two named series runs maps to time_interval, including both
            // time rows.
            request.continuousMode = run == "series-frames" ? "frame_interval"
                                     : run == "series-all"  ? "all_frames"
                                                            : "time_interval";
            request.rangeStart = 12.5;
            request.rangeEnd = 30;
            request.timeIntervalSeconds = 2;
            request.frameInterval = 3;
            // A fixed clock value makes the stamp in the output pattern predictable.
            request.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
            // seriesTimes derives the shown times from the range and interval. The "again" row
            // then overrides them to imitate a re-decode of the first three times from earlier.
            frames::ShownFrames times = toimage::seriesTimes(request);
            if (run == "series-time-again") {
                times.fromEarlier = true;
                times.firstTimesOnly = 3;
            }
            // Only the arguments are compared here; seriesArguments also checks the prefix.
            args = toimage::buildSeriesPlan(request, times).arguments;
        }
        QCOMPARE(args, expected);
    }

    // Near the end a decoding that takes too long (a heavy video) is cut at half the time, and
    // the last frame still comes in time.
    void slowDecodingNearTheEndStillGivesTheLastFrame()
    {
        // Only the -sseof call writes. A call whose arguments contain setpts runs sleep 30 through
        // exec, so the shell is replaced by sleep and stopping that process ends the hang.
        const QString fake = tvxtest::writeScript(tvxtest::scratchPath("fake_slow_end/ffmpeg"),
                                                  "for a in \"$@\"; do out=\"$a\"; done\n"
                                                  "case \"$*\" in\n"
                                                  "*-sseof*) printf last > \"$out\" ;;\n"
                                                  "*setpts*) exec sleep 30 ;;\n"
                                                  "esac\n");
        frames::FrameGrabRequest request;
        request.ffmpegPath = fake;
        request.sourcePath = tvxtest::writeFile(tvxtest::scratchPath("fake_slow_end/in.mp4"), "x");
        request.outputPath = tvxtest::scratchPath("fake_slow_end/out.png");
        // The time equals the 3 s duration, so the last-frame fallback is allowed once the first
        // try is cut off.
        request.seconds = 3.0;
        request.durationSeconds = 3;
        // scaledMs adjusts 4000 ms for the test machine. Even so, it is far below the 30 s sleep,
        // so Saved can only come from cutting the hanging decode.
        const frames::FrameGrabOutcome outcome = frames::grabFrame(request, tvxtest::scaledMs(4000), nullptr);
        // Comparing as int lets a failure print the two End values as numbers.
        QCOMPARE(int(outcome.end), int(frames::FrameGrabOutcome::End::Saved));
        QVERIFY(QFileInfo::exists(request.outputPath));
    }

    // All rows use BMP, which adds no quality flag, so middle holds everything between "-n" and
    // the output pattern.
    void seriesArguments_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("middle");
        const QString displayed = "scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1";
        // Each image is the frame on screen at its time, numbered by that time.
        QTest::newRow("time interval 2 s over 10-20")
            << "time_interval" << 10.0 << 20.0 << 0
            << QStringList{"-ss",
                           "10.000",
                           "-noaccurate_seek",
                           "-i",
                           "/v/in.mp4",
                           "-vf",
                           "fps=1/2.000000:round=up,trim=start_pts=0:end_pts=5,setpts=PTS+1," + displayed,
                           "-vsync",
                           "vfr",
                           "-frame_pts",
                           "1"};
        // Frame-interval mode always writes -ss, even 0.000. An interval of 1 keeps every frame,
        // and no -frame_pts is used, because numbering follows output order.
        QTest::newRow("frame interval 1")
            << "frame_interval" << 0.0 << 3.0 << 0
            << QStringList{"-ss",    "0.000", "-i",  "/v/in.mp4",
                           "-t",     "3.000", "-vf", "select='not(mod(n\\,1))'," + displayed,
                           "-vsync", "vfr"};
        // A range of 0 to 0 means the whole video, so no -t is given. Width 1280 with height 720
        // gives an explicit scale instead of the displayed-size chain.
        QTest::newRow("all frames scaled, whole video")
            << "all_frames" << 0.0 << 0.0 << 1280
            << QStringList{"-ss",    "0.000", "-i", "/v/in.mp4", "-vf", "scale=1280:720,setsar=1",
                           "-vsync", "0"};
        // A start of 5 and an end of 2 are swapped, giving -ss 2.000 and -t 3.000.
        QTest::newRow("reversed range")
            << "all_frames" << 5.0 << 2.0 << 0
            << QStringList{"-ss", "2.000", "-i", "/v/in.mp4", "-t", "3.000", "-vf", displayed, "-vsync", "0"};
    }
    void seriesArguments()
    {
        QFETCH(QString, mode);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(int, width);
        QFETCH(QStringList, middle);
        toimage::AddRequest request;
        request.sourcePath = "/v/in.mp4";
        request.previewFolder = "/p";
        request.format = "BMP";
        request.continuousMode = mode;
        request.captureMode = "continuous";
        request.rangeStart = start;
        request.rangeEnd = end;
        request.timeIntervalSeconds = 2;
        request.frameInterval = 1;
        request.width = width;
        // A height is set only when a width is set, so the whole-video row is the only one with an
        // explicit size.
        request.height = width > 0 ? 720 : 0;
        request.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        const toimage::SeriesPlan plan = toimage::buildSeriesPlan(request, toimage::seriesTimes(request));
        // The prefix is the source's base name, then _batch_, then the clock stamp. Frame files
        // add _%06d and the extension to it.
        QCOMPARE(plan.prefix, QStringLiteral("in_batch_20260102_030405006"));
        QCOMPARE(plan.arguments, QStringList({"-v", "error", "-nostdin", "-n"}) + middle +
                                     QStringList{"/p/in_batch_20260102_030405006_%06d.bmp"});
    }

    // "%" of a file name is literal in the ffmpeg pattern; "[1]" is literal when frames are listed.
    void seriesNamesWithSpecialCharacters()
    {
        toimage::AddRequest request;
        request.sourcePath = "/v/100% [1].mp4";
        request.previewFolder = tvxtest::scratchPath("series_names");
        QDir().mkpath(request.previewFolder);
        request.format = "PNG";
        request.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        const toimage::SeriesPlan plan = toimage::buildSeriesPlan(request, toimage::seriesTimes(request));
        // The prefix keeps the source name's characters as they are, including "%" and the
        // brackets.
        QCOMPARE(plan.prefix, QStringLiteral("100% [1]_batch_20260102_030405006"));
        // In the ffmpeg output pattern, "%" is doubled to "%%" so that only %06d is read as the
        // frame counter.
        QVERIFY(plan.arguments.last().endsWith("/100%% [1]_batch_20260102_030405006_%06d.png"));
        // The five files are two proper frames, the prefix without a counter, a name that would
        // match only if "[1]" were read as a one-character class, and a .jpg with the right
        // counter.
        for (const QString &name :
             {plan.prefix + "_000001.png", plan.prefix + "_000002.png", plan.prefix + ".png",
              QString("100% 1_batch_20260102_030405006_000001.png"), plan.prefix + "_000003.jpg"})
            tvxtest::writeFile(QDir(request.previewFolder).filePath(name), "x");
        // Only names of the form prefix, counter and .png count. That leaves the two numbered
        // PNGs, with number 000001 listed first.
        const QStringList frames = toimage::listSeriesFrames(request.previewFolder, plan.prefix, "png");
        QCOMPARE(frames.size(), 2);
        QVERIFY(frames.at(0).endsWith("_000001.png"));
    }

    // A series whose seek left its first times without a frame (the first image is number 3)
    // decodes only those times again, from well before the range; the images it has stay.
    void seriesDecodesItsMissingFirstTimesAgain()
    {
        // Every ffmpeg call appends its arguments to this log, so the test can count the runs and
        // inspect the second one.
        const QString log = tvxtest::scratchPath("fake_refill/calls.txt");
        QFile::remove(log);
        // The first run's arguments contain "-ss 5.000", and it writes only frames 3 and 4, as if
        // times 1 and 2 had no frame. Any other run writes 1 and 2. sed puts the number in place
        // of %06d in the output pattern.
        const QString fake =
            tvxtest::writeScript(tvxtest::scratchPath("fake_refill/ffmpeg"),
                                 "for a in \"$@\"; do out=\"$a\"; done\n"
                                 "echo \"$*\" >> '" +
                                     log +
                                     "'\n"
                                     "case \"$*\" in\n"
                                     "*\"-ss 5.000\"*) list='000003 000004' ;;\n"
                                     "*) list='000001 000002' ;;\n"
                                     "esac\n"
                                     "for n in $list; do printf x > \"$(printf '%s' \"$out\" | "
                                     "sed \"s/%06d/$n/\")\"; done\n");
        toimage::AddRequest request;
        request.ffmpegPath = fake;
        request.sourcePath = tvxtest::writeFile(tvxtest::scratchPath("fake_refill/src.ts"), "x");
        request.previewFolder = tvxtest::scratchPath("fake_refill/preview");
        // The folder is cleared first, so frames from an earlier run cannot fill the gap and hide
        // a missing re-decode.
        QDir(request.previewFolder).removeRecursively();
        QDir().mkpath(request.previewFolder);
        request.captureMode = "continuous";
        request.continuousMode = "time_interval";
        // The range 5 to 9 s at 1 s gives the four times 5, 6, 7 and 8, numbered 1 to 4.
        request.rangeStart = 5;
        request.rangeEnd = 9;
        request.timeIntervalSeconds = 1;
        request.format = "PNG";
        request.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        // runAdd runs the series, finds the gap before number 3 and starts the second ffmpeg run
        // for the missing times.
        const toimage::ExportResult result = toimage::runAdd(request, nullptr);
        QVERIFY2(result.success, qPrintable(result.message));
        QStringList names;
        for (const QString &path : result.producedFiles)
            names << QFileInfo(path).fileName();
        const QString prefix = "src_batch_20260102_030405006_";
        // The produced list holds the files from both runs in counter order, and frames 3 and 4
        // from the first run are kept.
        QCOMPARE(names, (QStringList{prefix + "000001.png", prefix + "000002.png", prefix + "000003.png",
                                     prefix + "000004.png"}));
        QFile calls(log);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = calls.readAll().trimmed().split('\n');
        // Exactly two runs: one seek-based run for the range and one re-decode.
        QCOMPARE(lines.size(), 2);
        // From the file's start (5 s is within 10 s of it), the range's start made time 0, two times.
        QVERIFY2(!lines.at(1).contains("-ss ") && lines.at(1).contains("PTS*TB-5.000") &&
                     lines.at(1).contains("trim=start_pts=0:end_pts=2,"),
                 lines.at(1).constData());
    }

    // A series that fails part-way leaves none of its frames behind; other files stay.
    void failedSeriesRemovesItsFrames()
    {
        // The fake writes frames 1 and 2, prints an error line on stderr and exits with status 1,
        // a failure after partial output.
        const QString fake =
            tvxtest::writeScript(tvxtest::scratchPath("fake_series/ffmpeg"),
                                 "for a in \"$@\"; do out=\"$a\"; done\n"
                                 "for n in 000001 000002; do printf x > \"$(printf '%s' \"$out\" | "
                                 "sed \"s/%06d/$n/\")\"; done\n"
                                 "echo 'broken stream' >&2; exit 1\n");
        toimage::AddRequest request;
        request.ffmpegPath = fake;
        request.sourcePath = tvxtest::writeFile(tvxtest::scratchPath("fake_series/src.mp4"), "x");
        request.previewFolder = tvxtest::scratchPath("fake_series/preview");
        request.captureMode = "continuous";
        request.continuousMode = "all_frames";
        request.format = "PNG";
        // The stamp is not checked here, so the real clock is enough.
        request.now = QDateTime::currentDateTime();
        QDir().mkpath(request.previewFolder);
        // This file does not match the series prefix, so cleanup after the failure must leave it
        // in place.
        const QString other = tvxtest::writeFile(request.previewFolder + "/queued_frame.png", "keep");
        const toimage::ExportResult result = toimage::runAdd(request, nullptr);
        QVERIFY(!result.success);
        // The stderr line reaches the user as the detail of the batch-export error text.
        QCOMPARE(result.message, i18n::t("tool.video_to_image.error.batch_export_failed_with_detail",
                                         {{"detail", "broken stream"}}));
        // Both partial frames are gone, and the folder holds only the file that was there before
        // the run.
        QCOMPARE(QDir(request.previewFolder).entryList(QDir::Files), QStringList{"queued_frame.png"});
        QVERIFY(QFileInfo::exists(other));
    }

    void timeTextAndPaths()
    {
        // 65.25 s splits into 0 h, 1 min and 5.250 s, always with three decimals.
        QCOMPARE(frames::formatDurationText(65.25), QStringLiteral("00:01:05.250"));
        // A negative time is shown as zero.
        QCOMPARE(frames::formatDurationText(-4), QStringLiteral("00:00:00.000"));
        // 90000 s is 25 h; hours keep counting past 24 and do not wrap.
        QCOMPARE(frames::formatDurationText(90000), QStringLiteral("25:00:00.000"));
        QCOMPARE(frames::normalizeLocalPath(" file:///tmp/a%20b.mp4 "), QStringLiteral("/tmp/a b.mp4"));
        QCOMPARE(frames::normalizeLocalPath("  "), QString());
        // Sizes are 1024-based. 524288 is half of 1024², shown with one decimal in MB, while GB
        // values get two decimals, so 1610612736 shows as 1.50 GB.
        QCOMPARE(toimage::formatBytesText(524288), QStringLiteral("0.5 MB"));
        QCOMPARE(toimage::formatBytesText(1073741824), QStringLiteral("1.00 GB"));
        QCOMPARE(toimage::formatBytesText(1610612736), QStringLiteral("1.50 GB"));
    }

    void captureNamesWithCollisions()
    {
        const QString dir = tvxtest::scratchPath("names");
        QDir().mkpath(dir);
        // Only the whole second goes into the name: 65.7, 65.2 and 65 all give 00-01-05.000, which
        // is what makes the later calls collide.
        const QString first = VideoCaptureViewModel::buildOutputPath("/v/movie.mkv", dir, 65.7, "JPG");
        QCOMPARE(first, dir + "/movie_00-01-05.000.jpg");
        tvxtest::writeFile(first, "x");
        const QString second = VideoCaptureViewModel::buildOutputPath("/v/movie.mkv", dir, 65.2, "JPG");
        // When the plain name exists, "(1)" goes before the extension, then "(2)" and so on.
        QCOMPARE(second, dir + "/movie_00-01-05.000(1).jpg");
        tvxtest::writeFile(second, "x");
        // A lower-case "jpg" gives the same lower-case extension as "JPG".
        QCOMPARE(VideoCaptureViewModel::buildOutputPath("/v/movie.mkv", dir, 65, "jpg"),
                 dir + "/movie_00-01-05.000(2).jpg");
        // A source with an empty base name falls back to "capture". GIF is not an output format,
        // so PNG is used.
        QCOMPARE(VideoCaptureViewModel::buildOutputPath("/v/.mp4", dir, 0, "GIF"),
                 dir + "/capture_00-00-00.000.png");
        // With no source there is no path; an empty string is returned, not a name under the
        // folder.
        QCOMPARE(VideoCaptureViewModel::buildOutputPath(QString(), dir, 0, "PNG"), QString());

        // Every numbered name taken: no name at all, never a fixed fallback onto a taken file.
        const QString full = tvxtest::scratchPath("names_full");
        QDir().mkpath(full);
        tvxtest::writeFile(full + "/a.png", "x");
        // The plain name and every counter from 1 up to kMaxNameCounter are taken, which leaves
        // freeNumberedPath no candidate.
        for (int i = 1; i <= frames::kMaxNameCounter; ++i)
            QFile(full + QStringLiteral("/a(%1).png").arg(i)).open(QIODevice::WriteOnly);
        QCOMPARE(frames::freeNumberedPath(full, "a", "png"), QString());
        // A request with only a source set is refused with the invalid-output-path text and
        // captures nothing.
        VideoCaptureViewModel::CaptureRequest request;
        request.grab.sourcePath = tvxtest::writeFile(tvxtest::scratchPath("names_src.mp4"), "x");
        const auto result = VideoCaptureViewModel::runCapture(request, nullptr);
        QVERIFY(!result.success);
        QCOMPARE(result.message, i18n::t("tool.video_capture.error.output_path_invalid"));
    }

    // A source named as long as a file name may be: the capture, the single frame, each frame of
    // a series and each exported copy keep their stamp and extension and fit NAME_MAX.
    void longNamesFit_data()
    {
        // kind picks which name builder is checked. taken makes the name collide first, or, for a
        // series, uses the widest counter. tail is the ending that has to survive shortening.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("tail");
        QTest::newRow("capture") << "capture" << false << "_00-01-05.000.jpg";
        QTest::newRow("capture, name taken") << "capture" << true << "_00-01-05.000(1).jpg";
        QTest::newRow("single frame") << "single" << false << "_00-01-05.png";
        QTest::newRow("single frame, name taken") << "single" << true << "_00-01-05(1).png";
        QTest::newRow("series frame") << "series" << false << "_batch_20260102_030405006_000001.png";
        // 2147483647 is the largest 32-bit signed int, so it is the longest counter a series frame
        // can get.
        QTest::newRow("series frame, widest counter")
            << "series" << true << "_batch_20260102_030405006_2147483647.png";
        QTest::newRow("exported copy of a series frame")
            << "export" << true << "_batch_20260102_030405006_000001(1).png";
    }

    void longNamesFit()
    {
        QFETCH(QString, kind);
        QFETCH(bool, taken);
        QFETCH(QString, tail);
        // Each row gets its own emptied folder, so files written by one row do not collide in
        // another.
        const QString dir = tvxtest::scratchPath("long_names/" + QString(QTest::currentDataTag()));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // The source name is at the 255 limit, so every stamp and counter added to it forces the
        // base name to be shortened.
        const QString sourceName = tvxtest::longCjkFileName(255, "mp4");
        const QString source = "/v/" + sourceName;
        // The unshortened base name, which shortenedNameProblem uses to check that only this part
        // was cut.
        const QString base = QFileInfo(sourceName).completeBaseName();

        toimage::AddRequest request;
        request.sourcePath = source;
        request.previewFolder = dir;
        request.format = "PNG";
        request.singleSeconds = 65.7;
        request.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        // The lambda rebuilds the path each time it is called. For "capture" and "single" rows
        // with taken, the second call sees the file from the first call and must add "(1)".
        const auto name = [&]() -> QString {
            if (kind == "capture")
                return VideoCaptureViewModel::buildOutputPath(source, dir, 65.7, "JPG");
            if (kind == "single")
                return toimage::singleFramePath(request);
            const toimage::SeriesPlan plan = toimage::buildSeriesPlan(request, toimage::seriesTimes(request));
            // Series rows build the frame name from the plan's prefix instead of calling
            // listSeriesFrames, so no files need to exist.
            const QString frame =
                plan.prefix + (taken && kind == "series" ? "_2147483647.png" : "_000001.png");
            if (kind == "series")
                return dir + "/" + frame;
            // The export copies a frame to the output folder under its own name, numbered there.
            const QString output = dir + "/out";
            QDir().mkpath(output);
            // The same frame name already exists in the output folder, so the export copy always
            // gets "(1)". Export rows therefore test the taken case in both of their runs.
            tvxtest::writeFile(output + "/" + frame, "taken");
            return frames::freeNumberedPath(output, QFileInfo(frame).completeBaseName(), "png");
        };
        // Series and export rows cover the taken case in their own way above, so only capture and
        // single rows write the first name here.
        if (taken && kind != "series" && kind != "export")
            tvxtest::writeFile(name(), "taken");
        const QString path = name();
        // An empty problem means the name keeps the tail, is made from a prefix of the base name,
        // and fits the name-length limit.
        const QString problem = tvxtest::shortenedNameProblem(path, base, tail);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (kind == "series") {
            // The pattern ffmpeg is given names the same frames.
            const toimage::SeriesPlan plan = toimage::buildSeriesPlan(request, toimage::seriesTimes(request));
            // The pattern handed to ffmpeg must use the same prefix that the expected frame names
            // do, or listing and cleanup would miss the frames.
            QCOMPARE(QFileInfo(plan.arguments.last()).fileName(), plan.prefix + "_%06d.png");
        }
        // Writing a real one-byte file proves that the file system accepts the shortened name.
        QVERIFY2(tvxtest::writeFile(path, "x") == path && QFileInfo(path).size() == 1, qPrintable(path));
    }

    void captureSetters()
    {
        // With no environment and no prober there is no source and no duration, so no upper bound
        // on the time and no source size apply.
        VideoCaptureViewModel model(nullptr, nullptr);
        QSignalSpy timeSpy(&model, &VideoCaptureViewModel::captureTimeChanged);
        QSignalSpy sizeSpy(&model, &VideoCaptureViewModel::outputResolutionChanged);
        model.setCaptureTimeSeconds(300); // no duration: no upper bound
        QCOMPARE(model.captureTimeSeconds(), 300.0);
        // A NaN time is stored as 0.
        model.setCaptureTimeSeconds(std::nan(""));
        QCOMPARE(model.captureTimeSeconds(), 0.0);
        model.setCaptureTimeSeconds(0);
        // Two signals: 300, then NaN becoming 0. Setting 0 again changes nothing and sends
        // nothing.
        QCOMPARE(timeSpy.count(), 2);
        // Stepping below zero stops at 0.
        model.stepCaptureTime(-500);
        QCOMPARE(model.captureTimeSeconds(), 0.0);

        const struct
        {
            int value;
            int stored;
        } widths[] = {{-5, 0}, {20000, 16384}, {1280, 1280}};
        for (const auto &row : widths) {
            model.setOutputWidth(row.value);
            QCOMPARE(model.outputWidth(), row.stored);
        }
        // Only 20000 becoming 16384 and the step to 1280 changed the value. A further 1280 sends
        // nothing.
        QCOMPARE(sizeSpy.count(), 2); // -5 stored 0 over 0: no change
        model.setOutputWidth(1280);
        QCOMPARE(sizeSpy.count(), 2);
        QCOMPARE(model.outputHeight(), 0); // no source size: the lock derives nothing

        const struct
        {
            const char *in;
            const char *format;
        } formats[] = {{" webp ", "WEBP"}, {"gif", "PNG"}, {"jpg", "JPG"}, {"bmp", "BMP"}};
        for (const auto &row : formats) {
            model.setOutputFormat(row.in);
            QCOMPARE(model.outputFormat(), QString(row.format));
        }
        // Presets are lower-cased, and an unknown one becomes high.
        model.setQualityPreset("LOW");
        QCOMPARE(model.qualityPreset(), QStringLiteral("low"));
        model.setQualityPreset("ultra");
        QCOMPARE(model.qualityPreset(), QStringLiteral("high"));

        // The result is the first value times the third over the second: 1280 × 1080 / 1920 = 720.
        // For the second call, 16384 × 1920 / 1080 rounds to 29127, and this function does not cut
        // it to the 16384 width limit.
        QCOMPARE(frames::lockedDimension(1280, 1920, 1080), 720);
        QCOMPARE(frames::lockedDimension(16384, 1080, 1920), qRound(16384.0 * 1920 / 1080));

        // Not ready: only the status text, no signal.
        QSignalSpy finished(&model, &VideoCaptureViewModel::captureFinished);
        // Without a valid source and output, captureFrame only sets the status text and never
        // emits captureFinished.
        model.captureFrame();
        QCOMPARE(model.statusMessage(), i18n::t("tool.video_capture.status.require_valid_source_and_output"));
        QCOMPARE(finished.count(), 0);
    }

    void outputFolderPersists()
    {
        const QString folder = tvxtest::scratchPath("chosen/deeper");
        {
            VideoCaptureViewModel model(nullptr, nullptr);
            QSignalSpy spy(&model, &VideoCaptureViewModel::outputDirectoryChanged);
            model.setOutputDirectory(QUrl::fromLocalFile(folder).toString());
            // An empty folder is ignored: the count stays at the one signal from the first call.
            model.setOutputDirectory("");
            QCOMPARE(spy.count(), 1);
        }
        // Written by the file's writer, off the GUI thread.
        QCOMPARE(app::settingswrites::finishAll(tvxtest::scaledMs(5000), false),
                 app::DeferredFileWriter::Outcome::OnDisk);
        // A new model reading the settings finds the folder, which proves the write reached the
        // file.
        VideoCaptureViewModel again(nullptr, nullptr);
        QCOMPARE(again.outputDirectory(), folder);
        QVERIFY(VideoCaptureViewModel::settingsFilePath().endsWith("video_capture.ini"));
        // The default folder is made off the GUI thread.
        VideoToImageViewModel toImage(nullptr, nullptr);
        QVERIFY(toImage.outputDirectory().endsWith("/video_to_image"));
        // Wait until every pool job has finished, so that the default folder has been created
        // before it is checked.
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(5000)));
        QVERIFY(QFileInfo(toImage.outputDirectory()).isDir());
    }

    // A new source that does not exist replaces the running probe and ends its flag once its own
    // look (off the GUI thread) finds no file; it is no failed source either.
    void missingSourceEndsProbing()
    {
        FFprobeService prober(nullptr);
        VideoCaptureViewModel model(nullptr, &prober);
        QSignalSpy captureRefused(&model, &VideoCaptureViewModel::sourceLoadFailed);
        const QString real = tvxtest::writeFile(tvxtest::scratchPath("probing/a.mp4"), "not a video");
        // A file that exists starts a probe. Its content is not a video, but the probe is replaced
        // before that matters.
        model.setSourceFromUrl(real);
        QVERIFY(model.probingSource());
        model.setSourceFromUrl(tvxtest::scratchPath("probing/missing.mp4"));
        QVERIFY(tvxtest::waitUntil([&] { return !model.probingSource(); }));
        // After the missing source, capturing stays off, no status text is shown and no
        // sourceLoadFailed is emitted.
        QVERIFY(!model.canCapture());
        QCOMPARE(model.statusMessage(), QString());
        QCOMPARE(captureRefused.count(), 0);

        // The same prober is shared, and the to-image model must keep the same rules.
        VideoToImageViewModel toImage(nullptr, &prober);
        QSignalSpy toImageRefused(&toImage, &VideoToImageViewModel::sourceLoadFailed);
        toImage.setSourceFromUrl(real);
        QVERIFY(toImage.probingSource());
        toImage.setSourceFromUrl(tvxtest::scratchPath("probing/missing.mp4"));
        QVERIFY(tvxtest::waitUntil([&] { return !toImage.probingSource(); }));
        QCOMPARE(toImage.statusMessage(), QString());
        QCOMPARE(toImageRefused.count(), 0);
    }

    // A probe of a good clip that runs out of time (a busy machine) says nothing of the clip: the
    // status tells so, the clip is not called unusable, and choosing it again probes it again.
    void timedOutProbeIsToldAndTriedAgain_data()
    {
        QTest::addColumn<bool>("toImage");
        QTest::newRow("capture") << false;
        QTest::newRow("to image") << true;
    }
    void timedOutProbeIsToldAndTriedAgain()
    {
        QFETCH(bool, toImage);
        // The fake ffprobe answers -version at once. For a probe, it waits while the "stall" file
        // exists, then prints the JSON for the clip.
        const QString root = tvxtest::freshScratchDir(QStringLiteral("probe-timeout"));
        // A 120 s 320x240 clip, once the file "stall" beside the program is gone.
        tvxtest::writeScript(root + QStringLiteral("/bin/ffprobe.exe"), QStringLiteral(R"SH(PATH=/usr/bin:/bin
D="$(dirname "$0")"
case "$*" in *-version*) exit 0 ;; esac
while [ -f "$D/stall" ]; do sleep 0.02; done
printf '{"format":{"duration":"120.000000"},"streams":[{"codec_type":"video","width":320,"height":240,"duration":"120.000000"}]}'
exit 0)SH"));
        // ffmpeg only has to exist and exit 0; this test never uses its output.
        tvxtest::writeScript(root + QStringLiteral("/bin/ffmpeg.exe"), QStringLiteral("exit 0\n"));
        const QString stall = tvxtest::writeFile(root + QStringLiteral("/bin/stall"), "1");
        const QString clip = tvxtest::writeFile(root + QStringLiteral("/clip.mp4"), "x");
        FFmpegEnvironment environment(root + QStringLiteral("/bin"));
        FFprobeService prober(&environment);
        // The two model types are held as a QObject, so the rest of the test goes through Qt's
        // meta-object calls: a string SIGNAL, invokeMethod by name and property() reads. The same
        // body serves both rows.
        std::unique_ptr<QObject> model;
        if (toImage)
            model = std::make_unique<VideoToImageViewModel>(&environment, &prober);
        else
            model = std::make_unique<VideoCaptureViewModel>(&environment, &prober);
        QSignalSpy refused(model.get(), SIGNAL(sourceLoadFailed(QString)));
        const auto choose = [&model, &clip] {
            QMetaObject::invokeMethod(model.get(), "setSourceFromUrl", Q_ARG(QString, clip));
        };
        // Wait for probingSource to turn false, with a 30 s limit scaled for the machine. Returns
        // whether that happened in time.
        const auto probed = [&model] {
            return tvxtest::waitUntil([&model] { return !model->property("probingSource").toBool(); },
                                      tvxtest::scaledMs(30000));
        };

        ffmpeg::TimingProfile timing;
        // A 200 ms probe limit makes the stalled probe time out quickly.
        timing.probeMs = 200;
        ffmpeg::setTimingProfile(timing);
        choose();
        QVERIFY(model->property("probingSource").toBool());
        const bool ended = probed();
        // The default timing is restored before the QVERIFY, which leaves the test on failure, so
        // a failure cannot leave the short limit in place for later tests.
        ffmpeg::setTimingProfile(ffmpeg::TimingProfile());
        QVERIFY(ended);
        QCOMPARE(model->property("statusMessage").toString(),
                 i18n::t("tool.common.status.probe_inconclusive"));
        QCOMPARE(refused.count(), 0);
        // Nothing was learned from the timed-out probe, so no duration is set.
        QCOMPARE(model->property("durationSeconds").toInt(), 0);

        // Removing the stall file lets the next probe answer straight away.
        QVERIFY(QFile::remove(stall));
        // Choosing the same clip again must start a new probe instead of reusing the timed-out
        // result.
        choose();
        QVERIFY(model->property("probingSource").toBool());
        QVERIFY(probed());
        // The clip's 120 s length now comes from the completed probe, and the status is cleared.
        QCOMPARE(model->property("durationSeconds").toInt(), 120);
        QCOMPARE(model->property("statusMessage").toString(), QString());
        QCOMPARE(refused.count(), 0);
    }

    void toImageSetters()
    {
        VideoToImageViewModel model(nullptr, nullptr);
        QSignalSpy rangeSpy(&model, &VideoToImageViewModel::continuousRangeChanged);
        // With the end at 20, a start of 30 pushes the end up to 30. An end of 10 then pulls the
        // start down to 10. Three changes, three signals.
        model.setContinuousEndSeconds(20);
        model.setContinuousStartSeconds(30); // start above end moves the end
        QCOMPARE(model.continuousEndSeconds(), 30.0);
        model.setContinuousEndSeconds(10); // end below start moves the start
        QCOMPARE(model.continuousStartSeconds(), 10.0);
        QCOMPARE(rangeSpy.count(), 3);

        const struct
        {
            double in;
            double stored;
        } intervals[] = {{0.01, 0.04}, {5000, 3600}, {std::nan(""), 0.04}, {2.5, 2.5}};
        for (const auto &row : intervals) {
            model.setTimeIntervalSeconds(row.in);
            QCOMPARE(model.timeIntervalSeconds(), row.stored);
        }
        // The frame interval is kept between 1 and 100000.
        model.setFrameInterval(0);
        QCOMPARE(model.frameInterval(), 1);
        model.setFrameInterval(200000);
        QCOMPARE(model.frameInterval(), 100000);
        // Modes are trimmed and lower-cased. An unknown capture mode becomes "single" and an
        // unknown continuous mode becomes "time_interval".
        model.setCaptureMode(" CONTINUOUS ");
        QCOMPARE(model.captureMode(), QStringLiteral("continuous"));
        model.setCaptureMode("other");
        QCOMPARE(model.captureMode(), QStringLiteral("single"));
        model.setContinuousMode("ALL_FRAMES");
        QCOMPARE(model.continuousMode(), QStringLiteral("all_frames"));
        model.setContinuousMode("x");
        QCOMPARE(model.continuousMode(), QStringLiteral("time_interval"));
        // In single mode, the timeline follows the single capture time.
        model.setSingleCaptureTimeSeconds(7);
        QCOMPARE(model.timelineSeconds(), 7.0);

        QSignalSpy longSpy(&model, &VideoToImageViewModel::outputLongImageChanged);
        // With an empty queue, turning the long image on is refused: the flag stays off, no signal
        // is sent and the status text explains why.
        model.setOutputLongImage(true);
        QVERIFY(!model.outputLongImage());
        QCOMPARE(longSpy.count(), 0);
        QCOMPARE(model.statusMessage(),
                 i18n::t("tool.video_to_image.error.queue_empty_cannot_enable_long_image"));
    }

    void longImageLimits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("over");
        // The PNG limit lies between 111 and 112 stacked 1080-pixel frames at width 1920, that is
        // between heights 119880 and 120960.
        QTest::newRow("111 1080p frames in PNG") << "PNG" << qint64(1920) << qint64(111 * 1080) << false;
        QTest::newRow("112 1080p frames in PNG") << "PNG" << qint64(1920) << qint64(112 * 1080) << true;
        // For BMP at width 4000, the limit lies between heights 67000 and 68000.
        QTest::newRow("67 of 4000x1000") << "BMP" << qint64(4000) << qint64(67 * 1000) << false;
        QTest::newRow("68 of 4000x1000") << "BMP" << qint64(4000) << qint64(68 * 1000) << true;
        // JPG and WEBP rows sit exactly at a fixed height limit: 65500 is allowed for JPG, and
        // 16383 for WEBP, while one pixel more is over.
        QTest::newRow("JPG at 65500") << "JPG" << qint64(100) << qint64(65500) << false;
        QTest::newRow("JPG above 65500") << "JPG" << qint64(100) << qint64(65501) << true;
        QTest::newRow("WEBP at 16383") << "WEBP" << qint64(100) << qint64(16383) << false;
        QTest::newRow("WEBP above 16383") << "WEBP" << qint64(100) << qint64(16384) << true;
    }
    void longImageLimits()
    {
        QFETCH(QString, format);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(bool, over);
        toimage::LongImageEstimate estimate;
        estimate.hasImages = true;
        estimate.maxWidth = width;
        estimate.totalHeight = height;
        // Four bytes per pixel, the same estimate estimateLongImage gives in
        // stitchingPlacesFramesCentred.
        estimate.estimatedBytes = width * height * 4;
        QCOMPARE(toimage::longImageOverLimit(estimate, format), over);
        // Rows that are over the limit must have a message naming the format's maximum height.
        if (over)
            QVERIFY(toimage::longImageOverLimitMessage(estimate, format)
                        .contains(QString::number(toimage::maxLongImageHeight(format))));
    }

    void stitchingPlacesFramesCentred()
    {
        const QString dir = tvxtest::scratchPath("stitch");
        QDir().mkpath(dir);
        // A 40x10 red frame and a 20x6 blue frame, saved as PNG and BMP, so both formats are read.
        QImage wide(40, 10, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QImage narrow(20, 6, QImage::Format_RGB32);
        narrow.fill(Qt::blue);
        QVERIFY(wide.save(dir + "/a.png"));
        QVERIFY(narrow.save(dir + "/b.bmp"));
        tvxtest::writeFile(dir + "/broken.png", "not an image");
        const QString out = dir + "/long.png";
        // The unreadable file is skipped without failing the stitch. The height is 10 + 6 = 16 and
        // the width is that of the widest frame.
        QVERIFY(toimage::stitchImagesVertically({dir + "/a.png", dir + "/broken.png", dir + "/b.bmp"}, out));
        const QImage result(out);
        QCOMPARE(result.size(), QSize(40, 16));
        QCOMPARE(QColor(result.pixel(0, 0)), QColor(Qt::red));
        // y = 12 falls in the second frame's rows 10 to 15. Area not covered by a narrower frame
        // stays black.
        QCOMPARE(QColor(result.pixel(9, 12)), QColor(Qt::black)); // left of the centred narrow frame
        QCOMPARE(QColor(result.pixel(10, 12)), QColor(Qt::blue)); // x = (40 - 20) / 2
        // The blue frame covers x 10 to 29, so x = 30 is the first black column to its right.
        QCOMPARE(QColor(result.pixel(30, 12)), QColor(Qt::black));
        const toimage::LongImageEstimate estimate =
            toimage::estimateLongImage({dir + "/a.png", dir + "/b.bmp"});
        QCOMPARE(estimate.totalHeight, qint64(16));
        // Heights add up to 16, and the byte estimate is 40 × 16 × 4 = 2560.
        QCOMPARE(estimate.estimatedBytes, qint64(40 * 16 * 4));
    }

    void exportListNeverReplaces()
    {
        const QString queue = tvxtest::scratchPath("export_queue");
        const QString out = tvxtest::scratchPath("export_out");
        QDir().mkpath(queue);
        QDir().mkpath(out);
        const QString a = tvxtest::writeFile(queue + "/a.png", "frame a");
        // The output folder already holds an a.png with other content.
        tvxtest::writeFile(out + "/a.png", "existing");
        toimage::ExportRequest request;
        request.outputFolder = out;
        request.sourcePaths = QStringList{a, queue + "/gone.png"};
        request.format = "PNG";
        // The missing gone.png is skipped; the export still succeeds with the one readable frame.
        const toimage::ExportResult result = toimage::runExport(request, nullptr);
        QVERIFY(result.success);
        // The existing name forces a numbered copy, and only the copied source counts as consumed.
        QCOMPARE(result.producedFiles, QStringList{out + "/a(1).png"});
        QCOMPARE(result.consumedPaths, QStringList{a});
        QFile existing(out + "/a.png");
        QVERIFY(existing.open(QIODevice::ReadOnly));
        // The file that was there before keeps its bytes.
        QCOMPARE(existing.readAll(), QByteArray("existing"));

        request.sourcePaths = QStringList{queue + "/gone.png"};
        // When every source is missing, nothing is exported and the run fails with the check-queue
        // text.
        const toimage::ExportResult none = toimage::runExport(request, nullptr);
        QVERIFY(!none.success);
        QCOMPARE(none.message, i18n::t("tool.video_to_image.error.no_image_exported_check_queue"));
    }
};

// The test's main creates a QCoreApplication, not a GUI application, and runs the slots.
QTEST_GUILESS_MAIN(TstCaptureRules)
#include "tst_capture_rules.moc"
