// The toolbox's outputs, each started through its tool's own entry point (see OutputCases.h).
#include "OutputCases.h"

#include "../capture/CaptureFixtures.h"
#include "TestSupport.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "core/ChildProcesses.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "media/MediaFormats.h"
#include "tools/format_convert/FormatConvertTask.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_compress/VideoCompressTask.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"
#include "tools/video_to_image/VideoToImageWork.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace outputcases {
namespace {

// Empty when the search path holds no ffmpeg; the result goes straight to process runs and
// requests, so each case depends on the search path.
QString ffmpegPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Both are function-local statics, built on the first call and then shared by every convert and
// compress case for the rest of the process.
FFprobeService *prober()
{
    // The programs come from the search path; both live as long as the process.
    static FFmpegEnvironment environment(tvxtest::scratchPath(QStringLiteral("no-ffmpeg-here")));
    static FFprobeService service(&environment);
    return &service;
}

// The output's folder is made first, and -y overwrites a file left by an earlier run; success
// needs both a zero exit code and a non-empty file, so a run that exits 0 but writes nothing
// fails.
bool makeWithFFmpeg(const QStringList &args, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const tvxtest::ProcessResult r = tvxtest::runProcess(
        ffmpegPath(), QStringList{"-nostdin", "-v", "error", "-y"} + args + QStringList{path}, 120000);
    return r.exitCode == 0 && QFileInfo(path).size() > 0;
}

// 6 s of 640x360 moving picture and sound: an MP4 a convert writes in a few hundred KB, and
// frames of tens of KB.
QString clip()
{
    // Made once per process; if ffmpeg fails, the cached empty string is what every later call
    // returns. At 25 frames per second for 6 s the picture holds 150 frames, and -shortest ends at
    // the shorter of the two 6 s streams.
    static const QString path = [] {
        const QString p = tvxtest::scratchPath(QStringLiteral("fixtures/clip.mp4"));
        return makeWithFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=6", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=6", "-c:v", "libx264", "-preset", "veryfast",
                               "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                              p)
                   ? p
                   : QString();
    }();
    return path;
}

// Five pictures of the queue, as the to-image tool keeps them in its preview folder.
QString queue()
{
    // Frame i comes from a source i seconds long at 1 fps, and select=eq(n,0) keeps only its first
    // frame, giving frame_1.png to frame_5.png; one failed frame caches an empty folder name for
    // the process.
    static const QString folder = [] {
        const QString dir = tvxtest::freshScratchDir(QStringLiteral("fixtures/queue"));
        for (int i = 1; i <= 5; ++i) {
            if (!makeWithFFmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=320x240:r=1:d=%1").arg(i),
                                 "-vf", "select=eq(n\\,0)", "-frames:v", "1"},
                                dir + QStringLiteral("/frame_%1.png").arg(i)))
                return QString();
        }
        return dir;
    }();
    return folder;
}

QStringList queueImages(const QString &folder)
{
    QStringList images;
    // Only PNG files, sorted by name, so frame_1 to frame_5 reach the export in that order, as
    // absolute paths.
    for (const QFileInfo &entry : QDir(folder).entryInfoList({"*.png"}, QDir::Files, QDir::Name))
        images << entry.absoluteFilePath();
    return images;
}

QStringList outputsIn(const QString &folder)
{
    QStringList files;
    // Hidden files are listed too, so a hidden output still counts; names isTemporaryName marks
    // are left out, so only what the run kept is listed.
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!isTemporaryName(entry.fileName()))
            files << entry.absoluteFilePath();
    }
    return files;
}

Told toldByTask(BackgroundTask &task, const QString &folder)
{
    // The status is read right after start(), which relies on start() running the task to its end
    // on this thread.
    task.start();
    Told told;
    told.saved = task.status() == BackgroundTask::Completed;
    // A completed task shows its message; any other status shows its error text, and a failed run
    // lists no files even if some are left in the folder.
    told.text = told.saved ? task.message() : task.errorText();
    if (told.saved)
        told.files = outputsIn(folder);
    return told;
}

