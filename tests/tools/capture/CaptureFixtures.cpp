/*
 * Builds and caches ffmpeg test clips under the scratch directory, and gives helpers to check what
 * the frame tools capture from them. Most clips carry a luma "clock" that clockSeconds reads back
 * into seconds. colourBandClip and dominantChannel serve colour checks, and referenceFrame plus
 * meanDifference compare a captured picture against one ffmpeg decodes itself. FileSizeLimit caps
 * output file size for as long as it lives. initRealFrameToolSuite is meant to run before any of
 * these.
 */
#include "CaptureFixtures.h"

#include "BusyToolTiming.h"
#include "TestSupport.h"
#include "i18n/I18n.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace capturefix {

// Starts from the default Timings and stretches each of its three limits through generousMs.
tools::frames::Timings generousTimings()
{
    tools::frames::Timings timings;
    timings.captureMs = tvxtest::generousMs(timings.captureMs);
    timings.singleFrameMs = tvxtest::generousMs(timings.singleFrameMs);
    timings.seriesMs = tvxtest::generousMs(timings.seriesMs);
    return timings;
}

bool initRealFrameToolSuite()
{
    // Process setup comes first, then the timing limits are widened; the result is whether the
    // zh-CN translations loaded.
    tvxtest::initTestProcess();
    // Real ffmpeg on a machine that may be busy: the tools' own limits only end a hang.
    tools::frames::setTimings(generousTimings());
    tvxtest::stretchToolRunLimits();
    return i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties"));
}
namespace {

// The luma clock for a picture at time seconds (an ffmpeg expression), in 1/20 s steps.
QString stepClock(const QString &seconds)
{
    // The expression turns a time into a whole number of clock steps.
    const QString steps = QStringLiteral("round((%1)*%2)").arg(seconds).arg(kStepsPerSecond);
    // Encodes the step count as two luma digits: the left half gives floor(steps/20) and the right
    // half gives steps mod 20, each as 20+10*digit. For example, 47 steps gives left 40 and right
    // 90.
    return QStringLiteral("geq=lum='if(lt(X\\,W/2)\\,20+10*floor(%1/20)\\,20+10*mod(%1\\,20))'").arg(steps);
}

QString made(const QString &name, const QStringList &arguments)
{
    // Clips are built once per scratch directory and reused on later calls; an empty string means
    // ffmpeg failed.
    const QString path = tvxtest::scratchPath("clocks/" + name);
    if (QFileInfo::exists(path))
        return path;
    const auto r =
        tvxtest::runProcess("ffmpeg", QStringList{"-v", "error", "-y"} + arguments + QStringList{path});
    return r.exitCode == 0 && QFileInfo::exists(path) ? path : QString();
}

} // namespace

QString plainClip()
{
    const QString path = tvxtest::scratchPath("clock.mp4");
    if (QFileInfo::exists(path))
        return path;
    // The clock here counts frame numbers N at 25 fps, not time. X<80 is the left half of the
    // 160-pixel width.
    const auto r = tvxtest::runProcess(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "nullsrc=s=160x120:r=25:d=12,format=gray,"
                   "geq=lum='if(lt(X\\,80)\\,20+10*floor(N/20)\\,20+10*mod(N\\,20))',format=yuv420p",
                   "-c:v", "libx264", "-crf", "12", path});
    return r.exitCode == 0 ? path : QString();
}

QString lateVideoMkv()
{
    // The sound is PCM, which has no encoder delay to move the video's start.
    return made("late_video.mkv",
                {"-itsoffset", "3", "-f", "lavfi", "-i",
                 "nullsrc=s=160x120:r=20:d=10,format=gray," + stepClock("T+3") + ",format=yuv420p", "-f",
                 "lavfi", "-i", "sine=duration=13", "-c:v", "libx264", "-crf", "12", "-c:a", "pcm_s16le"});
}

QString oneKeyFrameTs()
{
    // A GOP of 1000 is longer than the 200 frames here, and scenecut=0 stops x264 adding
    // keyframes, so only the first frame is a keyframe.
    return made("one_key_frame.ts",
                {"-f", "lavfi", "-i",
                 "nullsrc=s=160x120:r=20:d=10,format=gray," + stepClock("T") + ",format=yuv420p", "-c:v",
                 "libx264", "-crf", "12", "-g", "1000", "-x264-params", "scenecut=0", "-f", "mpegts"});
}

