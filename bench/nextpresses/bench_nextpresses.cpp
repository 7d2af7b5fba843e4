// Measures 100 "next" presses 0.2 s apart through the real page over films with a subtitle beside
// each: how long the presses took the window, the time from the last press to the last film
// playing with its subtitle, and the most ffmpeg/ffprobe children alive at once.
#include "app/QmlTypes.h"

#include "BenchProcess.h"
#include "NextPressScene.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kFilms = 100;
constexpr int kPressGapMs = 200;
constexpr int kLoadLimitMs = 60000;

struct Run
{
    double pressesSeconds = 0;
    double lastPressToPlayingMs = -1; // -1: not within the limit
    int peakChildren = 0;
    int endRow = -1;
};

Run runOnce(const QString &folder, const QString &clip)
{
    Run run;
    QDir().mkpath(folder);
    QFile::link(clip, QDir(folder).filePath(QStringLiteral("source.mp4")));
    QString error;
    const QStringList films = tvxtest::makeFilms(folder, kFilms, &error);
    if (films.size() != kFilms) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return run;
    }
    tvxtest::NextPressScene scene(QDir(folder).filePath(QStringLiteral("player.ini")),
                                  QDir(folder).filePath(QStringLiteral("menu.ini")));
    if (!scene.ready()) {
        std::fprintf(stderr, "the page did not load\n");
        return run;
    }
    QVariantList urls;
    for (const QString &film : films)
        urls << QUrl::fromLocalFile(film);
    // The list the run before left is stored: each run starts from its own films only.
    scene.playlist().clear();
    scene.playlist().addFiles(urls, false);
    if (!tvxbench::waitFor([&] { return scene.playlist().count() == kFilms; }, 10000) ||
        !scene.playlist().activateIndex(0) ||
        !tvxbench::waitFor([&] { return scene.playsWithSubtitle(films.first()); }, 30000)) {
        std::fprintf(stderr, "the first film did not play\n");
        return run;
    }

    std::atomic_bool sampling{true};
    std::atomic_int peak{0};
    std::thread sampler([&] {
        while (sampling.load()) {
            peak.store(std::max(peak.load(), int(tvxtest::mediaChildCommandLines().size())));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QElapsedTimer presses;
    presses.start();
    for (int i = 1; i < kFilms; ++i) {
        scene.pressNext();
        if (i + 1 < kFilms)
            tvxbench::waitMs(kPressGapMs);
    }
    run.pressesSeconds = presses.elapsed() / 1000.0;
    QElapsedTimer sinceLast;
    sinceLast.start();
    if (tvxbench::waitFor([&] { return scene.playsWithSubtitle(films.last()); }, kLoadLimitMs))
        run.lastPressToPlayingMs = double(sinceLast.elapsed());
    sampling = false;
    sampler.join();
    run.peakChildren = peak.load();
    run.endRow = scene.playlist().currentIndex();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    tvxbench::usePrivateDataFolders(work.path());
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    std::setlocale(LC_NUMERIC, "C");
    app::registerQmlTypes();
    std::printf("cores: %d  runs: %d  load: %s\n", QThread::idealThreadCount(), runs,
                qPrintable(tvxbench::loadAverage()));

    // One clip for every run, linked under new names in each run's folder: no run finds the
    // previews of another.
    QString error;
    const QString first = QDir(work.path()).filePath(QStringLiteral("films_1"));
    if (tvxtest::makeFilms(first, 1, &error).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString clip = QDir(first).filePath(QStringLiteral("source.mp4"));
    std::vector<double> pressSeconds, toPlaying, peaks;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        const Run run = runOnce(QDir(work.path()).filePath(QStringLiteral("run_%1").arg(r)), clip);
        std::printf("run %d: presses took %.1f s, last press to the last film playing with its subtitle %s, "
                    "peak children %d, current row %d\n",
                    r + 1, run.pressesSeconds,
                    run.lastPressToPlayingMs < 0
                        ? "not within 60 s"
                        : qPrintable(QString::number(run.lastPressToPlayingMs) + " ms"),
                    run.peakChildren, run.endRow + 1);
        std::fflush(stdout);
        pressSeconds.push_back(run.pressesSeconds);
        peaks.push_back(run.peakChildren);
        if (run.lastPressToPlayingMs < 0)
            ++failed;
        else
            toPlaying.push_back(run.lastPressToPlayingMs);
    }
    std::printf(
        "median: %d presses 0.2 s apart took %.1f s (ideal %.1f s); last press to the last film playing "
        "with its subtitle %.0f ms (%d of %d runs not within 60 s); peak ffmpeg/ffprobe children %.0f\n",
        kFilms - 1, tvxbench::median(pressSeconds), (kFilms - 2) * kPressGapMs / 1000.0,
        toPlaying.empty() ? -1.0 : tvxbench::median(toPlaying), failed, runs, tvxbench::median(peaks));
    return 0;
}
