// Shared pieces of the capture and to-image tools.
#include "tools/common/FrameToolSupport.h"

#include "core/ChildProcesses.h"
#include "core/FileUrl.h"
#include "core/LeftoverOutputs.h"
#include "core/Log.h"
#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/FFmpegCommandBuilder.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/OutputWriteCheck.h"
#include "tools/common/SourceWatch.h"
#include "tools/common/StreamSelection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <climits>
#include <cmath>

namespace tools::frames {
namespace {

// How far before the time decoding starts when a seek fell short: more than a key-frame interval
// of the streams users meet, and little to decode.
constexpr double kDecodedLeadSeconds = 10.0;
// A frame lasts at most this long in the videos the tools take (2 frames a second and more).
constexpr double kLastFrameSlackSeconds = 0.5;

} // namespace

QString normalizeLocalPath(const QString &urlOrPath)
{
    const QString trimmed = urlOrPath.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QString local = app::localPathFromUrlOrPath(trimmed);
    if (local.isEmpty())
        return QString();
    return QDir::fromNativeSeparators(QFileInfo(local).absoluteFilePath());
}

QString formatDurationText(double seconds)
{
    qint64 ms = std::isfinite(seconds) ? qRound64(seconds * 1000.0) : 0;
    if (ms < 0)
        ms = 0;
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 secs = (ms / 1000) % 60;
    const qint64 millis = ms % 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

double clampSeconds(double value, int durationSeconds)
{
    double v = value;
    if (durationSeconds > 0 && v > durationSeconds)
        v = durationSeconds;
    if (!(v > 0)) // NaN included
        v = 0;
    return v;
}

bool secondsEqual(double a, double b)
{
    return std::abs(a - b) * 1000000000000.0 <= qMin(std::abs(a), std::abs(b));
}

int normalizeOutputDimension(int value)
{
    return qBound(0, value, kMaxOutputDimension);
}

int lockedDimension(int value, int sourceThis, int sourceOther)
{
    const double derived = static_cast<double>(value) * sourceOther / sourceThis;
    return qMax(1, qRound(derived));
}

bool applyOutputDimension(int value, int *side, int *otherSide, bool keepAspect, int sourceSide,
                          int sourceOther)
{
    const int clamped = normalizeOutputDimension(value);
    if (clamped == *side)
        return false;
    *side = clamped;
    if (keepAspect && sourceSide > 0 && sourceOther > 0 && clamped > 0)
        *otherSide = lockedDimension(clamped, sourceSide, sourceOther);
    return true;
}

QString normalizeImageFormat(const QString &format)
{
    const QString upper = format.trimmed().toUpper();
    return media::imageExportOutputFormats().contains(upper) ? upper : QStringLiteral("PNG");
}

QString normalizeQualityPreset(const QString &preset)
{
    const QString lower = preset.trimmed().toLower();
    if (lower == QLatin1String("medium") || lower == QLatin1String("low"))
        return lower;
    return QStringLiteral("high");
}

QString extensionForFormat(const QString &format)
{
    const QString upper = format.toUpper();
    if (upper == QLatin1String("JPG"))
        return QStringLiteral("jpg");
    if (upper == QLatin1String("WEBP"))
        return QStringLiteral("webp");
    if (upper == QLatin1String("BMP"))
        return QStringLiteral("bmp");
    return QStringLiteral("png");
}

QStringList qualityArguments(const QString &format, const QString &preset)
{
    const int level = preset == QLatin1String("medium") ? 1 : preset == QLatin1String("low") ? 2 : 0;
    const QString ext = extensionForFormat(format);
    if (ext == QLatin1String("jpg"))
        return {QStringLiteral("-q:v"), QStringList{"2", "6", "12"}.at(level)};
    if (ext == QLatin1String("webp"))
        return {QStringLiteral("-q:v"), QStringList{"90", "75", "55"}.at(level)};
    if (ext == QLatin1String("bmp"))
        return {};
    return {QStringLiteral("-compression_level"), QStringList{"4", "6", "9"}.at(level)};
}

QString secondsArgument(double seconds)
{
    return QString::number(seconds > 0 ? seconds : 0.0, 'f', 3);
}

QString sourceBaseName(const QString &sourcePath)
{
    const QString base = QFileInfo(sourcePath).completeBaseName();
    return base.trimmed().isEmpty() ? QStringLiteral("capture") : base;
}

QString freeNumberedPath(const NumberedName &name)
{
    const QDir dir(name.folder);
    const QString plain =
        dir.filePath(tools::fittedFileName(name.base, name.tail + QLatin1Char('.') + name.extension));
    if (!tools::pathIsTaken(plain))
        return plain;
    for (int counter = 1; counter <= kMaxNameCounter; ++counter) {
        const QString candidate = dir.filePath(tools::fittedFileName(
            name.base, name.tail + QStringLiteral("(%1).%2").arg(counter).arg(name.extension)));
        if (!tools::pathIsTaken(candidate))
            return candidate;
    }
    return QString();
}

QString freeNumberedPath(const QString &folder, const QString &base, const QString &extension,
                         const QString &tail)
{
    return freeNumberedPath(NumberedName{folder, base, extension, tail});
}

QString sourceLoadFailedMessage()
{
    return i18n::t(QStringLiteral("ui.text.file.damaged")) + QStringLiteral("，无法解析");
}

QString notVideoMessage()
{
    return i18n::t(QStringLiteral("tool.common.error.not_video"));
}

QString escapeSequencePattern(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

QString sizeFilter(int width, int height)
{
    // ffmpeg has turned the frame upright before this filter runs, and an image file's pixels are
    // shown square: the picture is scaled to the size asked for (by default the displayed size)
    // and marked square, so an anamorphic or sideways source is neither squeezed nor stretched.
    if (width > 0 && height > 0)
        return QStringLiteral("scale=%1:%2,setsar=1").arg(width).arg(height);
    return QStringLiteral("scale=iw*max(1\\,sar):ih*max(1\\,1/sar),setsar=1");
}

static QStringList scaleArguments(const FrameGrabRequest &request)
{
    return {QStringLiteral("-vf"), sizeFilter(request.width, request.height)};
}

namespace {

qint64 wholeMilliseconds(double seconds)
{
    return seconds > 0 ? qRound64(seconds * 1000.0) : 0;
}

QString millisecondsArgument(qint64 ms)
{
    return secondsArgument(ms / 1000.0);
}

qint64 shownFramesSeekMs(const ShownFrames &frames)
{
    const qint64 startMs = wholeMilliseconds(frames.start);
    return frames.fromEarlier ? qMax<qint64>(0, startMs - qRound64(kDecodedLeadSeconds * 1000.0)) : startMs;
}

ShownFrames shownFrameAt(const FrameGrabRequest &request, bool fromEarlier)
{
    ShownFrames shown;
    shown.start = request.seconds;
    shown.interval = 1;
    shown.length = 1;
    shown.fromEarlier = fromEarlier;
    return shown;
}

} // namespace

bool shownFramesSeek(const ShownFrames &frames)
{
    return shownFramesSeekMs(frames) > 0;
}

QStringList shownFramesInput(const ShownFrames &frames, const QString &sourcePath)
{
    QStringList args;
    const qint64 seekMs = shownFramesSeekMs(frames);
    if (seekMs > 0)
        args << QStringLiteral("-ss") << millisecondsArgument(seekMs);
    // Every frame from the key frame before the seek point goes on to the filters: the one on
    // screen at a time began before it, and ffmpeg's own exact seek would drop it.
    args << QStringLiteral("-noaccurate_seek") << QStringLiteral("-i")
         << QDir::toNativeSeparators(sourcePath);
    return args;
}

QString shownFramesFilter(const ShownFrames &frames)
{
    const QString step = QString::number(qMax(frames.interval, kMinShownInterval), 'f', 6);
    const qint64 seekMs = shownFramesSeekMs(frames);
    const qint64 shiftMs = wholeMilliseconds(frames.start) - seekMs;
    QStringList filters;
    // After the seek the seek point is time 0; the range's start is made time 0.
    const QString time = shiftMs > 0 ? QStringLiteral("PTS*TB-%1").arg(millisecondsArgument(shiftMs))
                                     : QStringLiteral("PTS*TB");
    // The number of asked times: start + k * interval before the range's end.
    const qint64 count =
        frames.length > 0
            ? qMax<qint64>(1, static_cast<qint64>(std::ceil(frames.length / step.toDouble() - 1e-6)))
            : 0;
    if (seekMs == 0) {
        // Decoded from the file's start, the first frame is the video's first: it is also shown for
        // the last asked time before it (a video that starts after its sound), once. It never
        // leaves the range that way: it stands for the last time when it starts after the end.
        const QString index = QStringLiteral("floor((%1)/%2+0.000001)").arg(time, step);
        const QString first = count > 0 ? QStringLiteral("min(%1\\,%2)").arg(index).arg(count - 1) : index;
        filters << QStringLiteral("setpts='if(eq(N\\,0)\\,%1*%2\\,%3)/TB'").arg(first, step, time);
    } else if (shiftMs > 0) {
        filters << QStringLiteral("setpts=PTS-%1/TB").arg(millisecondsArgument(shiftMs));
    }
    // Rounding up gives each time the last frame that began at or before it, the one on screen
    // then; ffmpeg's default would take the frame nearest the time, often the next one. Without
    // a start time the filter never fills times before the first frame it sees.
    filters << QStringLiteral("fps=1/%1:round=up").arg(step);
    // Counted in intervals: a time in seconds would be rounded to the nearest interval.
    const qint64 kept = frames.firstTimesOnly > 0 && (count == 0 || frames.firstTimesOnly < count)
                            ? frames.firstTimesOnly
                            : count;
    filters << (kept > 0 ? QStringLiteral("trim=start_pts=0:end_pts=%1").arg(kept)
                         : QStringLiteral("trim=start_pts=0"));
    return filters.join(QLatin1Char(','));
}

QStringList frameRunHead()
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-n")};
}

QStringList buildShownFrameArguments(const FrameGrabRequest &request, bool fromEarlier)
{
    QStringList args = frameRunHead();
    const ShownFrames shown = shownFrameAt(request, fromEarlier);
    args << shownFramesInput(shown, request.sourcePath);
    args << QStringLiteral("-frames:v") << QStringLiteral("1");
    args << QStringLiteral("-vf")
         << shownFramesFilter(shown) + QLatin1Char(',') + sizeFilter(request.width, request.height);
    args << qualityArguments(request.format, request.qualityPreset);
    args << ffmpeg::singleImageOutputArguments(request.outputPath);
    return args;
}

QStringList buildLastFrameArguments(const FrameGrabRequest &request)
{
    QStringList args = frameRunHead();
    args << QStringLiteral("-sseof") << QStringLiteral("-3");
    args << QStringLiteral("-i") << QDir::toNativeSeparators(request.sourcePath);
    args << scaleArguments(request);
    args << qualityArguments(request.format, request.qualityPreset);
    args << ffmpeg::singleImageOutputArguments(request.outputPath);
    return args;
}

void removePartialOutput(const QString &path)
{
    if (!path.isEmpty())
        app::removeTemporaryOutput(path);
}

bool atEndOfVideo(const FrameGrabRequest &request)
{
    // The probed duration is whole seconds rounded up, so the real end lies within its last
    // second, and the last frame starts up to a frame before that end; an unknown duration says
    // nothing about the end.
    return request.durationSeconds > 0 &&
           request.seconds > request.durationSeconds - 1 - kLastFrameSlackSeconds;
}

QString commitToFreeName(const QString &temporary, const QString &target, const NumberedName &name)
{
    return tools::renameToFreeName(
        temporary, [&](const QString &last) { return last.isEmpty() ? target : freeNumberedPath(name); });
}

static NumberedName outputName(const FrameGrabRequest &request)
{
    if (!request.outputName.base.isEmpty())
        return request.outputName;
    const QFileInfo info(request.outputPath);
    return NumberedName{info.absolutePath(), info.completeBaseName(), info.suffix(), QString()};
}

FrameGrabOutcome grabFrame(const FrameGrabRequest &request, int timeoutMs, const std::atomic_bool *abort)
{
    FrameGrabOutcome outcome;
    const Timings limits = timings();
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    // Set before ffmpeg first reads the source.
    tools::SourceWatch source(request.sourcePath);
    // ffmpeg writes the picture beside its name, which it takes only once it is whole: a cut
    // picture never has it. An end of the program that skips the job's own removes the file.
    FrameGrabRequest writing = request;
    writing.outputPath = tools::temporaryOutputFilePath(request.outputPath, app::newTemporaryOutputId());
    const app::TemporaryOutputRecord picture(writing.outputPath);
    const auto run = [&](const QStringList &args, qint64 limitMs = -1) {
        ffmpeg::BoundedRunOptions options;
        const qint64 remainingMs = deadline.remainingTime();
        options.timeoutMs =
            qMax(1, static_cast<int>(limitMs >= 0 ? qMin(limitMs, remainingMs) : remainingMs));
        options.killGraceMs = limits.killGraceMs;
        options.cancel = abort;
        // The end of the text holds a failure's reason and the word on the output's end.
        options.keepStderrTail = true;
        return ffmpeg::runBoundedProcess(request.ffmpegPath, args, options);
    };

    const auto savedNothing = [&](const ffmpeg::BoundedRunResult &r) {
        return r.succeeded() && !QFileInfo(writing.outputPath).isFile() && !deadline.hasExpired();
    };
    ffmpeg::BoundedRunResult result = run(buildShownFrameArguments(writing, false));
    // A seek that lands past the key frame the time needs (a transport stream's may) decodes
    // nothing and still exits with 0: decoding from further back finds the frame. Near the end
    // the last frame may be the answer, so a heavy video's decoding leaves it half the time.
    if (savedNothing(result)) {
        const bool nearEnd = atEndOfVideo(writing);
        const ffmpeg::BoundedRunResult decoded =
            run(buildShownFrameArguments(writing, true), nearEnd ? deadline.remainingTime() / 2 : -1);
        if (!nearEnd || decoded.end != ffmpeg::BoundedRunResult::End::TimedOut)
            result = decoded;
    }
    // A time past the last frame decodes nothing either; the user gets the last frame instead of
    // a silent failure. Anywhere else the last frame is the wrong picture.
    if (savedNothing(result) && atEndOfVideo(writing))
        result = run(buildLastFrameArguments(writing));
    outcome.standardError = result.standardError;

    if (!result.finished()) {
        outcome.end = FrameGrabOutcome::End::TimedOut;
        removePartialOutput(writing.outputPath);
        return outcome;
    }
    const QString writeError =
        tools::ffmpegOutputWriteError(result.standardError, QDir::toNativeSeparators(writing.outputPath));
    // A source changed under ffmpeg also explains a failed run best: it may have stumbled on the
    // new bytes.
    const QString change =
        result.succeeded() && writeError.isEmpty()
            ? source.incompleteRead(result.standardError, QDir::toNativeSeparators(request.sourcePath))
            : source.change();
    const tools::OutputPlace place{writing.outputPath, request.outputPath};
    if (change.isEmpty() && !result.succeeded() && !QFileInfo::exists(request.sourcePath)) {
        // Opened again by its name (a second pass) after it was removed.
        outcome.end = FrameGrabOutcome::End::SourceGone;
    } else if (!change.isEmpty()) {
        TVX_LOG_WARN << "[FrameTools]" << request.sourcePath << "not read whole:" << change;
        outcome.end = QFileInfo::exists(request.sourcePath) ? FrameGrabOutcome::End::SourceChanged
                                                            : FrameGrabOutcome::End::SourceGone;
    } else if (!writeError.isEmpty()) {
        TVX_LOG_WARN << "[FrameTools]" << writing.outputPath << "not written whole:" << writeError;
        outcome.detail = tools::outputWriteFailedText(writeError, place);
    } else if (result.succeeded() && QFileInfo(writing.outputPath).isFile() &&
               QFileInfo(writing.outputPath).size() > 0) {
        outcome.outputPath = commitToFreeName(writing.outputPath, request.outputPath, outputName(request));
        if (!outcome.outputPath.isEmpty()) {
            outcome.end = FrameGrabOutcome::End::Saved;
            return outcome;
        }
        outcome.detail = tools::outputCreateFailedText(place);
    } else {
        // Killed from outside, ffmpeg says nothing; its own words name the files by the user's names.
        outcome.detail = tools::ffmpegEndCause(result);
        if (outcome.detail.isEmpty())
            outcome.detail = tools::withUserNames(QString::fromUtf8(result.standardError).trimmed(), place);
    }
    removePartialOutput(writing.outputPath);
    return outcome;
}

ProbedSource readProbedSource(const FFprobeService::MediaInfo &info)
{
    ProbedSource source;
    if (!info.valid)
        return source;
    // A cover sits at the start of a song and nowhere else: frames at other times do not exist.
    if (info.width < 0 || info.height < 0 || !hasMovingPicture(info.streams, info.width, info.height)) {
        source.notVideo = true;
        return source;
    }
    source.valid = true;
    // Frames come out upright and with square pixels, so the displayed size is the one that counts.
    const bool displayed = info.displayWidth > 0 && info.displayHeight > 0;
    source.width = displayed ? info.displayWidth : info.width;
    source.height = displayed ? info.displayHeight : info.height;
    source.durationSeconds = static_cast<int>(qBound<qint64>(0, info.durationSeconds, INT_MAX));
    return source;
}

PoolJobSet::PoolJobSet() : m_abort(std::make_shared<std::atomic_bool>(false)) {}

void PoolJobSet::track(PoolJob job)
{
    m_jobs.erase(
        std::remove_if(m_jobs.begin(), m_jobs.end(), [](const PoolJob &old) { return old.isFinished(); }),
        m_jobs.end());
    m_jobs.append(std::move(job));
}

bool PoolJobSet::abortAndWait(int timeoutMs)
{
    m_abort->store(true);
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (const PoolJob &job : qAsConst(m_jobs)) {
        if (!job.waitForFinished(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
    }
    m_jobs.clear();
    return true;
}

} // namespace tools::frames
