// The capture suite's fixtures: videos made with ffmpeg on first use (colour bands, and clips whose
// picture tells its own time, a luma clock), the reading of the clock and of pictures, and a full
// disk.
#pragma once

#include "tools/common/FrameToolSupport.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <sys/resource.h>

namespace capturefix {

// The frame tools' limits for real ffmpeg on a machine that may be busy: they only end a hang.
tools::frames::Timings generousTimings();
// The set-up of a suite that runs the frame tools with real ffmpeg: the test process, the
// generous limits above and the prober's, and the catalog. False when the catalog did not load.
bool initRealFrameToolSuite();

// 3 s at 25 fps, 160x120: red for the first second, green for the second, blue for the third.
QString colourBandClip(const QString &name);
// The dominant channel of the image's centre: 'r', 'g' or 'b'.
char dominantChannel(const QImage &image);
// ffmpeg's own upright frame at seconds ("ffmpeg -ss T -i clip -frames:v 1 ref.png"), brought to
// the displayed size: a picture stored with a sample aspect is decoded at its coded size.
QImage referenceFrame(const QString &clip, double seconds, const QSize &displayed);
// The mean difference of the channels of two pictures (0..255) brought to one small size: a
// few units for the same picture encoded twice, far more for one turned or stretched.
double meanDifference(const QImage &a, const QImage &b);

// While it lives, the process's writes beyond bytes into any file fail, as they do on a disk
// that is full after bytes (the error is "file too large", the effect the same).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};

// 12 s at 25 fps, 160x120, whose picture tells its frame's number: the left half's grey steps
// once every 20 frames, the right half's once a frame and back every 20 (levels 20, 30 ... 210,
// as the frames' pictures show them).
QString plainClip();

// The clips below tell their frames' times in steps of 1/20 s, the same way, on the time line
// the player shows (counted from the file's start); every frame starts on a step.
inline constexpr int kStepsPerSecond = 20;
// An MKV whose 10 s of video at 20 fps start 3 s after its 13 s of sound.
QString lateVideoMkv();
// An MPEG-TS of 10 s at 20 fps with one key frame, at its start; its timestamps start at 1.5 s.
QString oneKeyFrameTs();
// An MP4 at 20 fps up to 5 s, then 2 fps up to 10 s (a frame at 5.0, 5.5, ... 9.5 s).
QString variableRateMp4();

// The clock clip a table row names: "late video", "one key frame", "variable rate", or plainClip.
QString clockClip(const QString &name);

// The time of a clip's frame in image, in seconds: the clock's steps read from the grey of each
// half's centre, over stepsPerSecond (25 for plainClip's frames).
double clockSeconds(const QImage &image, int stepsPerSecond = 25);

} // namespace capturefix
