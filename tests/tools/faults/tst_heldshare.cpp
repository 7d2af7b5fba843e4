// The tools on a share that does not answer: every look-up under one folder is held
// (tests/support/preload_shim.c, linked into this program) while the user starts the program with
// a folder remembered there, chooses a folder there, adds a folder from there, takes a film from
// there into a frame tool (then, maybe, another one from elsewhere), or removes a running task
// that writes there. The GUI thread goes on turning and never meets the share; each answer comes
// once the share answers again, and an answer for a choice the user has since replaced changes
// nothing.
#include "TestSupport.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "cloud/video_to_text/VideoToTextViewModel.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "system/SystemActions.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/format_convert/FormatConvertViewModel.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"
#include "tools/video_compress/VideoCompressViewModel.h"
#include "tools/video_to_image/VideoToImageViewModel.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum class Tool { Convert, Compress, VideoToText, Capture, ToImage };
enum class Action { Start, Choose, AddFolder, Capture, TakeSource, TakeSourceThenAnother, RemoveRunning };

struct ToolFiles
{
    const char *settingsFile;
    const char *key;
};

ToolFiles filesOf(Tool tool)
{
    switch (tool) {
    case Tool::Convert:
        return {"format_convert.ini", "format_convert/output_directory"};
    case Tool::Compress:
        return {"video_compress.ini", "video_compress/output_directory"};
    case Tool::VideoToText:
        return {"video_to_text.ini", "video_to_text/output_directory"};
    case Tool::Capture:
        return {"video_capture.ini", "video_capture/output_directory"};
    case Tool::ToImage:
        break;
    }
    return {"video_to_image.ini", "video_to_image/output_directory"};
}

bool listTool(Tool tool)
{
    return tool == Tool::Convert || tool == Tool::Compress || tool == Tool::VideoToText;
}

bool frameTool(Tool tool)
{
    return tool == Tool::Capture || tool == Tool::ToImage;
}

// The share and what the tools need to be made. The share's calls are held while the flag
// exists; a thread of the test ends the hold after a limit that only catches a hang, so that
// a build whose GUI thread waits on the share ends the row (and fails it) instead of hanging.
class Share
{
public:
    const QString root = tvxtest::freshScratchDir(QStringLiteral("share"));
    const QString flag = tvxtest::scratchPath(QStringLiteral("control/share-held"));
    const QString heldLog = tvxtest::scratchPath(QStringLiteral("control/held.log"));

    ~Share() { release(); }

    void hold()
    {
        release();
        QFile::remove(heldLog);
        tvxtest::writeFile(flag, "held");
        m_released = false;
        m_watch = std::thread([this, limitMs = tvxtest::scaledMs(250)] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_released; });
            QFile::remove(flag);
        });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable())
            m_watch.join();
        QFile::remove(flag);
    }
    // The threads (kernel ids) whose calls on the share were held.
    QList<qint64> heldThreads() const
    {
        QList<qint64> threads;
        QFile file(heldLog);
        if (!file.open(QIODevice::ReadOnly))
            return threads;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() >= 4)
                threads << words.last().toLongLong();
        }
        return threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = true;
    std::thread m_watch;
};

struct Rig
{
    QString bin;
    std::unique_ptr<FFmpegEnvironment> environment;
    std::unique_ptr<FFprobeService> prober;
    std::unique_ptr<TaskManager> tasks;
    std::unique_ptr<SystemActions> actions;
    std::unique_ptr<FormatConvertTaskFactory> convertFactory;
    std::unique_ptr<VideoCompressTaskFactory> compressFactory;
    std::unique_ptr<VideoToTextTaskFactory> textFactory;

    Rig()
    {
        // Programs that answer at once: they are not what is tried. The probe finds a clip in a
        // file named so, and every other file damaged; ffmpeg writes its last argument, and
        // stays (until it is ended) when its input is named "running".
        bin = tvxtest::freshScratchDir(QStringLiteral("bin"));
        tvxtest::writeScript(
            bin + QStringLiteral("/ffprobe.exe"),
            QStringLiteral("case \"$*\" in *-version*) exit 0 ;; *clip*) printf '%1'; exit 0 ;; esac\n"
                           "exit 1\n")
                .arg(QStringLiteral("{\"format\":{\"duration\":\"10.0\"},\"streams\":[{\"codec_"
                                    "type\":\"video\",\"width\":320,\"height\":240}]}")));
        tvxtest::writeScript(bin + QStringLiteral("/ffmpeg.exe"),
                             QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\nprintf x > \"$out\"\n"
                                            "case \"$*\" in *running*) exec sleep 600 ;; esac\n"));
        environment = std::make_unique<FFmpegEnvironment>(bin);
        prober = std::make_unique<FFprobeService>(environment.get());
        tasks = std::make_unique<TaskManager>();
        actions = std::make_unique<SystemActions>();
        convertFactory = std::make_unique<FormatConvertTaskFactory>(prober.get());
        compressFactory = std::make_unique<VideoCompressTaskFactory>(prober.get());
        textFactory = std::make_unique<VideoToTextTaskFactory>();
    }
    std::unique_ptr<QObject> make(Tool tool) const
    {
        switch (tool) {
        case Tool::Convert:
            return std::make_unique<FormatConvertViewModel>(environment.get(), prober.get(), tasks.get(),
                                                            actions.get(), convertFactory.get());
        case Tool::Compress:
            return std::make_unique<VideoCompressViewModel>(environment.get(), prober.get(), tasks.get(),
                                                            actions.get(), compressFactory.get());
        case Tool::VideoToText:
            return std::make_unique<VideoToTextViewModel>(prober.get(), tasks.get(), textFactory.get());
        case Tool::Capture:
            return std::make_unique<VideoCaptureViewModel>(environment.get(), prober.get());
        case Tool::ToImage:
            break;
        }
        return std::make_unique<VideoToImageViewModel>(environment.get(), prober.get());
    }
};

