// The to-image tool's pool work: rendering one frame or a series into the preview folder, and
// exporting the queue to the output folder, copied or stitched into a long image (LongImage.h).
#pragma once

#include "tools/common/FrameToolSupport.h"
#include "tools/video_to_image/LongImage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>

namespace tools::toimage {

struct ExportResult
{
    bool success = false;
    QString message;
    QStringList producedFiles;
    // Each produced frame's size as its header gives it (adding only): the long image's estimate
    // is made from these, never from the files again on the GUI thread.
    QVector<QSize> producedSizes;
    QStringList consumedPaths;
};

struct AddRequest
{
    QString ffmpegPath;
    QString sourcePath;
    QString previewFolder;
    QString format;
    QString qualityPreset;
    int width = 0;
    int height = 0;
    QString captureMode;
    QString continuousMode;
    double singleSeconds = 0;
    int durationSeconds = 0;
    double rangeStart = 0;
    double rangeEnd = 0;
    double timeIntervalSeconds = 1.0;
    int frameInterval = 5;
    QDateTime now;
};

// The request's range (its ends in order, at 0 or later) and time interval, as the frames on
// screen at those times.
tools::frames::ShownFrames seriesTimes(const AddRequest &request);
// The series run: arguments and the prefix its frames carry, over times (seriesTimes of the
// request; a second run for a seek that fell short decodes from earlier, and only its first
// times). By time interval each image is the frame on screen at its time and is numbered by
// that time (a gap where a time has no frame); the other modes take the frames of its range.
struct SeriesPlan
{
    QString prefix;
    QStringList arguments;
};
SeriesPlan buildSeriesPlan(const AddRequest &request, const tools::frames::ShownFrames &times);
// The frames of one series: files in folder named prefix + "_" ... + "." + extension, taken
// literally (names may hold "[", "*" or "%"), sorted by name.
QStringList listSeriesFrames(const QString &folder, const QString &prefix, const QString &extension);
// The preview file of a single frame: "<base>_<HH-MM-SS>.<ext>", numbered when taken.
QString singleFramePath(const AddRequest &request);

// Renders the request's frames into the preview folder. Frames of a source that was cut,
// written or replaced while ffmpeg read it are frames of some other file: the add fails saying
// so, and leaves none.
ExportResult runAdd(const AddRequest &request, const std::atomic_bool *abort);

struct ExportRequest
{
    QString outputFolder;
    QStringList sourcePaths;
    bool longImage = false;
    QString format;
    QString fallbackReason;
};
// Copies the queue to the output folder, or stitches it into one long image that appears under
// its name only whole. An abort stops it before the next image; a long image then leaves nothing.
ExportResult runExport(const ExportRequest &request, const std::atomic_bool *abort);

} // namespace tools::toimage
