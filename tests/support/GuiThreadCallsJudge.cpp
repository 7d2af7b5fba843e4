// tvx_gui_fs_judge <log> <allow-list> <build folder> <source folder>: the test runner's verdict on
// the calls a file system can hold that the preloaded shim recorded on the GUI threads of a suite
// and of the programs it started (see GuiThreadCalls.h for what is the test's own). Prints every
// place left, each with its stacks, and ends with 1 when there is one, 2 when it cannot judge.
// With --with-tests after them, the test's own calls are judged too (to see what is left out).
#include "GuiThreadCalls.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool withTests = arguments.size() == 6 && arguments.at(5) == QLatin1String("--with-tests");
    if (arguments.size() != 5 && !withTests) {
        std::fprintf(stderr, "usage: tvx_gui_fs_judge <log> <allow-list> <build folder> <source folder>\n");
        return 2;
    }
    QString error;
    const QList<guithreadcalls::AllowedPlace> allowed =
        guithreadcalls::readAllowList(arguments.at(2), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "tvx_gui_fs_judge: %s\n", qPrintable(error));
        return 2;
    }
    QMap<qint64, QString> programs;
    QList<guithreadcalls::Call> calls = guithreadcalls::readCalls(arguments.at(1), &programs);
    if (calls.isEmpty())
        return 0;
    const QString build = QFileInfo(arguments.at(3)).canonicalFilePath();
    if (!guithreadcalls::nameFrames(calls, build)) {
        std::fprintf(stderr, "tvx_gui_fs_judge: addr2line or c++filt is missing\n");
        return 2;
    }
    const guithreadcalls::Inspection inspection(
        build,
        withTests ? QString() : QFileInfo(arguments.at(4)).canonicalFilePath() + QStringLiteral("/tests"));
    const guithreadcalls::Judgement judgement = guithreadcalls::judge(calls, allowed, inspection, programs);
    if (judgement.places == 0)
        return 0;
    std::printf(
        "FAIL!  : %d places make calls a file system can hold on the GUI thread once the window was up"
        " (\"window\"), or after it went at the quit (\"after\"); not in %s:%s",
        judgement.places, qPrintable(arguments.at(2)), qPrintable(judgement.report));
    std::fflush(stdout);
    return 1;
}