QString variableRateMp4()
{
    // Keeps every frame for the first 5 s, then every tenth input frame (one per 0.5 s). vfr keeps
    // those gaps instead of filling them with duplicate frames.
    return made("variable_rate.mp4", {"-f", "lavfi", "-i",
                                      "nullsrc=s=160x120:r=20:d=10,format=gray," + stepClock("T") +
                                          ",select='lt(t\\,5)+not(mod(n\\,10))',format=yuv420p",
                                      "-vsync", "vfr", "-c:v", "libx264", "-crf", "12"});
}

double clockSeconds(const QImage &image, int stepsPerSecond)
{
    // Samples the middle row and rounds back to a digit, undoing the 20+10*digit luma.
    const auto level = [&](int x) { return qRound((qGray(image.pixel(x, image.height() / 2)) - 20) / 10.0); };
    // Inverts stepClock: with left level 2 and right level 7, this gives 2*20+7 = 47 steps, or
    // 2.35 s at 20 steps per second.
    return (level(image.width() / 4) * 20 + level(3 * image.width() / 4)) / double(stepsPerSecond);
}

QString colourBandClip(const QString &name)
{
    const QString path = tvxtest::scratchPath(name);
    if (QFileInfo::exists(path))
        return path;
    // Makes three one-second bands at 25 fps, red then lime (full green) then blue, for 75 frames
    // in all.
    const auto r = tvxtest::runProcess("ffmpeg", {"-v",
                                                  "error",
                                                  "-y",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "color=c=red:s=160x120:r=25:d=1",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "color=c=lime:s=160x120:r=25:d=1",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "color=c=blue:s=160x120:r=25:d=1",
                                                  "-filter_complex",
                                                  "[0:v][1:v][2:v]concat=n=3:v=1:a=0",
                                                  "-c:v",
                                                  "libx264",
                                                  "-pix_fmt",
                                                  "yuv420p",
                                                  path});
    return r.exitCode == 0 ? path : QString();
}

QString clockClip(const QString &key)
{
    if (key == "late video")
        return lateVideoMkv();
    if (key == "one key frame")
        return oneKeyFrameTs();
    if (key == "variable rate")
        return variableRateMp4();
    return plainClip();
}

char dominantChannel(const QImage &image)
{
    // Reads only the centre pixel. It needs one strong channel above 150 with the other two below
    // 100, otherwise it returns '?'.
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
        return 'r';
    if (c.green() > 150 && c.red() < 100 && c.blue() < 100)
        return 'g';
    if (c.blue() > 150 && c.red() < 100 && c.green() < 100)
        return 'b';
    return '?';
}

QImage referenceFrame(const QString &clip, double seconds, const QSize &displayed)
{
    // The file name comes from the clip's base name and the time. It is rewritten on every call,
    // since ffmpeg always runs.
    const QString path = tvxtest::scratchPath("reference/" + QFileInfo(clip).completeBaseName() + "_" +
                                              QString::number(seconds) + ".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto r = tvxtest::runProcess("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(seconds), "-i",
                                                  clip, "-frames:v", "1", "-update", "1", path});
    const QImage frame(path);
    if (r.exitCode != 0 || frame.isNull())
        return QImage();
    // The frame is stretched to the displayed size, ignoring aspect ratio, so it lines up pixel
    // for pixel with a captured frame.
    return frame.scaled(displayed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double meanDifference(const QImage &a, const QImage &b)
{
    // Shrinking both images to 48x48 keeps small scaling and encoding noise from dominating the
    // result.
    const QSize grid(48, 48);
    const QImage x =
        a.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y =
        b.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < grid.height(); ++row) {
        for (int column = 0; column < grid.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    // Gives the mean absolute difference per channel, from 0 to 255. Solid red against solid blue
    // gives 510/3 = 170.
    return sum / (3.0 * grid.width() * grid.height());
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    getrlimit(RLIMIT_FSIZE, &m_saved);
    // With SIGXFSZ ignored, a write past the limit fails with an error rather than killing the
    // test process.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // Only the soft limit changes. m_active records whether it took effect.
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    // Restores the saved limit and signal handler even when setting the limit failed.
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedHandler);
}

} // namespace capturefix
