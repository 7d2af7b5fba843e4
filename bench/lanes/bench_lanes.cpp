// A file manager's "open" of many films from a share that stopped answering, each handed over
// on its own, then one healthy film handed over and chosen: the time until it is current (its
// check answered), and the threads of the process meanwhile. Then the stuck checks' share
// answers again and the next burst begins.
#include "BenchProcess.h"
#include "player/PlaylistModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using tvxbench::median;

int threadsOfTheProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

struct Figures
{
    double currentMs = -1; // -1: not current within the limit
    int threads = 0;
};

Figures burst(const QString &share, const QString &stuckFlag, const QString &healthy, int stuck, int run,
              int limitMs)
{
    // Each burst starts from an empty list.
    QFile::remove(PlaylistModel::savedListPath());
    PlaylistModel list;
    QFile flag(stuckFlag);
    flag.open(QIODevice::WriteOnly);
    flag.close();
    for (int i = 0; i < stuck; ++i) {
        list.addHandedOverFiles(
            {QUrl::fromLocalFile(share + QStringLiteral("/run%1/film%2.mp4").arg(run).arg(i)).toString()});
    }
    QElapsedTimer clock;
    clock.start();
    const QString url = QUrl::fromLocalFile(healthy).toString();
    list.addHandedOverFiles({url});
    list.addFiles({url}, false, true);
    Figures figures;
    while (clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        figures.threads = std::max(figures.threads, threadsOfTheProcess());
        if (list.currentFileUrl() == QUrl(url) && !list.currentAwaitsLook()) {
            figures.currentMs = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    // The share answers again: every stuck check ends before the next burst.
    QFile::remove(stuckFlag);
    QElapsedTimer drain;
    drain.start();
    while (list.isLookingAtFiles() && drain.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int limitMs = 30000;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QDir(work.path()).filePath(QLatin1String(name)).toLocal8Bit());
    // Before any thread: the shim reads these on every call.
    const QString share = work.path() + QStringLiteral("/share");
    const QString stuckFlag = work.path() + QStringLiteral("/share-stuck");
    QDir().mkpath(share);
    setenv("TVX_SHIM_DEAD_SHARE_DIR", QFile::encodeName(share).constData(), 1);
    setenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(stuckFlag).constData(), 1);
    const QString healthy = work.path() + QStringLiteral("/home/film.mp4");
    QDir().mkpath(QFileInfo(healthy).path());
    QFile film(healthy);
    if (!film.open(QIODevice::WriteOnly) || film.write(QByteArray(4096, '\0')) != 4096)
        return 1;
    film.close();

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    std::printf("cores: %d  runs: %d  load: %s\n", QThread::idealThreadCount(), runs,
                qPrintable(tvxbench::loadAverage()));
    std::printf("films handed over from a share that does not answer, then a healthy one: medians of the\n"
                "time until the healthy one is current (limit %d ms), and the most threads of the process\n",
                limitMs);
    std::printf("%8s %12s %9s %8s\n", "stuck", "current ms", "not in", "threads");
    int run = 0;
    for (int stuck : {50, 200}) {
        std::vector<double> times;
        std::vector<double> threads;
        int late = 0;
        for (int i = 0; i < runs; ++i) {
            const Figures f = burst(share, stuckFlag, healthy, stuck, ++run, limitMs);
            late += f.currentMs < 0 ? 1 : 0;
            times.push_back(f.currentMs < 0 ? limitMs : f.currentMs);
            threads.push_back(f.threads);
        }
        std::printf("%8d %12.1f %6d/%d %8.0f\n", stuck, median(times), late, runs, median(threads));
        std::fflush(stdout);
    }
    return 0;
}
