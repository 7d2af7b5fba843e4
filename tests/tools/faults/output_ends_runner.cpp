// A process of its own for tst_outputends: runs one real job of the toolbox as the program runs
// it (its temporary outputs' folders noted in the program's list), and ends as the test says:
// killed from outside ("kill"), or the way a lost display ends the program ("display": a line on
// standard input makes the GUI thread call exit() as Qt's X plugin does). "start" does what a
// start of the program does with what an earlier one left behind.
//
//   output_ends_runner kill|display <output> <source> <output folder>
//   output_ends_runner start
#include "app/AbruptEnd.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "core/AppPaths.h"
#include "core/LeftoverOutputs.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tools/common/FrameToolSupport.h"
#include "tools/format_convert/FormatConvertTask.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_compress/VideoCompressTask.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"
#include "tools/video_to_image/VideoToImageViewModel.h"
#include "tools/video_to_image/VideoToImageWork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

QString previewFolder()
{
    return QDir(app::ensureAppDataRootPath()).filePath(QStringLiteral("video_to_image_preview"));
}

// The job's own words, for the test's failure message.
QString runJob(const QString &output, const QString &source, const QString &outputFolder)
{
    FFmpegEnvironment environment(QDir(outputFolder).filePath(QStringLiteral("no-ffmpeg-here")));
    FFprobeService prober(&environment);
    if (output == QLatin1String("convert")) {
        FormatConvertParams params;
        params.sourcePath = source;
        params.outputDirectory = outputFolder;
        params.outputFormat = QStringLiteral("MP4");
        const auto task = FormatConvertTaskFactory(&prober).createTask(params);
        task->start();
        return task->errorText();
    }
    if (output == QLatin1String("compress")) {
        VideoCompressParams params;
        params.sourcePath = source;
        params.outputDirectory = outputFolder;
        params.compressionMode = QStringLiteral("Speed");
        params.compressionRatio = 50;
        const auto task = VideoCompressTaskFactory(&prober).createTask(params);
        task->start();
        return task->errorText();
    }
    if (output == QLatin1String("audio")) {
        VideoToTextParams params;
        params.sourcePath = source;
        params.outputDirectory = outputFolder;
        const auto task = VideoToTextTaskFactory().createTask(params);
        task->start();
        return task->errorText();
    }
    if (output == QLatin1String("capture")) {
        VideoCaptureViewModel::CaptureRequest request;
        request.grab.ffmpegPath = environment.ffmpegExecutablePath();
        request.grab.sourcePath = source;
        request.grab.outputPath = QDir(outputFolder).filePath(QStringLiteral("clip_00-00-01.png"));
        request.grab.seconds = 1;
        request.grab.durationSeconds = 3;
        request.grab.format = QStringLiteral("PNG");
        return VideoCaptureViewModel::runCapture(request, nullptr).message;
    }
    tools::toimage::AddRequest request;
    request.ffmpegPath = environment.ffmpegExecutablePath();
    request.sourcePath = source;
    request.previewFolder = previewFolder();
    request.format = QStringLiteral("PNG");
    request.durationSeconds = 3;
    request.now = QDateTime::currentDateTime();
    if (output == QLatin1String("single")) {
        request.captureMode = QStringLiteral("single");
        request.singleSeconds = 1;
    } else {
        request.captureMode = QStringLiteral("continuous");
        request.continuousMode = QStringLiteral("time_interval");
        request.rangeStart = 0;
        request.rangeEnd = 2;
        request.timeIntervalSeconds = 1;
    }
    return tools::toimage::runAdd(request, nullptr).message;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    QCoreApplication application(argc, argv);
    i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties"));
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    app::keepLeftoverOutputList(app::leftoverOutputListPath());

    if (mode == QLatin1String("start")) {
        const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(app::kLeftoverSweepBoundMs);
        // The to-image tool empties its preview folder as the program starts.
        FFmpegEnvironment environment;
        FFprobeService prober(&environment);
        const VideoToImageViewModel toImage(&environment, &prober);
        std::printf("removed %d left %d\n", sweep.removed, sweep.left);
        return sweep.finished ? 0 : 1;
    }
    if (args.size() != 5 || (mode != QLatin1String("kill") && mode != QLatin1String("display")))
        return 2;

    std::unique_ptr<app::AbruptEnd> end;
    if (mode == QLatin1String("display"))
        end = std::make_unique<app::AbruptEnd>([] { return true; });
    std::thread job([&args] {
        const QString said = runJob(args.at(2), args.at(3), args.at(4));
        std::printf("job ended: %s\n", qPrintable(said));
        std::fflush(stdout);
    });
    if (end) {
        std::string line;
        std::getline(std::cin, line);
        // What Qt's X plugin does on the GUI thread when the display's connection breaks.
        std::exit(app::AbruptEnd::kBrokenConnectionCode);
    }
    job.join();
    return 0;
}
