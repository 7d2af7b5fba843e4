// The play list at 1,000, 10,000 and 100,000 entries of long Chinese paths (the list's bound is
// 100,000): the GUI thread's time for what QML calls (load, a track change, removing and adding
// one entry, adding 10,000 at once), the writer's time to have a change on the disk, the memory
// the list takes, the panel's prune of vanished files and a next over files that are all there
// (the GUI thread's part, and when the look at the disk has answered), and the real program's
// start to its first frame and quit on SIGTERM over it.
#include "BenchProcess.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

using tvxbench::median;

double measureMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The heap this process has in use, in MiB: what the list holds, however the allocator reuses
// what earlier lists gave back.
double heapInUseMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Names like a user's library of series and music: a Chinese folder and file name, about
// 270 bytes of "playlist.ini" per entry.
QString entryPath(int i)
{
    static const QString words =
        QStringLiteral("第一季第二集中文电影纪录片音乐会演唱会合集高清版本我的收藏夹动画片连续剧");
    QRandomGenerator random(quint32(i) + 1);
    QString folder = QStringLiteral("/home/user/视频/");
    for (int k = 0; k < 5; ++k)
        folder += words.at(int(random.bounded(words.size())));
    QString name;
    for (int k = 0; k < 7; ++k)
        name += words.at(int(random.bounded(words.size())));
    return folder + QLatin1Char('/') + name + QStringLiteral(" %1.mp4").arg(i);
}

QVariantList entryUrls(int from, int count)
{
    QVariantList urls;
    urls.reserve(count);
    for (int i = from; i < from + count; ++i)
        urls << QUrl::fromLocalFile(entryPath(i));
    return urls;
}

QString playlistFile()
{
    return app::appDataFilePath(QStringLiteral("playlist.ini"));
}

