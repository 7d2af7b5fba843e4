// What the capture and to-image tools share: paths, time texts, output sizes, image formats,
// free names, the persisted output folder, one-frame ffmpeg runs and the wait for pool jobs.
#pragma once

#include "core/ProcessWide.h"
#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/FFprobeService.h"
#include "tasks/PoolJob.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace tools::frames {

// Time limits of the tools' ffmpeg runs, process-wide, so tests can shorten them.
struct Timings
{
    int captureMs = 20000;     // one capture of the capture tool
    int singleFrameMs = 30000; // one frame of the to-image tool
    int seriesMs = 120000;     // one series of the to-image tool
    int killGraceMs = ffmpeg::kKillGraceMs;
};
inline Timings timings()
{
    return app::ProcessWide<Timings>::get();
}
inline void setTimings(const Timings &value)
{
    app::ProcessWide<Timings>::set(value);
}

inline constexpr int kMaxOutputDimension = 16384;
inline constexpr int kMaxNameCounter = 99999;

// Trimmed text, a file URL's local path, made absolute with forward slashes; empty stays empty.
QString normalizeLocalPath(const QString &urlOrPath);
// "HH:MM:SS.mmm", hours not wrapped; negative values read as 0.
QString formatDurationText(double seconds);
// Clamp for a time value: 0..duration, no upper bound while the duration is 0, NaN gives 0.
double clampSeconds(double value, int durationSeconds);
// Qt's fuzzy equality that also holds for two zeros: |a − b| × 10^12 ≤ min(|a|, |b|).
bool secondsEqual(double a, double b);
int normalizeOutputDimension(int value);
// The other side of a locked aspect: value × sourceOther / sourceThis, rounded, at least 1.
int lockedDimension(int value, int sourceThis, int sourceOther);
// Stores one typed side of the output size (clamped) and, with the aspect lock and a known
// source size, derives the other side. False when the side already had that value.
bool applyOutputDimension(int value, int *side, int *otherSide, bool keepAspect, int sourceSide,
                          int sourceOther);
// Upper-case member of the image export formats, "PNG" for anything else.
QString normalizeImageFormat(const QString &format);
// "high", "medium" or "low"; "high" for anything else.
QString normalizeQualityPreset(const QString &preset);
QString extensionForFormat(const QString &format);
QStringList qualityArguments(const QString &format, const QString &preset);
// Seconds as ffmpeg reads them: 3 decimals, negative values as 0.
QString secondsArgument(double seconds);
// The source's complete base name, or "capture" when it is blank.
QString sourceBaseName(const QString &sourcePath);
// An output's name before its counter: "<base><tail>.<extension>" in folder, and while that is
// taken "<base><tail>(1).<extension>" ... "<base><tail>(99999).<extension>". A name that lost its
// first choice moves on along this line, never numbering a numbered name again.
struct NumberedName
{
    QString folder;
    QString base;
    QString extension;
    // Kept whole where the base is shortened to fit a file name's bytes (a time stamp).
    QString tail;
};
// The first of name's line in its folder that is not taken, base shortened where a name would not
// fit a file name's bytes; empty when every one is taken, so a caller can never replace a file.
QString freeNumberedPath(const NumberedName &name);
QString freeNumberedPath(const QString &folder, const QString &base, const QString &extension,
                         const QString &tail = QString());
// The damaged-file text the tools announce when a source cannot be probed.
QString sourceLoadFailedMessage();
// What the tools announce for a file that holds no video: a sound file, or a song with its cover.
QString notVideoMessage();
// Escapes "%" for ffmpeg's image-sequence pattern, where "%d" and friends are counters.
QString escapeSequencePattern(const QString &text);

// One frame of a video saved as one image.
struct FrameGrabRequest
{
    QString ffmpegPath;
    QString sourcePath;
    QString outputPath;
    // The line of names outputPath was chosen from, for the next one when it is taken meanwhile;
    // without a base, outputPath's own name and suffix.
    NumberedName outputName;
    double seconds = 0;
    // The source's probed duration (whole seconds, rounded up); 0 when unknown.
    int durationSeconds = 0;
    QString format;
    int width = 0;
    int height = 0;
    QString qualityPreset;
};

// The frames on screen at start, start + interval, ... before start + length (to the video's end
// when length is 0), as the player shows them: at each time the last frame that began at or
// before it. Times are the player's, counted from the file's start.
inline constexpr double kMinShownInterval = 0.04;
struct ShownFrames
{
    double start = 0;
    double interval = 1; // at least kMinShownInterval
    double length = 0;
    // Decoding starts well before start, or at the file's start, instead of at the key frame
    // before it: for a source whose seek lands past the frames the time needs (a transport
    // stream's seek lands on any packet, and decoding then waits for the next key frame).
    bool fromEarlier = false;
    // Above 0: only the first this many times (those a first pass left without a frame).
    qint64 firstTimesOnly = 0;
};
// Whether decoding of frames starts at a seek point past the file's start.
bool shownFramesSeek(const ShownFrames &frames);
// The input arguments: "-ss" when decoding starts past the file's start, "-noaccurate_seek", "-i"
// and the source.
QStringList shownFramesInput(const ShownFrames &frames, const QString &sourcePath);
// The filters that pick the frames (for the input of shownFramesInput). Each leaves with its
// time's index as its timestamp, in intervals (0 for start). A time before the first frame
// decoded has no frame, except when decoding starts at the file's start: then the video's first
// frame stands for the last asked time before it, once.
QString shownFramesFilter(const ShownFrames &frames);