Told convert(const RunInput &in, const QString &format)
{
    FormatConvertParams params;
    params.sourcePath = in.source;
    params.outputDirectory = in.folder;
    params.outputFormat = format;
    // The factory is a temporary built on the shared prober; the task is owned here and freed on
    // return, after its answer is copied into Told.
    const std::unique_ptr<FormatConvertTask> task = FormatConvertTaskFactory(prober()).createTask(params);
    return toldByTask(*task, in.folder);
}

Told compress(const RunInput &in)
{
    VideoCompressParams params;
    params.sourcePath = in.source;
    params.outputDirectory = in.folder;
    // Fixed settings: "Speed" mode at ratio 50.
    params.compressionMode = QStringLiteral("Speed");
    params.compressionRatio = 50;
    const std::unique_ptr<VideoCompressTask> task = VideoCompressTaskFactory(prober()).createTask(params);
    return toldByTask(*task, in.folder);
}

Told capture(const RunInput &in)
{
    VideoCaptureViewModel::CaptureRequest request;
    request.grab.ffmpegPath = ffmpegPath();
    request.grab.sourcePath = in.source;
    // WebP: ffmpeg's muxer writes it whole at its end.
    request.grab.outputPath = VideoCaptureViewModel::buildOutputPath(in.source, in.folder, 2.0, "WEBP");
    request.grab.outputName = VideoCaptureViewModel::outputName(in.source, in.folder, 2.0, "WEBP");
    request.grab.seconds = 2.0;
    request.grab.durationSeconds = 6;
    request.grab.format = QStringLiteral("WEBP");
    request.grab.qualityPreset = QStringLiteral("high");
    request.timeoutMs = tools::frames::timings().captureMs;
    const VideoCaptureViewModel::CaptureResult result = VideoCaptureViewModel::runCapture(request, nullptr);
    Told told;
    told.saved = result.success;
    told.text = result.message;
    // Only the one output path is listed, and only on success.
    if (result.success)
        told.files << result.outputPath;
    return told;
}

Told toldByResult(const tools::toimage::ExportResult &result)
{
    Told told;
    told.saved = result.success;
    told.text = result.message;
    // Unlike toldByTask, the files come from the result itself, not from a scan of the folder.
    told.files = result.producedFiles;
    return told;
}

Told toImage(const RunInput &in, const QString &format, bool single)
{
    tools::toimage::AddRequest request;
    request.ffmpegPath = ffmpegPath();
    request.sourcePath = in.source;
    request.previewFolder = in.folder;
    request.format = format;
    request.qualityPreset = QStringLiteral("high");
    // Both the single and the continuous fields are filled; captureMode decides which of them
    // apply.
    request.captureMode = single ? QStringLiteral("single") : QStringLiteral("continuous");
    request.continuousMode = QStringLiteral("time_interval");
    request.singleSeconds = 2.0;
    request.durationSeconds = 6;
    request.rangeStart = 1.0;
    request.rangeEnd = 4.0;
    request.timeIntervalSeconds = 1.0;
    request.now = QDateTime::currentDateTime();
    return toldByResult(tools::toimage::runAdd(request, nullptr));
}

Told exportQueue(const RunInput &in, bool longImage)
{
    tools::toimage::ExportRequest request;
    request.outputFolder = in.folder;
    // Here in.source is the queue's folder, not a video: its PNGs become the sources, in name
    // order.
    request.sourcePaths = queueImages(in.source);
    request.longImage = longImage;
    request.format = QStringLiteral("PNG");
    return toldByResult(tools::toimage::runExport(request, nullptr));
}

Told extractAudio(const RunInput &in)
{
    VideoToTextParams params;
    params.sourcePath = in.source;
    const std::unique_ptr<VideoToTextTask> task = VideoToTextTaskFactory().createTask(params);
    // As the task's own start does: a working folder named by the job's id, which goes with the
    // job however the program ends.
    const QString working = in.folder + QLatin1Char('/') + task->taskId();
    // Told starts unsaved, so a failed mkpath reports a failure that names the folder.
    Told told;
    if (!QDir().mkpath(working)) {
        told.text = QStringLiteral("no working folder: ") + working;
        return told;
    }
    // Made before the extraction and kept until the function returns, so it spans the whole run.
    const app::TemporaryOutputRecord record(working, app::TemporaryOutputRecord::Match::Folder);
    QString audio;
    told.saved = task->extractAudioToTemp(working, &audio, &told.text);
    if (told.saved)
        told.files << audio;
    else
        QDir().rmdir(working); // the task removes its working folder once the job ended
    return told;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    // Both files are read whole into memory; a file that cannot be opened counts as different, and
    // the second is not opened when the first fails.
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
}

