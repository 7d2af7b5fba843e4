// The format-convert and video-compress view models, driven the same way through the real job
// queue with fake ffmpeg/ffprobe programs: batch accounting, shutdown, output folder, adding
// files and folders, damaged and inconclusive probes.
#include "BlockingTask.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "ffmpeg/TimingProfile.h"
#include "i18n/I18n.h"
#include "platform/ShutdownLauncher.h"
#include "system/SystemActions.h"
#include "tasks/BackgroundTask.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"
#include "tools/format_convert/FormatConvertTask.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/format_convert/FormatConvertViewModel.h"
#include "tools/video_compress/VideoCompressTask.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"
#include "tools/video_compress/VideoCompressViewModel.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Fake ffmpeg: the input's name decides; "hold" waits for the file "release" beside the program.
const char *kFakeFFmpeg = R"SH(PATH=/usr/bin:/bin
D="$(dirname "$0")"
prev=""; in=""
for a in "$@"; do [ "$prev" = "-i" ] && in="$a"; prev="$a"; out="$a"; done
case "$in" in
*fail*) echo "Invalid data found" >&2; exit 1 ;;
*hold*) while [ ! -f "$D/release" ]; do sleep 0.02; done ;;
esac
printf 'converted' > "$out"; exit 0)SH";

// Fake ffprobe: a 120 s 320x240 clip, except "damaged" files (refused), "cover" files (a song
// with a 320x320 cover), "stall" files (hang until the file "unstall" appears beside the
// program, then answer as for any clip) and "real_" files (the real ffprobe answers).
const char *kFakeProbe = R"SH(PATH=/usr/bin:/bin
D="$(dirname "$0")"
case "$*" in
*-version*) exit 0 ;;
*real_*) exec ffprobe "$@" ;;
*damaged*) echo "Invalid data found when processing input" >&2; exit 1 ;;
*cover*) printf '{"format":{"duration":"120.000000"},"streams":[{"index":0,"codec_type":"audio","codec_name":"aac","duration":"120.000000"},{"index":1,"codec_type":"video","codec_name":"mjpeg","width":320,"height":320,"disposition":{"attached_pic":1}}]}'; exit 0 ;;
*stall*) while [ ! -f "$D/unstall" ]; do sleep 0.02; done ;;
esac
printf '{"format":{"duration":"120.000000"},"streams":[{"codec_type":"video","width":320,"height":240,"duration":"120.000000"}]}'
exit 0)SH";

// One view model of either tool with its own fake programs, queue and shutdown recorder.
struct Rig
{
    bool compress = false;
    QString root;
    std::unique_ptr<FFmpegEnvironment> environment;
    std::unique_ptr<FFprobeService> prober;
    std::unique_ptr<TaskManager> tasks;
    std::unique_ptr<SystemActions> actions;
    std::unique_ptr<FormatConvertTaskFactory> convertFactory;
    std::unique_ptr<VideoCompressTaskFactory> compressFactory;
    std::unique_ptr<QObject> viewModel;

    Rig(const QString &name, bool forCompress) : compress(forCompress)
    {
        root = tvxtest::scratchPath(name + (compress ? "-compress" : "-convert") + QStringLiteral("/x"))
                   .section(QLatin1Char('/'), 0, -2);
        QDir(root).removeRecursively();
        tvxtest::writeScript(root + QStringLiteral("/bin/ffmpeg.exe"), QString::fromLatin1(kFakeFFmpeg));
        tvxtest::writeScript(root + QStringLiteral("/bin/ffprobe.exe"), QString::fromLatin1(kFakeProbe));
        tvxtest::writeScript(root + QStringLiteral("/shutdown.sh"),
                             QStringLiteral("echo down >> \"%1/shutdowns\"\n").arg(root));
        environment = std::make_unique<FFmpegEnvironment>(root + QStringLiteral("/bin"));
        prober = std::make_unique<FFprobeService>(environment.get());
        tasks = std::make_unique<TaskManager>();
        actions = std::make_unique<SystemActions>();
        actions->setShutdownLauncher(platform::ShutdownLauncher(root + QStringLiteral("/shutdown.sh"), {}));
        convertFactory = std::make_unique<FormatConvertTaskFactory>(prober.get());
        compressFactory = std::make_unique<VideoCompressTaskFactory>(prober.get());
        viewModel = makeViewModel();
        choose(root + QStringLiteral("/out"));
    }