// Writes the list of the first count entries and returns the file's bytes.
QByteArray makeList(int count)
{
    QFile::remove(playlistFile());
    PlaylistModel model;
    model.addFiles(entryUrls(0, count), true);
    model.setPlaybackMode(PlaylistModel::ListLoopPlayback);
    model.flushSaves();
    QFile file(playlistFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void restoreList(const QByteArray &bytes)
{
    QFile file(playlistFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

struct ModelFigures
{
    std::vector<double> load, trackChange, removeOne, addOne, addBulk, toDisk;
    double memoryMiB = 0;
    qint64 fileBytes = 0;
};

ModelFigures benchModel(int entries, int runs)
{
    ModelFigures figures;
    const QByteArray list = makeList(entries);
    figures.fileBytes = list.size();
    for (int run = 0; run < runs; ++run) {
        restoreList(list);
        const double before = heapInUseMiB();
        std::unique_ptr<PlaylistModel> model;
        figures.load.push_back(measureMs([&] { model = std::make_unique<PlaylistModel>(); }));
        if (model->count() != entries)
            std::fprintf(stderr, "loaded %d of %d entries\n", model->count(), entries);
        if (run == 0)
            figures.memoryMiB = heapInUseMiB() - before;

        // A track change, as the list panel's click or the end of a file makes it.
        for (int k = 0; k < 10; ++k) {
            const int row = (entries / 3 + 7919 * (run * 10 + k)) % entries;
            figures.trackChange.push_back(measureMs([&] { model->setCurrentIndex(row); }));
        }
        model->flushSaves();
        figures.removeOne.push_back(measureMs([&] { model->removeAt(entries / 2); }));
        figures.toDisk.push_back(measureMs([&] { model->flushSaves(); }));
        figures.addOne.push_back(measureMs(
            [&] { model->addFile(QUrl::fromLocalFile(entryPath(entries + run)), QString(), false); }));
        model->flushSaves();
    }
    // 10,000 files dropped at once onto a list that then holds the entries measured (1,000:
    // onto 1,000), written once at the end.
    const int base = entries >= 10000 ? entries - 10000 : entries;
    const QByteArray baseList = makeList(base);
    const QVariantList bulk = entryUrls(base, 10000);
    for (int run = 0; run < runs; ++run) {
        restoreList(baseList);
        PlaylistModel model;
        figures.addBulk.push_back(measureMs([&] { model.addFiles(bulk, true); }));
        model.flushSaves();
    }
    return figures;
}

struct PruneFigures
{
    std::vector<double> prune, pruneAnswered, next, nextAnswered;
};

// Waits, running the GUI thread's events, until the list's looks at the disk have answered.
void waitForLooks(const PlaylistModel &model)
{
    const QDeadlineTimer deadline(120000);
    while (model.isLookingAtFiles() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The panel's prune (at its opening and closing and every 8 s while it is open) and a next, over
// a list whose files are all there: what the GUI thread spends, and when the answer is in.
PruneFigures benchPrune(const QString &root, int entries, int runs)
{
    PruneFigures figures;
    QVariantList urls;
    urls.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const QString path = root + entryPath(i).mid(int(qstrlen("/home/user")));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
        urls << QUrl::fromLocalFile(path);
    }
    QFile::remove(playlistFile());
    PlaylistModel model;
    model.addFiles(urls, true);
    model.flushSaves();
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer answered;
        answered.start();
        figures.prune.push_back(measureMs([&] { model.pruneMissingFiles(); }));
        waitForLooks(model);
        figures.pruneAnswered.push_back(answered.nsecsElapsed() / 1e6);
        model.setCurrentIndex((entries / 3 + 7919 * run) % entries);
        answered.restart();
        figures.next.push_back(measureMs([&] { model.activateNext(); }));
        waitForLooks(model);
        figures.nextAnswered.push_back(answered.nsecsElapsed() / 1e6);
    }
    if (model.count() != entries)
        std::fprintf(stderr, "the prune took %d of %d entries that are there\n", entries - model.count(),
                     entries);
    model.flushSaves();
    return figures;
}

// The real program over a list: process start to its first frame, then SIGTERM to its end. The
// home (with its QML disk cache) is the same for every run of a size, as a user's is.
bool startAndQuit(const QString &exe, const QString &home, const QByteArray &list, double *startMs,
                  double *quitMs)
{
    const QString dataDir = home + QStringLiteral("/data/") + QCoreApplication::organizationName() +
                            QLatin1Char('/') + QCoreApplication::applicationName();
    QDir().mkpath(dataDir);
    QFile file(dataDir + QStringLiteral("/playlist.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
        return false;
    file.close();
    QProcess program;
    program.setProcessEnvironment(tvxbench::privateEnvironment(home, tvxbench::writeLoopbackConfig(home)));
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    program.start(exe, QStringList());
    QByteArray out;
    *startMs = -1;
    while (timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(5);
        out += program.readAll();
        const int context = out.indexOf("texture atlas");
        if (context >= 0 && out.indexOf("Frame rendered", context) >= 0) {
            *startMs = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (*startMs < 0) {
        program.kill();
        program.waitForFinished();
        return false;
    }
    // Settled, as a user would quit it.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) {
        program.waitForReadyRead(50);
        program.readAll();
    }
    timer.restart();
    ::kill(pid_t(program.processId()), SIGTERM);
    while (program.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        program.waitForFinished(5);
        program.readAll();
    }
    *quitMs = timer.nsecsElapsed() / 1e6;
    return program.exitStatus() == QProcess::NormalExit;
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QString exe = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TVX_APP_EXE);
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // Every file the bench writes stays in a folder of its own, never in a user's settings.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QDir(work.path()).filePath(QLatin1String(name)).toLocal8Bit());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    std::printf("cores: %d  runs: %d  load: %s\n", QThread::idealThreadCount(), runs,
                qPrintable(tvxbench::loadAverage()));
    std::printf("GUI-thread time, medians in ms (the writer's time to the disk runs beside it):\n");
    std::printf("%8s %9s %8s %8s %8s %8s %11s %9s %9s\n", "entries", "file MiB", "load", "track", "remove",
                "add one", "add 10,000", "to disk", "memory");
    for (int entries : {1000, 10000, 100000}) {
        const ModelFigures f = benchModel(entries, runs);
        std::printf("%8d %9.1f %8.1f %8.3f %8.2f %8.2f %11.1f %9.1f %6.1f MiB\n", entries,
                    f.fileBytes / (1024.0 * 1024.0), median(f.load), median(f.trackChange),
                    median(f.removeOne), median(f.addOne), median(f.addBulk), median(f.toDisk), f.memoryMiB);
        std::fflush(stdout);
    }

    std::printf("the panel's prune and a next over files that are all there, medians in ms: the GUI\n"
                "thread's time, then when the look at the disk has answered\n");
    std::printf("%8s %9s %9s %9s %9s\n", "entries", "prune", "answered", "next", "answered");
    for (int entries : {1000, 10000, 100000}) {
        const PruneFigures f = benchPrune(QDir(work.path()).filePath(QStringLiteral("media")), entries, runs);
        std::printf("%8d %9.2f %9.1f %9.3f %9.1f\n", entries, median(f.prune), median(f.pruneAnswered),
                    median(f.next), median(f.nextAnswered));
        std::fflush(stdout);
    }

    if (argc > 3 && QByteArray(argv[3]) == "model")
        return 0;
    std::printf("the program over the list, medians in ms: start to its first frame, quit on SIGTERM\n");
    for (int entries : {1000, 10000, 100000}) {
        const QByteArray list = makeList(entries);
        QTemporaryDir home;
        std::vector<double> start, quit;
        // The first run fills the QML disk cache and is not counted.
        for (int run = 0; run <= runs; ++run) {
            double startMs = 0, quitMs = 0;
            if (startAndQuit(exe, home.path(), list, &startMs, &quitMs) && run > 0) {
                start.push_back(startMs);
                quit.push_back(quitMs);
            }
        }
        std::printf("%8d  start %7.0f  quit %7.0f  (%zu of %d runs)\n", entries, median(start), median(quit),
                    start.size(), runs);
        std::fflush(stdout);
    }
    return 0;
}