// A copy is whole when it holds the bytes of the queue's picture of its name.
bool copiedWhole(const QString &file, const RunInput &in)
{
    // Example: "frame_3(1).png" gives the base "frame_3(1)", cut at '(' to "frame_3", and is
    // compared with the source folder's frame_3.png, so a copy renamed with a counter still
    // matches its picture.
    const QString base = QFileInfo(file).completeBaseName().section(QLatin1Char('('), 0, 0);
    return sameBytes(file, in.source + QLatin1Char('/') + base + QStringLiteral(".png"));
}

bool decodes(const QString &file, const RunInput &)
{
    // Gives decodesWhole the two-argument shape that OutputCase::whole needs; the run's input is
    // ignored.
    return decodesWhole(file);
}

} // namespace

bool decodesWhole(const QString &file)
{
    QFile picture(file);
    // An animated WebP holds its pictures in "ANMF" chunks.
    if (file.endsWith(QLatin1String(".webp")) && picture.open(QIODevice::ReadOnly) &&
        picture.readAll().contains("ANMF"))
        return false;
    // -xerror stops ffmpeg at its first error and the null muxer discards the decoded frames; with
    // -v error anything on standard error is an error, so non-empty output fails the file even on
    // exit 0.
    const tvxtest::ProcessResult r = tvxtest::runProcess(
        ffmpegPath(), {"-nostdin", "-v", "error", "-xerror", "-i", file, "-f", "null", "-"}, 120000);
    return r.exitCode == 0 && r.err.trimmed().isEmpty();
}

bool isTemporaryName(const QString &fileName)
{
    // A plain substring test: the marker anywhere in the name counts.
    return fileName.contains(QLatin1String(".__tvx_tmp__."));
}

bool initOutputCases()
{
    return capturefix::initRealFrameToolSuite();
}

QList<OutputCase> outputCases()
{
    // Wrapping clip() in a lambda defers making the clip until a case's makeSource is first
    // called.
    const auto video = [] { return clip(); };
    QList<OutputCase> cases;
    cases.append(
        {"convert MP4", true, true, video, [](const RunInput &in) { return convert(in, "MP4"); }, decodes});
    cases.append({"compress", true, true, video, compress, decodes});
    cases.append({"capture grab", true, true, video, capture, decodes});
    // Every format the to-image tool offers, as the tool lists them: a new one is in the table the
    // day it is offered.
    for (const QString &f : media::imageExportOutputFormats()) {
        // The trailing fields are files, opensSourceOnce and writesPreviewFolder: one picture, a
        // single open of the source, and the preview folder as output.
        cases.append({QStringLiteral("single frame %1").arg(f), true, true, video,
                      [f](const RunInput &in) { return toImage(in, f, true); }, decodes, 1, true, true});
    }
    for (const QString &f : media::imageExportOutputFormats()) {
        // Times 1, 2 and 3 s of the range 1..4 s.
        cases.append({QStringLiteral("series %1").arg(f), true, true, video,
                      [f](const RunInput &in) { return toImage(in, f, false); }, decodes, 3, true, true});
    }
    // Neither export reads a video or runs ffmpeg; the list export expects five files, one per
    // queue picture, each checked against its original by copiedWhole, while the long image keeps
    // the default of one.
    cases.append({"list export", false, false, [] { return queue(); },
                  [](const RunInput &in) { return exportQueue(in, false); }, copiedWhole, 5});
    cases.append({"long image", false, false, [] { return queue(); },
                  [](const RunInput &in) { return exportQueue(in, true); }, decodes});
    cases.append({"video to text audio", true, true, video, extractAudio, decodes});
    // A song's cover is copied out beside the output first, then muxed back in (Matroska).
    cases.append({"cover image", true, true, [] { return tvxtest::fixtures::coverArtMp3(); },
                  [](const RunInput &in) { return convert(in, "MKV"); }, decodes, 1, false});
    return cases;
}

} // namespace outputcases