    // Chooses folder and waits for the check's answer, which takes it.
    void choose(const QString &folder) const
    {
        viewModel->setProperty("outputDirectory", folder);
        QVERIFY(
            tvxtest::waitUntil([this, folder] { return viewModel->property("outputDirectory") == folder; }));
    }
    // Adds folder and waits for its walk's answer.
    void addFolder(const QString &folder) const
    {
        QSignalSpy added(viewModel.get(), SIGNAL(folderAdded(int)));
        QMetaObject::invokeMethod(viewModel.get(), "addFolder", Q_ARG(QString, folder));
        QVERIFY(tvxtest::waitUntil([&added] { return added.count() == 1; }));
    }

    std::unique_ptr<QObject> makeViewModel() const
    {
        if (compress)
            return std::make_unique<VideoCompressViewModel>(environment.get(), prober.get(), tasks.get(),
                                                            actions.get(), compressFactory.get());
        return std::make_unique<FormatConvertViewModel>(environment.get(), prober.get(), tasks.get(),
                                                        actions.get(), convertFactory.get());
    }

    QObject *vm() const { return viewModel.get(); }
    QAbstractItemModel *model() const
    {
        QObject *object = nullptr;
        QMetaObject::invokeMethod(viewModel.get(), "taskModelObject", Q_RETURN_ARG(QObject *, object));
        return qobject_cast<QAbstractItemModel *>(object);
    }
    QVariant role(int row, const char *name) const
    {
        QAbstractItemModel *m = model();
        return m->data(m->index(row, 0), m->roleNames().key(name));
    }
    int status(int row) const { return role(row, "status").toInt(); }
    // 6 MB (sparse) over the fake probe's 120 s: a source with room for a smaller file.
    QString source(const QString &name) const
    {
        const QString path = tvxtest::writeFile(root + QStringLiteral("/in/") + name, QByteArray(4000, 'x'));
        QFile(path).resize(6000000);
        return path;
    }
    void addFiles(const QStringList &names) const
    {
        QStringList urls;
        for (const QString &name : names)
            urls << QUrl::fromLocalFile(source(name)).toString();
        QMetaObject::invokeMethod(viewModel.get(), "addFiles", Q_ARG(QStringList, urls));
    }
    bool probed(int rows) const
    {
        for (int row = 0; row < rows; ++row) {
            if (role(row, "sourceResolution").toString() == QLatin1String("Auto"))
                return false;
        }
        return model()->rowCount() == rows;
    }
    void invoke(const char *method) const { QMetaObject::invokeMethod(viewModel.get(), method); }
    void removeRow(int row) const
    {
        QMetaObject::invokeMethod(viewModel.get(), "removeTask", Q_ARG(int, row));
    }
    void setShutdown(bool on) const { viewModel->setProperty("shutdownWhenFinished", on); }
    // A change of what the output will be.
    void changeOutputChoice() const
    {
        if (compress)
            viewModel->setProperty("compressionRatio", 50);
        else
            viewModel->setProperty("frameRate", QStringLiteral("25"));
    }
    void release() const { tvxtest::writeFile(root + QStringLiteral("/bin/release"), "1"); }
    void unstall() const { tvxtest::writeFile(root + QStringLiteral("/bin/unstall"), "1"); }
    int shutdowns() const
    {
        QFile file(root + QStringLiteral("/shutdowns"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }
};

// Prober jobs may still run after a test function; the rigs stay alive for the whole process.
std::vector<std::unique_ptr<Rig>> g_rigs;
std::vector<std::unique_ptr<tvxtest::BlockingTask>> g_otherTasks;

Rig &newRig(const QString &name, bool compress)
{
    g_rigs.push_back(std::make_unique<Rig>(name, compress));
    return *g_rigs.back();
}

void addToolRows()
{
    QTest::addColumn<bool>("compress");
    QTest::newRow("convert") << false;
    QTest::newRow("compress") << true;
}

} // namespace

class ConvertViewModelsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
    }

    // Success, failure and a task removed while queued: one outcome with the right counts.
    void batchOutcome_data() { addToolRows(); }
    void batchOutcome()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("batch"), compress);
        QSignalSpy finished(rig.vm(), SIGNAL(batchExecutionFinished(int, int)));
        rig.addFiles({QStringLiteral("a_hold.mp4"), QStringLiteral("b_fail.mp4"), QStringLiteral("c_ok.mp4"),
                      QStringLiteral("d_ok.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(4); }));
        QVERIFY(rig.vm()->property("canStartTasks").toBool());
        rig.invoke("startTasks");
        QVERIFY(tvxtest::waitUntil([&] { return rig.status(0) == BackgroundTask::Running; }));
        QVERIFY(rig.vm()->property("exporting").toBool());
        QVERIFY(!rig.vm()->property("canStartTasks").toBool());
        rig.removeRow(2);
        QCOMPARE(rig.model()->rowCount(), 3);
        rig.release();
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        QCOMPARE(finished.first(), (QVariantList{2, 1}));
        QCOMPARE(rig.status(0), int(BackgroundTask::Completed));
        QCOMPARE(rig.status(1), int(BackgroundTask::Failed));
        QCOMPARE(rig.status(2), int(BackgroundTask::Completed));
        // With the queue idle, no job is left to end the batch again.
        QVERIFY(tvxtest::waitUntil([&] { return rig.tasks->scheduler()->activeTaskCount() == 0; }));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!rig.vm()->property("exporting").toBool());

        // Ticking the shutdown option keeps the outcome; a real change makes the files again.
        rig.setShutdown(true);
        QCOMPARE(rig.status(0), int(BackgroundTask::Completed));
        QCOMPARE(rig.status(1), int(BackgroundTask::Failed));
        QVERIFY(!rig.vm()->property("canStartTasks").toBool());
        rig.changeOutputChoice();
        QCOMPARE(rig.status(0), int(BackgroundTask::Pending));
        QCOMPARE(rig.status(1), int(BackgroundTask::Pending));
        QVERIFY(rig.vm()->property("canStartTasks").toBool());
    }

    // The shutdown waits for another tool's queued job and is requested once.
    void shutdownWaitsForTheWholeQueue_data() { addToolRows(); }
    void shutdownWaitsForTheWholeQueue()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("shutdown"), compress);
        rig.setShutdown(true);
        rig.addFiles({QStringLiteral("a_hold.mp4"), QStringLiteral("b_ok.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(2); }));
        rig.invoke("startTasks");
        QVERIFY(tvxtest::waitUntil([&] { return rig.status(0) == BackgroundTask::Running; }));
        // Lives past the queue, as tasks do in the program.
        g_otherTasks.push_back(std::make_unique<tvxtest::BlockingTask>(QStringLiteral("video-to-text")));
        tvxtest::BlockingTask &other = *g_otherTasks.back();
        QVERIFY(rig.tasks->submitTask(&other));
        QSignalSpy finished(rig.vm(), SIGNAL(batchExecutionFinished(int, int)));
        rig.release();
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        QCOMPARE(finished.first(), (QVariantList{2, 0}));
        QVERIFY(tvxtest::waitUntil([&] { return other.status() == BackgroundTask::Running; }));
        // Only a job's report could ask for the shutdown, and the one job left is still running.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.shutdowns(), 0);
        other.latch.release();
        QVERIFY(tvxtest::waitUntil([&] { return rig.shutdowns() == 1; }));
        QVERIFY(tvxtest::waitUntil([&] { return rig.tasks->scheduler()->activeTaskCount() == 0; }));
        QCOMPARE(rig.shutdowns(), 1);
    }

    // Rows removed while they wait behind another tool's job leave the queue at once, unreported;
    // the batch they leave still ends, and the shutdown still follows the queue's last job.
    void shutdownAfterWaitingRowsLeave_data() { addToolRows(); }
    void shutdownAfterWaitingRowsLeave()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("shutdownremoved"), compress);
        rig.setShutdown(true);
        rig.addFiles({QStringLiteral("a_ok.mp4"), QStringLiteral("b_ok.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(2); }));
        g_otherTasks.push_back(std::make_unique<tvxtest::BlockingTask>(QStringLiteral("video-to-text")));
        tvxtest::BlockingTask &other = *g_otherTasks.back();
        QVERIFY(rig.tasks->submitTask(&other));
        QVERIFY(tvxtest::waitUntil([&] { return other.status() == BackgroundTask::Running; }));
        QSignalSpy finished(rig.vm(), SIGNAL(batchExecutionFinished(int, int)));
        rig.invoke("startTasks");
        const TaskScheduler *queue = rig.tasks->scheduler();
        QCOMPARE(queue->queuedTaskCount(), 2);
        rig.removeRow(1);
        rig.removeRow(0);
        QCOMPARE(queue->queuedTaskCount(), 0);
        QCOMPARE(rig.model()->rowCount(), 0);
        QCOMPARE(rig.shutdowns(), 0);
        other.latch.release();
        QVERIFY(tvxtest::waitUntil([&] { return rig.shutdowns() == 1; }));
        // With the queue idle, no job is left to ask again.
        QVERIFY(tvxtest::waitUntil([&] { return queue->activeTaskCount() == 0; }));
        QCOMPARE(rig.shutdowns(), 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(queue->activeTaskCount(), 0);
    }

    void outputFolder_data() { addToolRows(); }
    void outputFolder()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("folder"), compress);
        QObject *vm = rig.vm();
        const QString good = rig.root + QStringLiteral("/chosen folder/深");
        rig.choose(good);
        QVERIFY(QFileInfo(good).isDir());

        QSignalSpy refused(vm, SIGNAL(outputDirectoryValidationFailed(QString)));
        const QString file = tvxtest::writeFile(rig.root + QStringLiteral("/plain"), "x");
        const struct
        {
            QString path;
            const char *key;
        } cases[] = {{file + QStringLiteral("/sub"), "cpp.msg.create_output_directory_failed"},
                     {QStringLiteral("/proc/1"), "cpp.msg.output_directory_not_writable"}};
        for (const auto &c : cases) {
            refused.clear();
            vm->setProperty("outputDirectory", c.path);
            QVERIFY(tvxtest::waitUntil([&refused] { return refused.count() == 1; }));
            QCOMPARE(refused.first().first().toString(), i18n::t(QString::fromLatin1(c.key)));
            QCOMPARE(vm->property("outputDirectory").toString(), good);
            if (!compress)
                QCOMPARE(vm->property("outputDirectoryErrorText").toString(),
                         i18n::t(QString::fromLatin1(c.key)));
        }

        // Remembered for the next start; a remembered folder that cannot be made is shown until
        // its check answers, then falls back.
        QCOMPARE(app::settingswrites::finishAll(tvxtest::scaledMs(5000), false),
                 app::DeferredFileWriter::Outcome::OnDisk);
        QCOMPARE(rig.makeViewModel()->property("outputDirectory").toString(), good);
        const QString ini = app::appDataFilePath(compress ? QStringLiteral("video_compress.ini")
                                                          : QStringLiteral("format_convert.ini"));
        const QString key = compress ? QStringLiteral("video_compress/output_directory")
                                     : QStringLiteral("format_convert/output_directory");
        {
            QSettings settings(ini, QSettings::IniFormat);
            QCOMPARE(settings.value(key).toString(), good);
            settings.setValue(key, file + QStringLiteral("/gone"));
        }
        app::settingswrites::rereadForTests(ini); // written behind the process's back
        const std::unique_ptr<QObject> next = rig.makeViewModel();
        QCOMPARE(next->property("outputDirectory").toString(), file + QStringLiteral("/gone"));
        QVERIFY(tvxtest::waitUntil(
            [&next] { return next->property("outputDirectory") == app::desktopOutputRootPath(); }));
    }

    // A folder chosen just before the start: its check answers only after the start (the
    // interactive lane is full of other work). The job writes into the chosen folder, never into
    // the one shown before; a refused folder starts no job.
    void startRightAfterChoosingAFolder_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<bool>("refused");
        for (const bool compress : {false, true}) {
            for (const bool refused : {false, true})
                QTest::addRow("%s, %s", compress ? "compress" : "convert", refused ? "refused" : "usable")
                    << compress << refused;
        }
    }
    void startRightAfterChoosingAFolder()
    {
        QFETCH(bool, compress);
        QFETCH(bool, refused);
        Rig &rig = newRig(QStringLiteral("folderrace"), compress);
        rig.addFiles({QStringLiteral("a_ok.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(1); }));
        const QString shown = rig.root + QStringLiteral("/out");
        const QString chosen =
            refused ? tvxtest::writeFile(rig.root + QStringLiteral("/plain"), "x") + QStringLiteral("/sub")
                    : rig.root + QStringLiteral("/chosen");
        QSignalSpy finished(rig.vm(), SIGNAL(batchExecutionFinished(int, int)));
        QSignalSpy refusals(rig.vm(), SIGNAL(outputDirectoryValidationFailed(QString)));

        QSemaphore freed;
        const int holders = 4 * pooljob::interactiveLimits().places;
        for (int i = 0; i < holders; ++i)
            startPoolJob(pooljob::Lane::Interactive, [&freed] { freed.acquire(); });
        bool held = true;
        const auto release = [&] {
            if (std::exchange(held, false))
                freed.release(holders);
        };
        const auto atEnd = qScopeGuard([&] {
            release();
            // Queued ones too: each holds the semaphore by its address.
            pooljob::waitForAllLanes(tvxtest::scaledMs(60000));
        });
        rig.vm()->setProperty("outputDirectory", chosen);
        rig.invoke("startTasks");
        release();

        const TaskScheduler *queue = rig.tasks->scheduler();
        if (refused) {
            QVERIFY(tvxtest::waitUntil([&refusals] { return refusals.count() == 1; }));
            QVERIFY(tvxtest::waitUntil([&] { return queue->activeTaskCount() == 0; }));
            QCOMPARE(rig.status(0), int(BackgroundTask::Pending));
            QCOMPARE(rig.vm()->property("outputDirectory").toString(), shown);
        } else {
            QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
            QCOMPARE(finished.first(), (QVariantList{1, 0}));
            QCOMPARE(QDir(chosen).entryList(QDir::Files).size(), 1);
        }
        QCOMPARE(QDir(shown).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void addFolder_data() { addToolRows(); }
    void addFolder()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("addfolder"), compress);
        const QString folder = rig.root + QStringLiteral("/tree");
        for (const char *name :
             {"a.mp4", "Sub/B.mkv", "Sub/deeper/c.avi", ".hidden.mp4", "notes.txt", "song.mp3"})
            tvxtest::writeFile(folder + QLatin1Char('/') + QLatin1String(name), "x");
        rig.addFolder(QUrl::fromLocalFile(folder).toString());
        QStringList expected{folder + "/a.mp4"};
        if (!compress)
            expected << folder + "/song.mp3";
        expected << folder + "/Sub/B.mkv" << folder + "/Sub/deeper/c.avi";
        QStringList listed;
        for (int row = 0; row < rig.model()->rowCount(); ++row)
            listed << rig.role(row, "sourcePath").toString();
        QCOMPARE(listed, expected);
        // The same folder again adds nothing.
        rig.addFolder(folder);
        QCOMPARE(rig.model()->rowCount(), expected.size());
    }

    // A damaged file is marked and withdraws the start; an inconclusive probe marks nothing.
    void probeOutcomes_data() { addToolRows(); }
    void probeOutcomes()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("probe"), compress);
        QSignalSpy startAction(rig.vm(), SIGNAL(startActionChanged()));
        rig.addFiles({QStringLiteral("x_damaged.mp4")});
        QVERIFY(rig.vm()->property("canStartTasks").toBool());
        startAction.clear();
        const QString marker = FormatConvertViewModel::damagedFileUnparseableText();
        QVERIFY(tvxtest::waitUntil([&] { return rig.role(0, "sourceResolution").toString() == marker; }));
        QVERIFY(startAction.count() >= 1);
        QVERIFY(!rig.vm()->property("canStartTasks").toBool());
        QCOMPARE(rig.vm()->property("startButtonText").toString(),
                 compress ? i18n::t(QStringLiteral("cpp.msg.add_files")) : QStringLiteral("Add files"));

        // A probe that runs out of time: the program stalls, so a short limit ends it whatever
        // the machine's load. The limit is short only for that attempt, which runs on the global
        // pool: once the pool is idle and the attempt's answer delivered, the row has seen it.
        ffmpeg::TimingProfile timing;
        timing.probeMs = 200;
        ffmpeg::setTimingProfile(timing);
        rig.addFiles({QStringLiteral("y_stall.mp4")});
        const bool attempted = pooljob::waitForAllLanes(tvxtest::scaledMs(30000));
        ffmpeg::setTimingProfile(ffmpeg::TimingProfile());
        QVERIFY(attempted);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.role(1, "sourceResolution").toString(), QStringLiteral("Auto"));
        QVERIFY(rig.vm()->property("canStartTasks").toBool());
        // A later attempt, once the program answers, fills the row in: no attempt is left over.
        rig.unstall();
        QVERIFY(tvxtest::waitUntil(
            [&] { return rig.role(1, "sourceResolution").toString() == QLatin1String("320x240"); }, 20000));
    }

    // Rows removed before their probes answer, one probe still running: the answers find no row
    // and change nothing, and the same file added again is probed afresh. The removed tasks are
    // freed (the leak check of the sanitizer build) before the answers arrive (its use-after-free
    // check).
    void removeWhileProbing_data() { addToolRows(); }
    void removeWhileProbing()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("removeprobe"), compress);
        rig.addFiles({QStringLiteral("x_damaged.mp4"), QStringLiteral("y_stall.mp4")});
        QCOMPARE(rig.model()->rowCount(), 2);
        rig.removeRow(1);
        rig.removeRow(0);
        QCOMPARE(rig.model()->rowCount(), 0);
        QSignalSpy startAction(rig.vm(), SIGNAL(startActionChanged()));
        rig.unstall();
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(30000)));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(startAction.count(), 0);
        QCOMPARE(rig.model()->rowCount(), 0);

        rig.addFiles({QStringLiteral("y_stall.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(1); }));
        QCOMPARE(rig.role(0, "sourceResolution").toString(), QStringLiteral("320x240"));
    }

    // The list cleared while one job runs and another waits behind it: the running ffmpeg is
    // stopped and leaves nothing, no batch is reported, and the list takes a new batch. The
    // cleared tasks are freed once their jobs have ended (leak and use-after-free checks of the
    // sanitizer build).
    void clearMidRun_data() { addToolRows(); }
    void clearMidRun()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("clearrun"), compress);
        QSignalSpy finished(rig.vm(), SIGNAL(batchExecutionFinished(int, int)));
        rig.addFiles({QStringLiteral("a_hold.mp4"), QStringLiteral("b_ok.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(2); }));
        rig.invoke("startTasks");
        QVERIFY(tvxtest::waitUntil([&] { return rig.status(0) == BackgroundTask::Running; }));
        rig.invoke("clearTasks");
        QCOMPARE(rig.model()->rowCount(), 0);
        QVERIFY(!rig.vm()->property("exporting").toBool());
        const TaskScheduler *queue = rig.tasks->scheduler();
        QVERIFY(tvxtest::waitUntil(
            [&] { return queue->activeTaskCount() == 0 && queue->queuedTaskCount() == 0; }, 20000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(QDir(rig.root + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden),
                 QStringList());

        rig.addFiles({QStringLiteral("c_ok.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(1); }));
        rig.invoke("startTasks");
        QVERIFY(finished.wait(tvxtest::scaledMs(20000)));
        QCOMPARE(finished.first(), (QVariantList{1, 0}));
    }

    // Whether an entry is a file is found by its probe, off the GUI thread: one that is missing or
    // a folder leaves the list then. A row shows the size its probe found, also once the file went.
    void intakeChecksFilesOnTheProbe_data() { addToolRows(); }
    void intakeChecksFilesOnTheProbe()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("intakecheck"), compress);
        const QString kept = rig.source(QStringLiteral("c_ok.mp4"));
        const QString folder = rig.root + QStringLiteral("/in/folder.mp4");
        QVERIFY(QDir().mkpath(folder));
        const QStringList entries{QUrl::fromLocalFile(rig.root + QStringLiteral("/in/gone.mp4")).toString(),
                                  QUrl::fromLocalFile(folder).toString(),
                                  QUrl::fromLocalFile(kept).toString()};
        QMetaObject::invokeMethod(rig.vm(), "addFiles", Q_ARG(QStringList, entries));
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(1); }));
        QCOMPARE(rig.role(0, "sourcePath").toString(), kept);
        const QString sizeText = rig.role(0, "fileSizeText").toString();
        QCOMPARE(sizeText, compress ? VideoCompressTask::formatFileSize(6000000)
                                    : FormatConvertTask::formatFileSize(6000000));
        QVERIFY(QFile::remove(kept));
        QCOMPARE(rig.role(0, "fileSizeText").toString(), sizeText);
    }

    // A song named .mp4 whose only picture is its cover: the compressor refuses it once probed,
    // saying why in place of its size, and cannot start it; the converter takes it.
    void songWithCoverOnlyConverts_data() { addToolRows(); }
    void songWithCoverOnlyConverts()
    {
        QFETCH(bool, compress);
        Rig &rig = newRig(QStringLiteral("cover"), compress);
        rig.addFiles({QStringLiteral("song_cover.mp4")});
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(1); }));
        const QString refusal = i18n::t(QStringLiteral("tool.video_compress.error.only_video_supported"));
        QCOMPARE(rig.role(0, "sourceResolution").toString(), compress ? refusal : QStringLiteral("320x320"));
        QCOMPARE(rig.vm()->property("canStartTasks").toBool(), !compress);
    }

    // The card shows the size the picture is seen at, not the one it is stored at.
    void cardShowsTheDisplayedSize_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("shown");
        for (const bool compress : {false, true}) {
            const char *tool = compress ? "compress" : "convert";
            QTest::addRow("%s, phone clip stored 640x360, turned -90 degrees", tool)
                << compress << tvxtest::fixtures::sidewaysPhoneMp4() << QStringLiteral("360x640");
            QTest::addRow("%s, PAL 720x576 at 16:9", tool)
                << compress << tvxtest::fixtures::anamorphicPalMp4() << QStringLiteral("1024x576");
            QTest::addRow("%s, square pixels upright", tool)
                << compress << tvxtest::fixtures::smallMp4() << QStringLiteral("320x240");
        }
    }
    void cardShowsTheDisplayedSize()
    {
        QFETCH(bool, compress);
        QFETCH(QString, clip);
        QFETCH(QString, shown);
        QVERIFY(!clip.isEmpty());
        Rig &rig = newRig(QStringLiteral("shown-") + QFileInfo(clip).completeBaseName(), compress);
        const QString source = rig.root + QStringLiteral("/in/real_") + QFileInfo(clip).fileName();
        QDir().mkpath(QFileInfo(source).absolutePath());
        QVERIFY(QFile::copy(clip, source));
        QMetaObject::invokeMethod(rig.vm(), "addFiles",
                                  Q_ARG(QStringList, QStringList{QUrl::fromLocalFile(source).toString()}));
        QVERIFY(tvxtest::waitUntil([&] { return rig.probed(1); }, 20000));
        QCOMPARE(rig.role(0, "sourceResolution").toString(), shown);
    }

    // Probes may still run on the global pool: they log, and the test log is gone once the
    // last test function has ended.
    void cleanupTestCase() { pooljob::waitForAllLanes(tvxtest::scaledMs(60000)); }
};

QTEST_GUILESS_MAIN(ConvertViewModelsTest)
#include "tst_convert_viewmodels.moc"
