// Pool work of the to-image tool.
#include "tools/video_to_image/VideoToImageWork.h"

#include "core/ChildProcesses.h"
#include "core/LeftoverOutputs.h"
#include "core/Log.h"
#include "ffmpeg/BoundedProcess.h"
#include "i18n/I18n.h"
#include "tools/common/FrameToolSupport.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/OutputWriteCheck.h"
#include "tools/common/SourceWatch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cmath>
#include <limits>

namespace tools::toimage {
namespace {

QString catalogText(const char *key, const QVariantMap &args = QVariantMap())
{
    return i18n::t(QString::fromLatin1(key), args);
}

QString failureText(const char *plainKey, const char *detailKey, const QByteArray &standardError)
{
    const QString detail = QString::fromUtf8(standardError).trimmed();
    return detail.isEmpty() ? catalogText(plainKey)
                            : catalogText(detailKey, {{QStringLiteral("detail"), detail}});
}

bool isSingleMode(const AddRequest &request)
{
    return request.captureMode == QLatin1String("single");
}

QString sourceIncompleteText()
{
    return catalogText("tool.video_to_image.error.source_incomplete");
}

// What the user is told of a source that changed under ffmpeg: gone, or not read whole.
QString sourceChangedText(const AddRequest &request)
{
    return QFileInfo::exists(request.sourcePath) ? sourceIncompleteText()
                                                 : catalogText("tool.video_to_image.error.source_not_found");
}

// Whether ffmpeg's runs read the file the add began with, whole (see runAdd).
bool sourceReadWhole(SourceWatch &source, const AddRequest &request, const QByteArray &standardError)
{
    const QString incomplete =
        source.incompleteRead(standardError, QDir::toNativeSeparators(request.sourcePath));
    if (incomplete.isEmpty())
        return true;
    TVX_LOG_WARN << "[VideoToImage]" << request.sourcePath << "not read whole:" << incomplete;
    return false;
}

// A source changed under ffmpeg explains its failure best: it may have stumbled on the new bytes.
bool sourceChanged(SourceWatch &source, const AddRequest &request)
{
    const QString change = source.change();
    if (change.isEmpty())
        return false;
    TVX_LOG_WARN << "[VideoToImage]" << request.sourcePath << "changed during the add:" << change;
    return true;
}

// The end of a single frame's name, its time, kept whole when the name is numbered.
QString singleFrameTail(const AddRequest &request)
{
    const qint64 whole =
        request.singleSeconds > 0 ? static_cast<qint64>(std::floor(request.singleSeconds)) : 0;
    return QStringLiteral("_%1-%2-%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

tools::frames::NumberedName singleFrameName(const AddRequest &request)
{
    return {request.previewFolder, tools::frames::sourceBaseName(request.sourcePath),
            tools::frames::extensionForFormat(request.format), singleFrameTail(request)};
}

ExportResult addSingleFrame(const AddRequest &request, const std::atomic_bool *abort)
{
    ExportResult result;
    tools::frames::FrameGrabRequest grab;
    grab.ffmpegPath = request.ffmpegPath;
    grab.sourcePath = request.sourcePath;
    grab.outputPath = singleFramePath(request);
    grab.outputName = singleFrameName(request);
    grab.seconds = request.singleSeconds;
    grab.durationSeconds = request.durationSeconds;
    grab.format = request.format;
    grab.width = request.width;
    grab.height = request.height;
    grab.qualityPreset = request.qualityPreset;
    if (grab.outputPath.isEmpty()) {
        result.message = catalogText("tool.video_to_image.error.single_export_failed");
        return result;
    }
    const auto outcome = tools::frames::grabFrame(grab, tools::frames::timings().singleFrameMs, abort);
    switch (outcome.end) {
    case tools::frames::FrameGrabOutcome::End::TimedOut:
        result.message = catalogText("tool.video_to_image.error.export_timeout");
        break;
    case tools::frames::FrameGrabOutcome::End::SourceChanged:
        result.message = sourceIncompleteText();
        break;
    case tools::frames::FrameGrabOutcome::End::SourceGone:
        result.message = catalogText("tool.video_to_image.error.source_not_found");
        break;
    case tools::frames::FrameGrabOutcome::End::Failed:
        result.message = failureText("tool.video_to_image.error.single_export_failed",
                                     "tool.video_to_image.error.single_export_failed_with_detail",
                                     outcome.detail.toUtf8());
        break;
    case tools::frames::FrameGrabOutcome::End::Saved:
        result.producedFiles << QDir::fromNativeSeparators(outcome.outputPath);
        break;
    }
    return result;
}

bool seriesByTime(const AddRequest &request)
{
    return request.continuousMode != QLatin1String("frame_interval") &&
           request.continuousMode != QLatin1String("all_frames");
}

// The number of the series' first image (1 for the range's start), 0 when it has none.
qint64 firstSeriesNumber(const AddRequest &request, const SeriesPlan &plan)
{
    const QStringList frames = listSeriesFrames(request.previewFolder, plan.prefix,
                                                tools::frames::extensionForFormat(request.format));
    if (frames.isEmpty())
        return 0;
    const QString name = QFileInfo(frames.first()).completeBaseName();
    return name.mid(plan.prefix.size() + 1).toLongLong();
}

ExportResult addSeries(const AddRequest &request, SourceWatch &source, const std::atomic_bool *abort)
{
    ExportResult result;
    tools::frames::ShownFrames times = seriesTimes(request);
    SeriesPlan plan = buildSeriesPlan(request, times);
    const QString extension = tools::frames::extensionForFormat(request.format);
    const tools::frames::Timings limits = tools::frames::timings();
    // The frames join the queue only once the run succeeded; until then they are the run's own.
    const app::TemporaryOutputRecord frames(
        QDir(request.previewFolder).filePath(plan.prefix + QLatin1Char('_')),
        app::TemporaryOutputRecord::Match::Prefix);
    const QDeadlineTimer deadline(qMax(0, limits.seriesMs));
    const auto run = [&] {
        ffmpeg::BoundedRunOptions options;
        options.timeoutMs = qMax<int>(1, static_cast<int>(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
        options.killGraceMs = limits.killGraceMs;
        options.cancel = abort;
        // The end of the text holds a failure's reason and the word on the last image.
        options.keepStderrTail = true;
        return ffmpeg::runBoundedProcess(request.ffmpegPath, plan.arguments, options);
    };
    const auto removeFrames = [&] {
        // Once the program ends, the end removes them, without listing the folder here.
        if (app::temporaryOutputsLeftToTheEnd())
            return;
        for (const QString &frame : listSeriesFrames(request.previewFolder, plan.prefix, extension))
            app::removeTemporaryOutput(frame);
    };
    ffmpeg::BoundedRunResult outcome = run();
    QByteArray standardError = outcome.standardError;
    // A seek that lands past the frame on screen at the range's start (a transport stream's
    // lands on any packet and decoding waits for the next key frame; a video that starts after
    // its sound has no frame there) leaves the first times without their images: decoding from
    // further back finds them, or the video's first frame when decoding starts at the file's
    // start. The images after them are right and stay.
    const qint64 first = outcome.succeeded() && seriesByTime(request) ? firstSeriesNumber(request, plan) : 1;
    if (first != 1 && !deadline.hasExpired() && tools::frames::shownFramesSeek(times)) {
        times.fromEarlier = true;
        times.firstTimesOnly = first > 1 ? first - 1 : 0;
        plan = buildSeriesPlan(request, times);
        outcome = run();
        standardError += outcome.standardError;
    }
    // ffmpeg exits with 0 when an image's end did not reach the disk.
    const QString writeError = tools::ffmpegOutputWriteError(standardError, plan.arguments.last());
    if (!outcome.succeeded() || !writeError.isEmpty()) {
        // A failed or cut-short run's frames never reach the queue; they must not pile up either.
        removeFrames();
        const tools::OutputPlace place{plan.arguments.last(), plan.arguments.last()};
        if (!outcome.finished())
            result.message = catalogText("tool.video_to_image.error.batch_export_timeout");
        else if (sourceChanged(source, request))
            result.message = sourceChangedText(request);
        else if (!writeError.isEmpty())
            result.message = tools::outputWriteFailedText(writeError, place, plan.arguments.last());
        else if (!tools::ffmpegEndCause(outcome).isEmpty())
            result.message = catalogText("tool.video_to_image.error.batch_export_failed_with_detail",
                                         {{QStringLiteral("detail"), tools::ffmpegEndCause(outcome)}});
        else
            result.message = failureText("tool.video_to_image.error.batch_export_failed",
                                         "tool.video_to_image.error.batch_export_failed_with_detail",
                                         outcome.standardError);
        return result;
    }
    if (!sourceReadWhole(source, request, standardError)) {
        removeFrames();
        result.message = sourceChangedText(request);
        return result;
    }
    result.producedFiles = listSeriesFrames(request.previewFolder, plan.prefix, extension);
    if (result.producedFiles.isEmpty())
        result.message = catalogText("tool.video_to_image.error.no_image_exported_check_params");
    return result;
}

} // namespace

QString singleFramePath(const AddRequest &request)
{
    return tools::frames::freeNumberedPath(singleFrameName(request));
}

tools::frames::ShownFrames seriesTimes(const AddRequest &request)
{
    tools::frames::ShownFrames times;
    times.start = qMax(qMin(request.rangeStart, request.rangeEnd), 0.0);
    times.length = qMax(qMax(request.rangeStart, request.rangeEnd), 0.0) - times.start;
    times.interval = qMax(request.timeIntervalSeconds, tools::frames::kMinShownInterval);
    return times;
}

SeriesPlan buildSeriesPlan(const AddRequest &request, const tools::frames::ShownFrames &times)
{
    SeriesPlan plan;
    const QString extension = tools::frames::extensionForFormat(request.format);
    // Room is kept for the frame counter's widest value and the extension, so every frame's
    // name fits a file name's bytes.
    const QString stamp =
        QStringLiteral("_batch_") + request.now.toString(QStringLiteral("yyyyMMdd_HHmmsszzz"));
    const QString widestFrameTail =
        QStringLiteral("_%1.%2").arg(std::numeric_limits<int>::max()).arg(extension);
    plan.prefix =
        tools::fittedFileName(tools::frames::sourceBaseName(request.sourcePath), stamp + widestFrameTail);
    plan.prefix.chop(widestFrameTail.size());
    // "%06d" is ffmpeg's frame counter; a "%" of the file name itself must stay literal.
    const QString pattern =
        QDir(request.previewFolder)
            .filePath(QStringLiteral("%1_%06d.%2")
                          .arg(tools::frames::escapeSequencePattern(plan.prefix), extension));

    const bool byFrames = request.continuousMode == QLatin1String("frame_interval");
    const bool allFrames = request.continuousMode == QLatin1String("all_frames");
    const bool byTime = !byFrames && !allFrames;
    QStringList &args = plan.arguments;
    // "-n": the batch prefix is new, so no frame of another run is ever replaced.
    args << tools::frames::frameRunHead();
    if (byTime) {
        args << tools::frames::shownFramesInput(times, request.sourcePath);
        // Each image is numbered by its time (1 for the range's start), so a time without a frame
        // leaves a gap in the numbers that tells it.
        args << QStringLiteral("-vf")
             << QStringList{tools::frames::shownFramesFilter(times), QStringLiteral("setpts=PTS+1"),
                            tools::frames::sizeFilter(request.width, request.height)}
                    .join(QLatin1Char(','));
        args << QStringLiteral("-vsync") << QStringLiteral("vfr") << QStringLiteral("-frame_pts")
             << QStringLiteral("1");
    } else {
        QStringList filters;
        if (byFrames)
            filters << QStringLiteral("select='not(mod(n\\,%1))'").arg(qMax(request.frameInterval, 1));
        filters << tools::frames::sizeFilter(request.width, request.height);
        args << QStringLiteral("-ss") << tools::frames::secondsArgument(times.start);
        args << QStringLiteral("-i") << QDir::toNativeSeparators(request.sourcePath);
        if (times.length > 0)
            args << QStringLiteral("-t") << tools::frames::secondsArgument(times.length);
        args << QStringLiteral("-vf") << filters.join(QLatin1Char(','));
        args << QStringLiteral("-vsync") << (byFrames ? QStringLiteral("vfr") : QStringLiteral("0"));
    }
    // ffmpeg's default WebP encoder makes one animated picture of the whole series.
    if (extension == QLatin1String("webp"))
        args << QStringLiteral("-c:v") << QStringLiteral("libwebp");
    args << tools::frames::qualityArguments(request.format, request.qualityPreset);
    args << QDir::toNativeSeparators(pattern);
    return plan;
}

QStringList listSeriesFrames(const QString &folder, const QString &prefix, const QString &extension)
{
    const QString head = prefix + QLatin1Char('_');
    const QString tail = QLatin1Char('.') + extension;
    QStringList frames;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.size() > head.size() + tail.size() && name.startsWith(head) && name.endsWith(tail))
            frames << QDir::fromNativeSeparators(entry.absoluteFilePath());
    }
    return frames;
}

ExportResult runAdd(const AddRequest &request, const std::atomic_bool *abort)
{
    ExportResult result;
    if (request.sourcePath.isEmpty() || !QFileInfo::exists(request.sourcePath)) {
        result.message = catalogText("tool.video_to_image.error.source_not_found");
        return result;
    }
    if (request.previewFolder.isEmpty() || !QDir().mkpath(request.previewFolder)) {
        result.message = catalogText("tool.video_to_image.error.temp_dir_unavailable");
        return result;
    }
    if (isSingleMode(request)) {
        result = addSingleFrame(request, abort); // the grab watches its source itself
    } else {
        // Set before ffmpeg first reads the source.
        SourceWatch source(request.sourcePath);
        result = addSeries(request, source, abort);
    }
    if (!result.producedFiles.isEmpty()) {
        for (const QString &file : qAsConst(result.producedFiles))
            result.producedSizes << imageSize(file);
        result.success = true;
        result.message = catalogText("tool.video_to_image.status.added_to_queue_count",
                                     {{QStringLiteral("count"), result.producedFiles.size()}});
    }
    return result;
}

namespace {

// Stitches the sources into a free "export_long" name of the output folder and returns the name;
// empty, with *why set to the cause where the folder gives one, when it could not or was aborted.
// The image is written under a temporary name beside it, which an abrupt end of the program
// removes, and takes its name only once it is whole: a cut long image never has one. A name
// taken meanwhile is never replaced.
QString writeLongImage(const ExportRequest &request, const QStringList &sources,
                       const LongImageEstimate &estimate, const std::atomic_bool *abort, QString *why)
{
    const tools::frames::NumberedName name{request.outputFolder, QStringLiteral("export_long"),
                                           tools::frames::extensionForFormat(request.format), QString()};
    const QString target = tools::frames::freeNumberedPath(name);
    if (target.isEmpty() || longImageOverLimit(estimate, request.format))
        return QString();
    const QString temporary = tools::temporaryOutputFilePath(target, app::newTemporaryOutputId());
    const app::TemporaryOutputRecord record(temporary);
    QString committed;
    QString refusal;
    if (stitchImagesVertically(sources, temporary, abort, &refusal) && !(abort && abort->load()))
        committed = tools::frames::commitToFreeName(temporary, target, name);
    if (committed.isEmpty()) {
        app::removeTemporaryOutput(temporary);
        if (!(abort && abort->load()))
            *why = tools::outputWriteCause(refusal, {temporary, target});
    }
    return committed;
}

// Copies source to a temporary name beside target, chosen from name's line, and commits it as
// every frame output is (commitToFreeName); returns the name it got. Empty, with nothing left
// behind and *why set, when a byte could not be read or written (a full disk) or the name could
// not be taken.
QString copyWhole(const QString &source, const QString &target, const tools::frames::NumberedName &name,
                  QString *why)
{
    const QString temporary = tools::temporaryOutputFilePath(target, app::newTemporaryOutputId());
    const app::TemporaryOutputRecord record(temporary);
    QFile in(source);
    // Unbuffered: a write the disk refuses fails where it is made, not in a flush nobody checks.
    QFile out(temporary);
    const tools::OutputPlace place{temporary, target};
    // A write's failure is told by its cause, under the user's name.
    const auto failed = [why, &out, &place](const QFile &file) {
        *why = &file == &out ? tools::outputWriteCause(file.errorString(), place) : file.errorString();
        return false;
    };
    bool whole = (in.open(QIODevice::ReadOnly) || failed(in)) &&
                 (out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) || failed(out));
    // A short write is followed by one for the rest, which the system refuses with its reason.
    const auto writeAll = [&out](const char *data, qint64 size) {
        while (size > 0) {
            const qint64 written = out.write(data, size);
            if (written <= 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    };
    QByteArray block(256 * 1024, Qt::Uninitialized);
    while (whole && !in.atEnd()) {
        const qint64 n = in.read(block.data(), block.size());
        whole = (n > 0 || failed(in)) && (writeAll(block.constData(), n) || failed(out));
    }
    if (whole && out.size() != in.size()) {
        *why = QStringLiteral("the copy is shorter than its source");
        whole = false;
    }
    out.close();
    const QString committed = whole ? tools::frames::commitToFreeName(temporary, target, name) : QString();
    if (committed.isEmpty()) {
        if (whole) {
            *why = tools::outputWriteCause(QString(), place);
            if (why->isEmpty())
                *why = QStringLiteral("the file could not take its name");
        }
        app::removeTemporaryOutput(temporary);
    }
    return committed;
}

} // namespace

ExportResult runExport(const ExportRequest &request, const std::atomic_bool *abort)
{
    ExportResult result;
    if (request.outputFolder.isEmpty() || !QDir().mkpath(request.outputFolder)) {
        result.message = catalogText("tool.video_to_image.error.output_dir_unavailable");
        return result;
    }
    QStringList sources;
    for (const QString &path : request.sourcePaths) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            sources << path;
    }
    if (sources.isEmpty()) {
        result.message = catalogText("tool.video_to_image.error.no_image_exported_check_queue");
        return result;
    }

    if (request.longImage) {
        const LongImageEstimate estimate = estimateLongImage(sources);
        if (!estimate.hasImages) {
            result.message = catalogText("tool.video_to_image.error.long_image_no_available_images");
            return result;
        }
        QString why;
        const QString committed = writeLongImage(request, sources, estimate, abort, &why);
        if (committed.isEmpty()) {
            result.message =
                tools::withCause(catalogText("tool.video_to_image.error.long_image_write_failed"), why);
            return result;
        }
        result.success = true;
        result.producedFiles << QDir::fromNativeSeparators(committed);
        result.consumedPaths = sources;
        result.message = catalogText("tool.video_to_image.status.export_done_one_long_image");
        return result;
    }

    int failed = 0;
    QString reason;
    for (const QString &source : qAsConst(sources)) {
        if (abort && abort->load())
            break;
        const QFileInfo info(source);
        const tools::frames::NumberedName name{request.outputFolder, info.completeBaseName(), info.suffix(),
                                               QString()};
        const QString target = tools::frames::freeNumberedPath(name);
        QString why = QStringLiteral("no free name");
        const QString copied = target.isEmpty() ? QString() : copyWhole(source, target, name, &why);
        if (copied.isEmpty()) {
            // The image stays in the queue; the user is told how many did.
            TVX_LOG_WARN << "[VideoToImage] export of" << source << "failed:" << why;
            ++failed;
            reason = why;
            continue;
        }
        result.producedFiles << QDir::fromNativeSeparators(copied);
        result.consumedPaths << source;
    }
    if (failed > 0 && !result.producedFiles.isEmpty()) {
        result.message = catalogText("tool.video_to_image.error.export_partly_failed",
                                     {{QStringLiteral("count"), result.producedFiles.size()},
                                      {QStringLiteral("failed"), failed},
                                      {QStringLiteral("reason"), reason}});
        return result;
    }
    if (result.producedFiles.isEmpty()) {
        // Every copy failed: the reason is the user's answer, not the queue.
        result.message =
            tools::withCause(catalogText("tool.video_to_image.error.no_image_exported_check_queue"), reason);
        return result;
    }
    result.success = true;
    const int count = result.producedFiles.size();
    result.message =
        request.fallbackReason.isEmpty()
            ? catalogText("tool.video_to_image.status.export_done_count", {{QStringLiteral("count"), count}})
            : catalogText(
                  "tool.video_to_image.status.fallback_list_export_done_count",
                  {{QStringLiteral("reason"), request.fallbackReason}, {QStringLiteral("count"), count}});
    return result;
}

} // namespace tools::toimage
