// A process of its own for tst_outputends: runs one output of the toolbox's list (OutputCases.h)
// as the program runs it (its temporary outputs' folders noted in the program's list), and ends as
// the test says: killed from outside ("kill"), or the way a lost display ends the program
// ("display": a line on standard input makes the GUI thread call exit() as Qt's X plugin does).
// "start" does what a start of the program does with what an earlier one left behind.
//
//   output_ends_runner kill|display <output's name> <source> <output folder>
//   output_ends_runner start
#include "OutputCases.h"
#include "app/AbruptEnd.h"
#include "core/LeftoverOutputs.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "tools/video_to_image/VideoToImageViewModel.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (!outputcases::initOutputCases())
        return 2;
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
    outputcases::OutputCase output;
    for (const outputcases::OutputCase &c : outputcases::outputCases()) {
        if (c.name == args.at(2))
            output = c;
    }
    if (!output.run || !output.byFFmpeg) {
        std::fprintf(stderr, "no output that runs ffmpeg is named %s\n", qPrintable(args.at(2)));
        return 2;
    }
    // The cases take ffmpeg from the search path: it must be the one the test holds.
    const QString real = qEnvironmentVariable("TVX_REAL_FFMPEG");
    if (real.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")) == real) {
        std::fprintf(stderr, "ffmpeg on the search path is not the held one\n");
        return 2;
    }

    std::unique_ptr<app::AbruptEnd> end;
    if (mode == QLatin1String("display"))
        end = std::make_unique<app::AbruptEnd>([] { return true; });
    const outputcases::RunInput in{args.at(3), args.at(4)};
    std::thread job([&output, &in] {
        const outputcases::Told told = output.run(in);
        std::printf("job ended: %s\n", qPrintable(told.text));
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