QStringList listedSources(QObject *viewModel)
{
    QObject *object = nullptr;
    QMetaObject::invokeMethod(viewModel, "taskModelObject", Q_RETURN_ARG(QObject *, object));
    auto *model = qobject_cast<QAbstractItemModel *>(object);
    QStringList sources;
    for (int row = 0; model && row < model->rowCount(); ++row)
        sources << model->data(model->index(row, 0), model->roleNames().key("sourcePath")).toString();
    return sources;
}

} // namespace

Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(Action)

class HeldShareTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Share> m_share;
    std::unique_ptr<Rig> m_rig;

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
        m_share = std::make_unique<Share>();
        // Set once, before any worker runs: the shim reads them at every call, from every thread.
        qputenv("TVX_SHIM_DEAD_SHARE_DIR", QFile::encodeName(m_share->root));
        qputenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(m_share->flag));
        qputenv("TVX_SHIM_HELD_LOG", QFile::encodeName(m_share->heldLog));
        m_rig = std::make_unique<Rig>();
    }
    void cleanupTestCase()
    {
        m_share->release();
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(5000)));
    }

    void actionOnTheShare_data()
    {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<Action>("action");
        const struct
        {
            const char *name;
            Tool tool;
        } tools[] = {{"convert", Tool::Convert},
                     {"compress", Tool::Compress},
                     {"video to text", Tool::VideoToText},
                     {"capture", Tool::Capture},
                     {"video to images", Tool::ToImage}};
        for (const auto &tool : tools) {
            QTest::addRow("%s: start with the folder remembered there", tool.name)
                << tool.tool << Action::Start;
            QTest::addRow("%s: folder chosen there", tool.name) << tool.tool << Action::Choose;
            if (listTool(tool.tool))
                QTest::addRow("%s: folder added from there", tool.name) << tool.tool << Action::AddFolder;
            if (tool.tool == Tool::Capture)
                QTest::addRow("%s: frame saved there", tool.name) << tool.tool << Action::Capture;
            if (frameTool(tool.tool)) {
                QTest::addRow("%s: film taken from there", tool.name) << tool.tool << Action::TakeSource;
                QTest::addRow("%s: film taken from there, then another", tool.name)
                    << tool.tool << Action::TakeSourceThenAnother;
            }
            if (tool.tool == Tool::Convert)
                QTest::addRow("%s: running task writing there removed", tool.name)
                    << tool.tool << Action::RemoveRunning;
        }
    }
    void actionOnTheShare()
    {
        QFETCH(Tool, tool);
        QFETCH(Action, action);
        const QString root = m_share->root + QLatin1Char('/') +
                             QString::fromLatin1(QTest::currentDataTag())
                                 .section(QLatin1Char(':'), 0, 0)
                                 .replace(QLatin1Char(' '), QLatin1Char('_'));
        const ToolFiles files = filesOf(tool);
        const QString settings = app::appDataFilePath(QString::fromLatin1(files.settingsFile));
        // A file where the remembered folder's parent should be: the folder can never be made.
        const QString blocked = tvxtest::writeFile(root + QStringLiteral("/blocked"), "x");
        const QString remembered = blocked + QStringLiteral("/out");
        const QString chosen = root + QStringLiteral("/chosen");
        const QString clips = root + QStringLiteral("/clips");
        const QStringList walked{clips + QStringLiteral("/a.mp4"), clips + QStringLiteral("/B.mkv"),
                                 clips + QStringLiteral("/sub/c.avi")};
        for (const QString &file : walked)
            tvxtest::writeFile(file, "x");
        tvxtest::writeFile(clips + QStringLiteral("/notes.txt"), "x");
        const QString film = tvxtest::writeFile(root + QStringLiteral("/films/clip.mp4"), "x");
        const QString goneFilm = root + QStringLiteral("/films/gone_clip.mp4");
        const QString localFilm = tvxtest::writeFile(tvxtest::scratchPath("local/other_clip.mp4"), "x");
        const QString converted = root + QStringLiteral("/converted");
        const auto temporaryOutputs = [&converted] {
            return QDir(converted).entryList(QDir::Files | QDir::Hidden);
        };
        {
            QSettings ini(settings, QSettings::IniFormat);
            if (action == Action::Start)
                ini.setValue(QString::fromLatin1(files.key), remembered);
            else
                ini.remove(QString::fromLatin1(files.key));
        }

        std::unique_ptr<QObject> viewModel;
        if (action != Action::Start) {
            // Made, and its start's own check answered, before the share stops answering.
            viewModel = m_rig->make(tool);
            QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(5000)));
            QCoreApplication::processEvents();
        }
        const QString before = viewModel ? viewModel->property("outputDirectory").toString() : QString();
        std::unique_ptr<QSignalSpy> changed;
        std::unique_ptr<QSignalSpy> added;
        std::unique_ptr<QSignalSpy> captured;
        if (action == Action::Capture) {
            // A local clip, probed; the frame goes to the share.
            viewModel->setProperty("outputDirectory", chosen);
            QMetaObject::invokeMethod(
                viewModel.get(), "setSourceFromUrl",
                Q_ARG(QString, tvxtest::writeFile(tvxtest::scratchPath("local/clip.mp4"), "x")));
            QVERIFY(tvxtest::waitUntil([&] { return viewModel->property("canCapture").toBool(); }));
            captured = std::make_unique<QSignalSpy>(viewModel.get(),
                                                    SIGNAL(captureFinished(bool, QString, QString)));
        }
        if (action == Action::RemoveRunning) {
            // A local file converted into the share; ffmpeg has written its first bytes and runs on.
            QSignalSpy outputTaken(viewModel.get(), SIGNAL(outputDirectoryChanged()));
            viewModel->setProperty("outputDirectory", converted);
            QVERIFY(tvxtest::waitUntil([&] { return outputTaken.count() == 1; }));
            const QString running = tvxtest::writeFile(tvxtest::scratchPath("local/running_clip.mp4"), "x");
            QMetaObject::invokeMethod(viewModel.get(), "addFiles",
                                      Q_ARG(QStringList, {QUrl::fromLocalFile(running).toString()}));
            QVERIFY(tvxtest::waitUntil([&] { return viewModel->property("canStartTasks").toBool(); }));
            QMetaObject::invokeMethod(viewModel.get(), "startTasks");
            QVERIFY(tvxtest::waitUntil([&] { return !temporaryOutputs().isEmpty(); }));
        }
        if (viewModel) {
            changed = std::make_unique<QSignalSpy>(viewModel.get(), SIGNAL(outputDirectoryChanged()));
            if (listTool(tool))
                added = std::make_unique<QSignalSpy>(viewModel.get(), SIGNAL(folderAdded(int)));
        }

        m_share->hold();
        tvxtest::Heartbeat heartbeat;
        QVERIFY(tvxtest::waitUntil([&] { return heartbeat.ticks() >= 2; }));
        switch (action) {
        case Action::Start:
            viewModel = m_rig->make(tool);
            changed = std::make_unique<QSignalSpy>(viewModel.get(), SIGNAL(outputDirectoryChanged()));
            break;
        case Action::Choose:
            viewModel->setProperty("outputDirectory", chosen);
            break;
        case Action::AddFolder:
            QMetaObject::invokeMethod(viewModel.get(), "addFolder",
                                      Q_ARG(QString, QUrl::fromLocalFile(clips).toString()));
            break;
        case Action::Capture:
            QMetaObject::invokeMethod(viewModel.get(), "captureFrame");
            break;
        case Action::TakeSource:
            QMetaObject::invokeMethod(viewModel.get(), "setSourceFromUrl", Q_ARG(QString, film));
            break;
        case Action::TakeSourceThenAnother:
            QMetaObject::invokeMethod(viewModel.get(), "setSourceFromUrl", Q_ARG(QString, goneFilm));
            QMetaObject::invokeMethod(viewModel.get(), "setSourceFromUrl", Q_ARG(QString, localFilm));
            break;
        case Action::RemoveRunning:
            QMetaObject::invokeMethod(viewModel.get(), "removeTask", Q_ARG(int, 0));
            break;
        }
        // The list tools' work (the check, the walk), the capture's, the frame tools' look at
        // their film and a removed task's removal of its temporary output reach the share, off
        // the GUI thread. The look at a film left for another at once may be dropped before it
        // begins: nobody wants its answer.
        const bool reachesShare = listTool(tool) || (action != Action::Start && action != Action::Choose &&
                                                     action != Action::TakeSourceThenAnother);
        if (reachesShare)
            QVERIFY(tvxtest::waitUntil([&] { return !m_share->heldThreads().isEmpty(); }));
        const int ticksSoFar = heartbeat.ticks();
        QVERIFY(tvxtest::waitUntil([&] { return heartbeat.ticks() >= ticksSoFar + 20; }));
        const qint64 longestGap = heartbeat.longest();
        const QList<qint64> held = m_share->heldThreads();
        qInfo("GUI thread's longest gap while the share was held: %lld ms", longestGap);
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("the GUI thread stood %1 ms").arg(longestGap)));
        QVERIFY2(!held.contains(qint64(::syscall(SYS_gettid))), "the GUI thread met the share");

        // Meanwhile the page shows what it knows.
        switch (action) {
        case Action::Start:
            QCOMPARE(viewModel->property("outputDirectory").toString(), remembered);
            break;
        case Action::Choose:
            if (listTool(tool))
                QCOMPARE(viewModel->property("outputDirectory").toString(), before);
            else
                QCOMPARE(viewModel->property("outputDirectory").toString(), chosen);
            break;
        case Action::AddFolder:
            QCOMPARE(listedSources(viewModel.get()), QStringList());
            break;
        case Action::Capture:
            QCOMPARE(captured->count(), 0);
            QVERIFY(viewModel->property("busy").toBool());
            break;
        case Action::TakeSource:
            QCOMPARE(viewModel->property("sourcePath").toString(), film);
            QVERIFY(viewModel->property("probingSource").toBool());
            break;
        case Action::TakeSourceThenAnother:
            // The film chosen last is probed while the first one's look still waits.
            QVERIFY(tvxtest::waitUntil([&] { return !viewModel->property("probingSource").toBool(); }));
            QCOMPARE(viewModel->property("sourcePath").toString(), localFilm);
            QCOMPARE(viewModel->property("durationSeconds").toInt(), 10);
            break;
        case Action::RemoveRunning:
            QCOMPARE(listedSources(viewModel.get()), QStringList());
            break;
        }

        m_share->release();
        switch (action) {
        case Action::Start:
            if (listTool(tool)) {
                // The remembered folder cannot take files: the desktop's replaces it, unsaid.
                QVERIFY(tvxtest::waitUntil([&] { return changed->count() == 1; }));
                QCOMPARE(viewModel->property("outputDirectory").toString(), app::desktopOutputRootPath());
                QVERIFY(QFileInfo(app::desktopOutputRootPath()).isDir());
            } else {
                // Made by the first output into it.
                QCOMPARE(viewModel->property("outputDirectory").toString(), remembered);
            }
            break;
        case Action::Choose:
            if (listTool(tool)) {
                QVERIFY(tvxtest::waitUntil([&] { return changed->count() == 1; }));
                QVERIFY(QFileInfo(chosen).isDir());
            }
            QCOMPARE(viewModel->property("outputDirectory").toString(), chosen);
            QCOMPARE(app::settingswrites::finishAll(tvxtest::scaledMs(5000), false),
                     app::DeferredFileWriter::Outcome::OnDisk);
            QCOMPARE(tvxtest::iniTextValue(settings, QString::fromLatin1(files.key)), chosen);
            break;
        case Action::AddFolder:
            QVERIFY(tvxtest::waitUntil([&] { return added->count() == 1; }));
            QCOMPARE(added->first().first().toInt(), walked.size());
            QCOMPARE(listedSources(viewModel.get()), walked);
            break;
        case Action::Capture:
            // Whatever the stand-in ffmpeg made of it, the capture ends and says so.
            QVERIFY(tvxtest::waitUntil([&] { return captured->count() == 1; }));
            QVERIFY(!viewModel->property("busy").toBool());
            break;
        case Action::TakeSource:
            QVERIFY(tvxtest::waitUntil([&] { return !viewModel->property("probingSource").toBool(); }));
            QCOMPARE(viewModel->property("durationSeconds").toInt(), 10);
            break;
        case Action::TakeSourceThenAnother:
            break;
        case Action::RemoveRunning:
            // The job ends ffmpeg and removes its file; nothing takes the output's name.
            QVERIFY(tvxtest::waitUntil([&] { return temporaryOutputs().isEmpty(); }));
            break;
        }
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(5000)));
        if (action == Action::TakeSourceThenAnother) {
            // The first film's answer came after the user chose another: it changes nothing.
            QCoreApplication::processEvents();
            QCOMPARE(viewModel->property("sourcePath").toString(), localFilm);
            QCOMPARE(viewModel->property("durationSeconds").toInt(), 10);
            QVERIFY(!viewModel->property("probingSource").toBool());
        }
    }
};

QTEST_GUILESS_MAIN(HeldShareTest)
#include "tst_heldshare.moc"
