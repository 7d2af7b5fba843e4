// The video-to-text view model: option fallbacks, file and folder intake, the probe's marks
// (fake and real ffprobe), option changes on waiting and finished jobs, the output folder and
// its settings file, and the batch accounting over the shared job queue. The queue is held by
// another tool's job, so the batch's jobs wait in it while the test gives them their outcomes.
#include "BlockingTask.h"
#include "TestSupport.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "cloud/video_to_text/VideoToTextTaskModel.h"
#include "cloud/video_to_text/VideoToTextViewModel.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tasks/BackgroundTask.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Fake ffprobe: a 60 s 320x240 clip, except "damaged" files (refused), "still" files (valid and
// timed, but no picture size) and "empty" files (no duration).
const char *kFakeProbe = R"SH(PATH=/usr/bin:/bin
case "$*" in
*-version*) exit 0 ;;
*damaged*) echo "Invalid data found when processing input" >&2; exit 1 ;;
*still*) printf '{"format":{"duration":"60.000000"},"streams":[{"codec_type":"audio","duration":"60.000000"}]}'; exit 0 ;;
*empty*) printf '{"format":{"duration":"0"},"streams":[{"codec_type":"video","width":320,"height":240}]}'; exit 0 ;;
esac
printf '{"format":{"duration":"60.000000"},"streams":[{"codec_type":"video","width":320,"height":240,"duration":"60.000000"}]}'
exit 0)SH";

// A video-to-text job whose run has begun and waits there, still Pending, until released: the
// moment at which the view model may still see it as waiting.
class HeldTask : public VideoToTextTask
{
public:
    using VideoToTextTask::VideoToTextTask;
    // Released as soon as the run enters executeStart. The test waits on it to know the run has
    // begun.
    QSemaphore begun;
    // Acquired inside executeStart, so the running thread blocks there until the test releases it.
    QSemaphore release;

protected:
    // Replaces the job's start work with the two semaphores. The run does nothing else, and the
    // status stays Pending while it waits.
    void executeStart() override
    {
        begun.release();
        release.acquire();
    }
};

// Stored as plain ints in the QVector<int> data column of batchOutcome.
enum Outcome { Complete, Fail, Remove };

struct Rig
{
    // Worked example: scratchPath("defaults/x") gives ".../defaults/x", and section('/', 0, -2)
    // drops the last part, leaving ".../defaults".
    QString root;
    std::unique_ptr<FFmpegEnvironment> environment;
    std::unique_ptr<FFprobeService> prober;
    // Outlives the queue, which may still hold it.
    std::unique_ptr<tvxtest::BlockingTask> blocker;
    std::unique_ptr<TaskManager> tasks;
    VideoToTextTaskFactory factory;
    std::unique_ptr<VideoToTextViewModel> vm;
    // QAbstractItemModelTester checks that the task model's row and data signals stay consistent,
    // and reports any breach as a QtTest failure.
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Rig(const QString &name, bool withFactory = true)
    {
        root = tvxtest::scratchPath(name + QStringLiteral("/x")).section(QLatin1Char('/'), 0, -2);
        // Removes files left by an earlier run, so intake and folder walks see only what this run
        // writes.
        QDir(root).removeRecursively();
        // The fake ffprobe script goes into root/bin, which is the folder the environment below is
        // given.
        tvxtest::writeScript(root + QStringLiteral("/bin/ffprobe.exe"), QString::fromLatin1(kFakeProbe));
        environment = std::make_unique<FFmpegEnvironment>(root + QStringLiteral("/bin"));
        prober = std::make_unique<FFprobeService>(environment.get());
        tasks = std::make_unique<TaskManager>();
        // With withFactory false, a null factory is passed. noFactoryAcceptsNothing relies on this
        // case.
        vm = std::make_unique<VideoToTextViewModel>(prober.get(), tasks.get(),
                                                    withFactory ? &factory : nullptr);
        tester = std::make_unique<QAbstractItemModelTester>(
            vm->taskModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Every rig starts with root/out chosen, so every job the tests add carries that folder as
        // its outputDirectory.
        choose(root + QStringLiteral("/out"));
    }

    // The order matters. Jobs are cleared first, then the held queue is freed, then the queue
    // shuts down, and the pool lanes are waited on last.
    ~Rig()
    {
        // Nothing may reach the real cloud: every job still queued is cancelled before the
        // queue is let go.
        vm->clearTasks();
        // A blocker exists only when holdQueue ran.
        if (blocker)
            blocker->latch.release();
        tasks->shutdown(5000);
        // Probes still running use the prober below.
        pooljob::waitForAllLanes(10000);
    }

    // Chooses folder and waits for the check's answer, which takes it.
    void choose(const QString &folder)
    {
        // When the check refuses the folder, the QVERIFY below fails and returns only from this
        // helper; the calling test keeps running.
        vm->setOutputDirectory(folder);
        QVERIFY(tvxtest::waitUntil([this, folder] { return vm->outputDirectory() == folder; }));
    }
    // Adds folder and waits for its walk's answer.
    void addFolder(const QString &folder)
    {
        // The spy is made before the call, so an answer emitted during addFolder itself is not
        // missed.
        QSignalSpy added(vm.get(), &VideoToTextViewModel::folderAdded);
        vm->addFolder(folder);
        // Exactly one answer is expected, even for a folder that does not exist;
        // folderFolderIntake's "/nowhere" call relies on this.
        QVERIFY(tvxtest::waitUntil([&added] { return added.count() == 1; }));
    }
    VideoToTextTaskModel *model() const { return vm->taskModel(); }
    VideoToTextTask *task(int row) const { return model()->taskObjectAt(row); }
    QString file(const QString &name) const
    {
        // The content is 2048 bytes of 'x', not a real video. The fake probe decides by file name
        // alone. Returns the written path.
        return tvxtest::writeFile(root + QStringLiteral("/in/") + name, QByteArray(2048, 'x'));
    }
    // True once no row still shows "Auto". A "still" file keeps "Auto" after its probe, so it
    // never counts as probed; an empty list counts as probed.
    bool probed() const
    {
        for (const VideoToTextTask *t : model()->tasks()) {
            if (t->sourceResolution() == QLatin1String("Auto"))
                return false;
        }
        return true;
    }
    // Holds the queue with another tool's job, so what is submitted next waits in it.
    void holdQueue()
    {
        // A job of another tool, named "format-convert", so its end must not count toward the
        // video-to-text batch.
        blocker = std::make_unique<tvxtest::BlockingTask>(QStringLiteral("format-convert"));
        QVERIFY(tasks->submitTask(blocker.get()));
        // Waits until the blocker is Running, so it occupies the queue before any batch job is
        // submitted.
        QVERIFY(tvxtest::waitUntil([this] { return blocker->status() == BackgroundTask::Running; }));
    }
    // What the queue reports when a job's run has returned.
    void reportFinished(BackgroundTask *job) { emit tasks->scheduler()->taskFinished(job); }
};

QString damaged()
{
    // The text that the resolution column shows for a file the probe cannot read.
    return VideoToTextViewModel::damagedFileUnparseableText();
}

} // namespace

class VideoToTextViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Loads the zh-CN translations, so every text compared below is the Chinese one.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
    }

    void defaultsAndOptions()
    {
        Rig rig(QStringLiteral("defaults"));
        QCOMPARE(rig.vm->toolTitle(), QStringLiteral("视频转文字"));
        QCOMPARE(rig.vm->outputFormat(), QStringLiteral("TXT"));
        QCOMPARE(rig.vm->outputFormatOptions(), QStringList({"TXT", "WORD", "SRT"}));
        QCOMPARE(rig.vm->recognitionLanguage(), QStringLiteral("中文"));
        QCOMPARE(rig.vm->recognitionLanguageOptions(), QStringList({"中文", "English", "其他语种"}));
        QCOMPARE(damaged(), QStringLiteral("文件损坏，无法解析"));
        QVERIFY(!rig.vm->canStartTasks());
        QVERIFY(!rig.vm->exporting());
        QCOMPARE(rig.vm->startButtonText(), QStringLiteral("添加文件"));
        // The QML accessor hands out the very model object that taskModel() returns.
        QCOMPARE(rig.vm->taskModelObject(), static_cast<QObject *>(rig.model()));
    }

    // First the setter receives start, then given. The test checks that stored is kept and that
    // emitted change signals came from the second call only. Matching is case-sensitive: "word"
    // from SRT falls back to TXT and signals once, while "docx" from TXT stays TXT and signals
    // nothing.
    void setterFallback_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("emitted");
        QTest::newRow("format WORD") << "format"
                                     << "TXT"
                                     << "WORD"
                                     << "WORD" << 1;
        QTest::newRow("format word falls back") << "format"
                                                << "SRT"
                                                << "word"
                                                << "TXT" << 1;
        QTest::newRow("format fallback already TXT") << "format"
                                                     << "TXT"
                                                     << "docx"
                                                     << "TXT" << 0;
        QTest::newRow("format same") << "format"
                                     << "SRT"
                                     << "SRT"
                                     << "SRT" << 0;
        QTest::newRow("language English") << "language"
                                          << "中文"
                                          << "English"
                                          << "English" << 1;
        QTest::newRow("language other") << "language"
                                        << "中文"
                                        << "其他语种"
                                        << "其他语种" << 1;
        QTest::newRow("language english falls back") << "language"
                                                     << "English"
                                                     << "english"
                                                     << "中文" << 1;
        QTest::newRow("language blank already zh") << "language"
                                                   << "中文"
                                                   << " "
                                                   << "中文" << 0;
    }

    // The start value is set before the spies exist, so only the second call's signals are
    // counted.
    void setterFallback()
    {
        QFETCH(QString, setter);
        QFETCH(QString, start);
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QFETCH(int, emitted);
        Rig rig(QStringLiteral("setters"));
        const bool format = setter == QLatin1String("format");
        if (format)
            rig.vm->setOutputFormat(start);
        else
            rig.vm->setRecognitionLanguage(start);
        QSignalSpy formatSpy(rig.vm.get(), &VideoToTextViewModel::outputFormatChanged);
        QSignalSpy languageSpy(rig.vm.get(), &VideoToTextViewModel::recognitionLanguageChanged);
        if (format)
            rig.vm->setOutputFormat(given);
        else
            rig.vm->setRecognitionLanguage(given);
        QCOMPARE(format ? rig.vm->outputFormat() : rig.vm->recognitionLanguage(), stored);
        QCOMPARE(format ? formatSpy.count() : languageSpy.count(), emitted);
        // Changing one option must never signal the other.
        QCOMPARE(format ? languageSpy.count() : formatSpy.count(), 0);
    }

    // The "url" kind passes a file URL, "path" passes the absolute path, and any other kind passes
    // the name raw. This is how the blank entries "" and "   " get through.
    void intake_data()
    {
        QTest::addColumn<QStringList>("files");   // created under in/
        QTest::addColumn<QStringList>("entries"); // "url:" or "path:" and a name under in/
        QTest::addColumn<QStringList>("listed");  // names, in row order
        QTest::newRow("url and plain path")
            << QStringList{"a.mp4", "b.mkv"} << QStringList{"url:a.mp4", "path:b.mkv"}
            << QStringList{"a.mp4", "b.mkv"};
        QTest::newRow("duplicate by url and path")
            << QStringList{"a.mp4"} << QStringList{"path:a.mp4", "url:a.mp4", "path:a.mp4"}
            << QStringList{"a.mp4"};
        QTest::newRow("upper-case suffix")
            << QStringList{"LOUD.MP4", "Mixed.MkV"} << QStringList{"path:LOUD.MP4", "url:Mixed.MkV"}
            << QStringList{"LOUD.MP4", "Mixed.MkV"};
        QTest::newRow("subtitle, audio and text refused")
            << QStringList{"a.srt", "b.mp3", "c.txt", "d.webm"}
            << QStringList{"path:a.srt", "url:b.mp3", "path:c.txt", "path:d.webm"} << QStringList{"d.webm"};
        QTest::newRow("missing file refused")
            << QStringList{"a.mp4"} << QStringList{"path:gone.mp4", "path:a.mp4"} << QStringList{"a.mp4"};
        QTest::newRow("blank entries refused")
            << QStringList{} << QStringList{"raw:", "raw:   "} << QStringList{};
        QTest::newRow("name with blanks and percent")
            << QStringList{"my clip 100%.mp4"} << QStringList{"url:my clip 100%.mp4"}
            << QStringList{"my clip 100%.mp4"};
    }

    void intake()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, listed);
        Rig rig(QStringLiteral("intake"));
        for (const QString &name : files)
            rig.file(name);
        QStringList given;
        for (const QString &entry : entries) {
            const QString kind = entry.section(QLatin1Char(':'), 0, 0);
            // section(':', 1) keeps everything after the first colon. For example, "url:my clip
            // 100%.mp4" gives the name "my clip 100%.mp4".
            const QString name = entry.section(QLatin1Char(':'), 1);
            const QString path = rig.root + QStringLiteral("/in/") + name;
            if (kind == QLatin1String("url"))
                given << QUrl::fromLocalFile(path).toString();
            else if (kind == QLatin1String("path"))
                given << path;
            else
                given << name;
        }
        // The spy is made before addFiles, so start-state changes emitted during intake itself are
        // counted.
        QSignalSpy startSpy(rig.vm.get(), &VideoToTextViewModel::startActionChanged);
        rig.vm->addFiles(given);
        // A file that is not there is listed until its probe says so, then leaves the list.
        QVERIFY(tvxtest::waitUntil([&rig] { return rig.probed(); }));
        // Waits a second time because the missing-file row only leaves after its probe answers.
        // The first wait can end while that row is still listed.
        QVERIFY(tvxtest::waitUntil([&rig, &listed] { return rig.model()->tasks().size() == listed.size(); }));
        QStringList names;
        for (const VideoToTextTask *task : rig.model()->tasks()) {
            names << task->sourceFileName();
            QCOMPARE(task->sourcePath(), rig.root + QStringLiteral("/in/") + task->sourceFileName());
            QCOMPARE(task->params().outputDirectory, rig.root + QStringLiteral("/out"));
        }
        QCOMPARE(names, listed);
        // At least one start-state change per listed row. Rows that were listed and later dropped
        // may add more.
        QVERIFY(startSpy.count() >= listed.size());
        // Starting is possible exactly when some row remains.
        QCOMPARE(rig.vm->canStartTasks(), !listed.isEmpty());
    }

    // The tree mixes a refused suffix (sub/c.txt), a hidden file, upper-case names and a file two
    // folders deep, to check which files the walk accepts and their order.
    void folderIntakeOrderAndRecursion()
    {
        Rig rig(QStringLiteral("folder"));
        rig.file(QStringLiteral("b.mp4"));
        rig.file(QStringLiteral("A.mkv"));
        rig.file(QStringLiteral("sub/c.txt"));
        rig.file(QStringLiteral("sub/deeper/C.avi"));
        rig.file(QStringLiteral(".hidden.mp4"));
        QSignalSpy startSpy(rig.vm.get(), &VideoToTextViewModel::startActionChanged);
        rig.addFolder(QUrl::fromLocalFile(rig.root + QStringLiteral("/in")).toString());
        QStringList names;
        for (const VideoToTextTask *task : rig.model()->tasks())
            names << task->sourcePath().mid(rig.root.size() + 4);
        QCOMPARE(names, QStringList({"A.mkv", "b.mp4", "sub/deeper/C.avi"}));
        // One start-state change for each of the three accepted files.
        QCOMPARE(startSpy.count(), 3);
        // The same folder again, as a plain path, adds nothing.
        rig.addFolder(rig.root + QStringLiteral("/in"));
        QCOMPARE(rig.model()->rowCount(), 3);
        // A folder that does not exist still answers once, because the helper waits for exactly
        // one folderAdded, and it adds no rows.
        rig.addFolder(rig.root + QStringLiteral("/nowhere"));
        QCOMPARE(rig.model()->rowCount(), 3);
    }

    void noFactoryAcceptsNothing()
    {
        // Without a factory, neither files nor a folder walk create rows, though the walk still
        // answers.
        Rig rig(QStringLiteral("nofactory"), false);
        rig.vm->addFiles({rig.file(QStringLiteral("a.mp4"))});
        rig.addFolder(rig.root + QStringLiteral("/in"));
        QCOMPARE(rig.model()->rowCount(), 0);
    }

    // The names pick branches of the fake probe script. An unreadable file and a zero duration
    // both show the damaged text. A missing picture size keeps "Auto" and still allows a start.
    void probeMarks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<bool>("startable");
        QTest::newRow("clip") << "clip.mp4"
                              << "320x240" << true;
        QTest::newRow("unreadable") << "damaged.mp4" << damaged() << false;
        QTest::newRow("no duration") << "empty.mp4" << damaged() << false;
        QTest::newRow("no picture size keeps Auto") << "still.mp4"
                                                    << "Auto" << true;
    }

    void probeMarks()
    {
        QFETCH(QString, name);
        QFETCH(QString, resolution);
        QFETCH(bool, startable);
        Rig rig(QStringLiteral("probe"));
        // The spy is made before addFiles, so the change from the row insertion is counted as
        // well.
        QSignalSpy changed(rig.model(), &QAbstractItemModel::dataChanged);
        rig.vm->addFiles({rig.file(name)});
        // The row exists at once, before its probe answers.
        QCOMPARE(rig.model()->rowCount(), 1);
        // Row inserted (+1 change), then the probe's change.
        QVERIFY(tvxtest::waitUntil([&changed] { return changed.count() >= 2; }));
        QCOMPARE(rig.task(0)->sourceResolution(), resolution);
        QCOMPARE(rig.vm->canStartTasks(), startable);
        // The start button text follows canStartTasks: the convert text when the row can start,
        // the add-files text when it cannot.
        QCOMPARE(rig.vm->startButtonText(), startable ? QStringLiteral("转换") : QStringLiteral("添加文件"));
    }

    void realProbe_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("resolution");
        QTest::newRow("320x240 clip") << tvxtest::fixtures::smallMp4() << "320x240";
        QTest::newRow("random bytes") << tvxtest::fixtures::garbageMp4() << damaged();
        QTest::newRow("zero bytes") << tvxtest::fixtures::zeroByteFile() << damaged();
    }

    // Uses the ffprobe that a default FFmpegEnvironment finds on the machine, with no job queue.
    void realProbe()
    {
        QFETCH(QString, file);
        QFETCH(QString, resolution);
        QVERIFY(!file.isEmpty());
        FFmpegEnvironment environment;
        FFprobeService prober(&environment);
        QVERIFY2(environment.hasFFprobeExecutable(), "ffprobe is part of the test machine");
        VideoToTextTaskFactory factory;
        VideoToTextViewModel vm(&prober, nullptr, &factory);
        vm.addFiles({QUrl::fromLocalFile(file).toString()});
        QCOMPARE(vm.taskModel()->rowCount(), 1);
        VideoToTextTask *task = vm.taskModel()->taskObjectAt(0);
        QVERIFY(
            tvxtest::waitUntil([task] { return task->sourceResolution() != QLatin1String("Auto"); }, 20000));
        QCOMPARE(task->sourceResolution(), resolution);
        // The row's size is the one the intake's probe took, off the GUI thread.
        QCOMPARE(task->sourceFileSizeBytes(), QFileInfo(file).size());
        // Without a queue nothing can be started, and saying so does no harm.
        vm.startTasks();
        QCOMPARE(task->status(), int(BackgroundTask::Pending));
    }

    // Six rows are put into six states: completed, failed with progress, running, damaged,
    // waiting, and cancelled. The test then checks which rows a format, language or folder change
    // resets, updates, or leaves alone.
    void optionChangesResetOrSkip()
    {
        Rig rig(QStringLiteral("options"));
        rig.vm->addFiles({rig.file(QStringLiteral("done.mp4")), rig.file(QStringLiteral("failed.mp4")),
                          rig.file(QStringLiteral("running.mp4")), rig.file(QStringLiteral("damaged.mp4")),
                          rig.file(QStringLiteral("waiting.mp4")),
                          rig.file(QStringLiteral("cancelled.mp4"))});
        QVERIFY(tvxtest::waitUntil([&rig] { return rig.probed(); }));
        VideoToTextTask *done = rig.task(0), *failed = rig.task(1), *running = rig.task(2),
                        *broken = rig.task(3), *waiting = rig.task(4), *cancelled = rig.task(5);
        // && stops at a failed markRunning, so markCompleted is tried only on a running job, and
        // QVERIFY reports either failure.
        QVERIFY(done->markRunning(QString()) && done->markCompleted(QStringLiteral("ok")));
        QVERIFY(failed->markRunning(QString()));
        failed->setProgress(0.4);
        QVERIFY(failed->markFailed(QStringLiteral("create_task_failed"), QStringLiteral("no")));
        QVERIFY(running->markRunning(QString()));
        QVERIFY(cancelled->markCancelled(QStringLiteral("Task cancelled")));
        QCOMPARE(broken->sourceResolution(), damaged());

        QSignalSpy startSpy(rig.vm.get(), &VideoToTextViewModel::startActionChanged);
        QSignalSpy formatSpy(rig.vm.get(), &VideoToTextViewModel::outputFormatChanged);
        rig.vm->setOutputFormat(QStringLiteral("SRT"));
        QCOMPARE(formatSpy.count(), 1);
        // One start-state change in total, because the completed and failed jobs became startable
        // again.
        QCOMPARE(startSpy.count(), 1); // finished jobs came back
        // Finished jobs go back to Pending, with progress, message and error code cleared, and
        // take the new format.
        for (VideoToTextTask *task : {done, failed}) {
            QCOMPARE(task->status(), int(BackgroundTask::Pending));
            QCOMPARE(task->progress(), 0.0);
            QCOMPARE(task->message(), QString());
            QCOMPARE(task->errorCode(), QString());
            QCOMPARE(task->targetFormat(), QStringLiteral("SRT"));
        }
        QCOMPARE(waiting->targetFormat(), QStringLiteral("SRT"));
        // A cancelled job takes the new format but stays Cancelled.
        QCOMPARE(cancelled->targetFormat(), QStringLiteral("SRT"));
        QCOMPARE(cancelled->status(), int(BackgroundTask::Cancelled));
        // Running and damaged jobs keep the old format.
        QCOMPARE(running->targetFormat(), QStringLiteral("TXT"));
        QCOMPARE(broken->targetFormat(), QStringLiteral("TXT"));

        // Waiting jobs only take the new value: no reset, so no start-state change.
        startSpy.clear();
        rig.vm->setRecognitionLanguage(QStringLiteral("English"));
        QCOMPARE(startSpy.count(), 0);
        // The completed job is Pending again after the format change, so it now counts as waiting
        // and takes the language.
        QCOMPARE(done->targetLanguage(), QStringLiteral("English"));
        QCOMPARE(running->targetLanguage(), QStringLiteral("中文"));
        const QString folder = rig.root + QStringLiteral("/elsewhere");
        rig.choose(folder);
        // Only waiting jobs take the new folder. The running job keeps root/out.
        QCOMPARE(waiting->params().outputDirectory, folder);
        QCOMPARE(running->params().outputDirectory, rig.root + QStringLiteral("/out"));
        for (VideoToTextTask *task : rig.model()->tasks())
            QCOMPARE(task->sourcePath(), rig.root + QStringLiteral("/in/") + task->sourceFileName());
    }

    void outputDirectory()
    {
        Rig rig(QStringLiteral("folder-choice"));
        const QString ini = app::appDataFilePath(QStringLiteral("video_to_text.ini"));
        QSignalSpy changed(rig.vm.get(), &VideoToTextViewModel::outputDirectoryChanged);
        QSignalSpy refused(rig.vm.get(), &VideoToTextViewModel::outputDirectoryValidationFailed);

        // Returns true only when every pool lane ended, the queued answers were handled on this
        // thread, and every deferred settings write reached the disk.
        const auto settled = [] {
            const bool ended = pooljob::waitForAllLanes(tvxtest::scaledMs(5000));
            // Their answers, posted to this thread.
            QCoreApplication::processEvents();
            return ended && app::settingswrites::finishAll(tvxtest::scaledMs(5000), false) ==
                                app::DeferredFileWriter::Outcome::OnDisk;
        };
        const QString before = rig.vm->outputDirectory();
        // Re-choosing the current folder, choosing an empty one, or choosing a blank one neither
        // changes the folder nor refuses it.
        rig.vm->setOutputDirectory(before);
        rig.vm->setOutputDirectory(QString());
        rig.vm->setOutputDirectory(QStringLiteral("   "));
        QVERIFY(settled());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(refused.count(), 0);

        // Below a file nothing can be created, whoever runs the test.
        const QString plain = rig.file(QStringLiteral("plain"));
        rig.vm->setOutputDirectory(plain + QStringLiteral("/sub"));
        QVERIFY(tvxtest::waitUntil([&refused] { return refused.count() == 1; }));
        QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("无法创建输出目录"));
        QCOMPARE(rig.vm->outputDirectory(), before);
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("video_to_text/output_directory").toString(),
                 before);

        // A new folder, given with a native-looking relative path, is made and remembered.
        const QString target = rig.root + QStringLiteral("/chosen/deep");
        // The relative path is resolved against the current directory, so "chosen/deep" becomes
        // root/chosen/deep.
        QVERIFY(QDir::setCurrent(rig.root));
        rig.vm->setOutputDirectory(QStringLiteral("chosen/deep"));
        QVERIFY(tvxtest::waitUntil([&changed] { return changed.count() == 1; }));
        QCOMPARE(rig.vm->outputDirectory(), target);
        QVERIFY(QFileInfo(target).isDir());
        // The new folder is left empty; its check leaves no file behind, hidden or not.
        QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(settled());
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("video_to_text/output_directory").toString(),
                 target);

        // A choice made while an earlier one is still being checked wins: the earlier answer is
        // dropped, whichever comes first.
        changed.clear();
        const QString first = rig.root + QStringLiteral("/first");
        const QString second = rig.root + QStringLiteral("/second");
        rig.vm->setOutputDirectory(first);
        // Both checks run. Only the second one's answer is taken, so exactly one change is
        // expected.
        rig.vm->setOutputDirectory(second);
        QVERIFY(tvxtest::waitUntil([&changed] { return changed.count() == 1; }));
        QVERIFY(settled());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.vm->outputDirectory(), second);
        // The same with the folder shown chosen again: the earlier answer goes, nothing changes.
        rig.vm->setOutputDirectory(first);
        rig.vm->setOutputDirectory(second);
        QVERIFY(settled());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.vm->outputDirectory(), second);
        // Makes target the stored choice that the next view model reads.
        rig.choose(target);

        // The next start shows it at once, and its check recreates it when it was deleted
        // meanwhile.
        QVERIFY(QDir(rig.root + QStringLiteral("/chosen")).removeRecursively());
        // A view model built with no prober, queue or factory still reads the stored folder when
        // it is constructed.
        VideoToTextViewModel next(nullptr, nullptr, nullptr);
        QCOMPARE(next.outputDirectory(), target);
        QVERIFY(settled());
        QCOMPARE(next.outputDirectory(), target);
        QVERIFY(QFileInfo(target).isDir());

        // A stored folder that cannot be made is shown until its check answers, then replaced
        // silently by the desktop's, which is made; the key stays.
        QCOMPARE(app::settingswrites::finish(ini, tvxtest::scaledMs(5000), false),
                 app::DeferredFileWriter::Outcome::OnDisk);
        QSettings(ini, QSettings::IniFormat).setValue("video_to_text/output_directory", plain + "/sub");
        // Tells the settings layer to read the file again after the QSettings write above.
        app::settingswrites::rereadForTests(ini); // written behind the process's back
        VideoToTextViewModel fallback(nullptr, nullptr, nullptr);
        QSignalSpy replaced(&fallback, &VideoToTextViewModel::outputDirectoryChanged);
        QSignalSpy fallbackRefused(&fallback, &VideoToTextViewModel::outputDirectoryValidationFailed);
        QCOMPARE(fallback.outputDirectory(), plain + "/sub");
        QVERIFY(tvxtest::waitUntil([&replaced] { return replaced.count() == 1; }));
        // The fallback is the desktop output root, made on disk, with no refusal signal.
        QCOMPARE(fallback.outputDirectory(), app::desktopOutputRootPath());
        QVERIFY(QFileInfo(app::desktopOutputRootPath()).isDir());
        QCOMPARE(fallbackRefused.count(), 0);
        QVERIFY(settled());
        // The stored key keeps the folder that could not be made.
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("video_to_text/output_directory").toString(),
                 plain + "/sub");
    }

    // A value of -1 in successes means batchExecutionFinished must never be emitted for that row.
    void batchOutcome_data()
    {
        QTest::addColumn<QVector<int>>("outcomes"); // per row, in the order the jobs end
        QTest::addColumn<int>("successes");         // -1: no result
        QTest::addColumn<int>("failures");
        QTest::newRow("two complete") << QVector<int>{Complete, Complete} << 2 << 0;
        QTest::newRow("one each") << QVector<int>{Complete, Fail} << 1 << 1;
        QTest::newRow("all fail") << QVector<int>{Fail, Fail, Fail} << 0 << 3;
        QTest::newRow("all removed") << QVector<int>{Remove, Remove} << -1 << -1;
        QTest::newRow("one removed, one complete") << QVector<int>{Remove, Complete} << 1 << 0;
        QTest::newRow("complete, then the last removed") << QVector<int>{Complete, Remove} << 1 << 0;
    }

    void batchOutcome()
    {
        QFETCH(QVector<int>, outcomes);
        QFETCH(int, successes);
        QFETCH(int, failures);
        Rig rig(QStringLiteral("batch"));
        QStringList files;
        for (int i = 0; i < outcomes.size(); ++i)
            files << rig.file(QStringLiteral("clip%1.mp4").arg(i));
        // A damaged file joins the batch, so startTasks has a job it must leave out.
        files << rig.file(QStringLiteral("damaged.mp4"));
        rig.vm->addFiles(files);
        QVERIFY(tvxtest::waitUntil([&rig] { return rig.probed(); }));
        // With the queue held, every submitted job waits, and the test decides when and how each
        // one ends.
        rig.holdQueue();
        QSignalSpy finished(rig.vm.get(), &VideoToTextViewModel::batchExecutionFinished);
        const QList<VideoToTextTask *> jobs = rig.model()->tasks();
        VideoToTextTask *broken = jobs.last();

        rig.vm->startTasks();
        // Only the probed clips are queued. The blocker is running, so it is not counted.
        QCOMPARE(rig.tasks->scheduler()->queuedTaskCount(), outcomes.size()); // the damaged job stays out
        // Another tool's job ending changes nothing here.
        rig.reportFinished(rig.blocker.get());
        QCOMPARE(finished.count(), 0);

        for (int i = 0; i < outcomes.size(); ++i) {
            VideoToTextTask *job = jobs.at(i);
            if (outcomes.at(i) == Remove) {
                const int queued = rig.tasks->scheduler()->queuedTaskCount();
                // The row index is looked up again, because earlier removals shift the rows.
                rig.vm->removeTask(rig.model()->tasks().indexOf(job));
                // A job that only waited leaves the queue with its row and is never reported.
                QCOMPARE(rig.tasks->scheduler()->queuedTaskCount(), queued - 1);
            } else {
                // The test moves the job through its states directly, since the held queue never
                // runs it.
                QVERIFY(job->markRunning(QString()));
                QVERIFY(rig.vm->exporting());
                QCOMPARE(rig.vm->startButtonText(), QStringLiteral("转换中..."));
                if (outcomes.at(i) == Complete)
                    QVERIFY(job->markCompleted(QStringLiteral("done")));
                else
                    QVERIFY(job->markFailed(QStringLiteral("create_task_failed"),
                                            QStringLiteral("Network error")));
                // Acts out the scheduler's report that the job's run returned.
                rig.reportFinished(job);
            }
            // The signal comes exactly when the last job ends, whether it was completed, failed or
            // removed, and only if some job was reported. For example, {Complete, Remove} emits at
            // i = 1 with 1 success and 0 failures. {Remove, Remove} never emits.
            QCOMPARE(finished.count(), (i + 1 == outcomes.size() && successes >= 0) ? 1 : 0);
        }
        if (successes >= 0) {
            QCOMPARE(finished.at(0).at(0).toInt(), successes);
            QCOMPARE(finished.at(0).at(1).toInt(), failures);
        }
        // The batch is over: later reports of its jobs say nothing more.
        for (VideoToTextTask *job : rig.model()->tasks())
            rig.reportFinished(job);
        QVERIFY(finished.count() <= 1);
        // The damaged job was never queued, so it stays Pending.
        QCOMPARE(broken->status(), int(BackgroundTask::Pending));
        QVERIFY(!rig.vm->exporting());
    }

    void optionsNeverReachABegunRun()
    {
        VideoToTextParams params;
        params.sourcePath = QStringLiteral("/srv/a.mp4");
        params.outputDirectory = QStringLiteral("/srv/out");
        HeldTask task(QStringLiteral("held"), params);
        // Calls start() on a separate thread with no queue, so the run blocks in executeStart
        // while the test keeps going.
        std::thread pool([&task] { task.start(); });
        task.begun.acquire();
        VideoToTextParams next = params;
        next.outputFormat = QStringLiteral("SRT");
        next.outputDirectory = QStringLiteral("/srv/elsewhere");
        // The run has begun while the status still reads Pending. The preset must not touch the
        // parameters of a run in progress.
        task.applyPreset(next);
        QCOMPARE(task.status(), int(BackgroundTask::Pending));
        QCOMPARE(task.params().outputFormat, QStringLiteral("TXT"));
        QCOMPARE(task.params().outputDirectory, QStringLiteral("/srv/out"));
        task.release.release();
        pool.join();
        // After the run has returned, the same preset is taken. The source path is kept, since the
        // preset carries the same one.
        task.applyPreset(next);
        QCOMPARE(task.targetFormat(), QStringLiteral("SRT"));
        QCOMPARE(task.sourcePath(), QStringLiteral("/srv/a.mp4"));
    }

    void secondStartSkipsFinishedJobs()
    {
        Rig rig(QStringLiteral("restart"));
        rig.vm->addFiles({rig.file(QStringLiteral("a.mp4")), rig.file(QStringLiteral("b.mp4"))});
        QVERIFY(tvxtest::waitUntil([&rig] { return rig.probed(); }));
        rig.holdQueue();
        VideoToTextTask *a = rig.task(0);
        // Completed before the start, so startTasks skips it.
        QVERIFY(a->markRunning(QString()) && a->markCompleted(QStringLiteral("done")));
        QSignalSpy finished(rig.vm.get(), &VideoToTextViewModel::batchExecutionFinished);
        rig.vm->startTasks();
        // Queued twice before anything began, b still counts once, and the queue holds it once.
        rig.vm->startTasks(); // before anything began: b is queued again, counted once
        QCOMPARE(rig.tasks->scheduler()->queuedTaskCount(), 1);
        QVERIFY(rig.task(1)->markRunning(QString()) && rig.task(1)->markCompleted(QStringLiteral("done")));
        rig.reportFinished(rig.task(1));
        QCOMPARE(finished.count(), 1);
        // The batch counts only b. The already completed a is not part of it.
        QCOMPARE(finished.at(0).at(0).toInt(), 1);

        // Only an option change makes a finished job worth starting again.
        QVERIFY(!rig.vm->canStartTasks());
        rig.vm->setOutputFormat(QStringLiteral("WORD"));
        QVERIFY(rig.vm->canStartTasks());
        QCOMPARE(rig.vm->startButtonText(), QStringLiteral("转换"));
    }

    void clearDuringBatchReportsNothing()
    {
        Rig rig(QStringLiteral("clear"));
        rig.vm->addFiles({rig.file(QStringLiteral("a.mp4")), rig.file(QStringLiteral("b.mp4"))});
        QVERIFY(tvxtest::waitUntil([&rig] { return rig.probed(); }));
        rig.holdQueue();
        QSignalSpy finished(rig.vm.get(), &VideoToTextViewModel::batchExecutionFinished);
        rig.vm->startTasks();
        const QList<VideoToTextTask *> jobs = rig.model()->tasks();
        // Running jobs still sit in the queue's count. The next check expects every job to be
        // queued.
        QVERIFY(jobs.at(0)->markRunning(QString()));
        QSignalSpy startSpy(rig.vm.get(), &VideoToTextViewModel::startActionChanged);
        QCOMPARE(rig.tasks->scheduler()->queuedTaskCount(), jobs.size());
        rig.vm->clearTasks();
        // Clearing announces one start-state change.
        QCOMPARE(startSpy.count(), 1);
        QCOMPARE(rig.model()->rowCount(), 0);
        // The jobs only waited: they leave the queue with their rows and are never reported.
        QCOMPARE(rig.tasks->scheduler()->queuedTaskCount(), 0);
        // After the clear, even the blocker's end reports nothing.
        rig.reportFinished(rig.blocker.get());
        QCOMPARE(finished.count(), 0);
    }

    void removeOutOfRangeStillAnnounces()
    {
        Rig rig(QStringLiteral("remove"));
        rig.vm->addFiles({rig.file(QStringLiteral("a.mp4"))});
        QSignalSpy startSpy(rig.vm.get(), &VideoToTextViewModel::startActionChanged);
        // Neither row number exists. Nothing is removed, but each call still emits a start-state
        // change.
        rig.vm->removeTask(-1);
        rig.vm->removeTask(1);
        QCOMPARE(startSpy.count(), 2);
        QCOMPARE(rig.model()->rowCount(), 1);
        QCOMPARE(rig.task(0)->status(), int(BackgroundTask::Pending));
    }

    void pollingOutlivesQueuedJobs()
    {
        Rig rig(QStringLiteral("polling"));
        rig.vm->addFiles({rig.file(QStringLiteral("a.mp4"))});
        QVERIFY(tvxtest::waitUntil([&rig] { return rig.probed(); }));
        rig.holdQueue();
        rig.vm->startTasks();
        // The job waits behind another tool's job; its row must move once it begins.
        QSignalSpy changed(rig.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy startSpy(rig.vm.get(), &VideoToTextViewModel::startActionChanged);
        // While the job only waits in the queue, the view model keeps emitting start-state
        // changes, at least two within the limit.
        QVERIFY(tvxtest::waitUntil([&startSpy] { return startSpy.count() >= 2; }, 3000));
        QVERIFY(rig.task(0)->markRunning(QString()));
        rig.task(0)->setProgress(0.5);
        // Progress set on the running job must reach the model as a dataChanged signal.
        QVERIFY(tvxtest::waitUntil([&changed] { return !changed.isEmpty(); }, 3000));
    }

    void startWithoutQueueIsRefused()
    {
        VideoToTextTaskFactory factory;
        // No prober and no queue. Rows are still added, but they stay at "Auto" and can never be
        // started.
        VideoToTextViewModel vm(nullptr, nullptr, &factory);
        vm.addFiles({tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("noqueue/a.mp4")), "x")});
        QCOMPARE(vm.taskModel()->rowCount(), 1);
        QCOMPARE(vm.taskModel()->taskObjectAt(0)->sourceResolution(), QStringLiteral("Auto")); // no prober
        QSignalSpy startSpy(&vm, &VideoToTextViewModel::startActionChanged);
        vm.startTasks();
        // Starting with no queue changes nothing and announces nothing.
        QCOMPARE(startSpy.count(), 0);
        QCOMPARE(vm.taskModel()->taskObjectAt(0)->status(), int(BackgroundTask::Pending));
    }
};

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(VideoToTextViewModelTest)
#include "tst_v2t_viewmodel.moc"