// The "-vf" filter that gives frames of width x height with square pixels; with a side of 0 or
// less, the source's displayed size (its sample aspect applied, as players show it).
QString sizeFilter(int width, int height);
// The opening of every frame tool's ffmpeg run: errors only, never a key read, and "-n": the
// name was free when it was chosen; if something took it since, ffmpeg fails instead of
// replacing it. (ffmpeg skips that check for a name that reads as a counter pattern, such as
// "a 50%d.png"; there only the moment since the name was chosen is open.)
QStringList frameRunHead();
// The frame on screen at the request's time, found from the key frame before it; or, fromEarlier,
// found by decoding from a point well before the time (or from the file's start near it), for
// sources whose seek lands past the key frame the time needs (transport streams).
QStringList buildShownFrameArguments(const FrameGrabRequest &request, bool fromEarlier);
// Whether request's time may lie at or past the last frame of the video, where no frame decodes.
bool atEndOfVideo(const FrameGrabRequest &request);
// The last frame of the video: seeks from the end and keeps overwriting the one image it owns.
QStringList buildLastFrameArguments(const FrameGrabRequest &request);

struct FrameGrabOutcome
{
    // SourceChanged: the source was cut, written or replaced while ffmpeg read it; the frame is
    // some other file's. SourceGone: it was removed or moved away meanwhile.
    enum class End { Saved, TimedOut, Failed, SourceChanged, SourceGone };
    End end = End::Failed;
    // Why it failed, in the user's words and names: the cause of a write failure, an end by a
    // signal, or ffmpeg's standard error, trimmed.
    QString detail;
    QString outputPath;       // where the frame was saved
    QByteArray standardError; // of the run that decided, however it ended
};

// Runs ffmpeg for the frame (blocking; pool threads only), with the source watched from before
// ffmpeg first reads it. The image is written under a temporary name beside request.outputPath
// and takes a name (commitToFreeName) only once it is whole and read from the file the grab began
// with; an image left behind on failure, time-out or abort is removed. When the seek gives no
// frame the time's frame is decoded from further back; a time at or past the last frame saves
// the last frame instead.
FrameGrabOutcome grabFrame(const FrameGrabRequest &request, int timeoutMs, const std::atomic_bool *abort);

// The commit of every finished output of the frame tools: the temporary file takes target, the
// name chosen from name's line, or, when something took it meanwhile, the first free name of that
// line, never replacing a file. Returns the name it got; empty when it kept its temporary name.
QString commitToFreeName(const QString &temporary, const QString &target, const NumberedName &name);

// Removes path when it exists and was not there before the run.
void removePartialOutput(const QString &path);

// The pool jobs of one view model: an abort flag they check and a bounded wait for them.
class PoolJobSet
{
public:
    PoolJobSet();
    const std::atomic_bool *abortFlag() const { return m_abort.get(); }
    std::shared_ptr<std::atomic_bool> sharedAbortFlag() const { return m_abort; }
    // Keeps job for the wait, forgetting the jobs that have ended.
    void track(PoolJob job);
    // Sets the abort flag and waits up to timeoutMs for every tracked job; true when all ended.
    bool abortAndWait(int timeoutMs);

private:
    std::shared_ptr<std::atomic_bool> m_abort;
    QList<PoolJob> m_jobs;
};

// Runs fn on the pool under jobs' wait; done(its result) runs on owner's thread when it ends,
// unless owner is gone or the handle's result was dropped (a superseded job) by then. Each is one
// job a user action starts (a probe, a grab, a series, an export): the interactive lane.
template <typename Fn, typename Done>
PoolJob startWatchedJob(QObject *owner, PoolJobSet &jobs, Fn fn, Done done)
{
    PoolJob job = startPoolJob(owner, std::move(fn), std::move(done));
    jobs.track(job);
    return job;
}

// What a finished probe says about the source: valid with its displayed size (upright, square
// pixels) and whole seconds, or nothing at all, and then whether it was read but is no video.
struct ProbedSource
{
    bool valid = false;
    // The probe read the file, and it holds no moving picture (a cover at most): not a video.
    bool notVideo = false;
    int durationSeconds = 0;
    int width = 0;
    int height = 0;
};
ProbedSource readProbedSource(const FFprobeService::MediaInfo &info);

} // namespace tools::frames
