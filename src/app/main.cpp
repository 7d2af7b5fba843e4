// Program entry: start-up sequence, service wiring and teardown.
#include "analytics/QxSensorsService.h"
#include "app/AbruptEnd.h"
#include "app/AbruptEndSaves.h"
#include "app/FramelessWindowMaximizeFilter.h"
#include "app/HandOffIntoList.h"
#include "app/QmlContextObjects.h"
#include "app/QmlSettingsStore.h"
#include "app/QmlTypes.h"
#include "app/QuitSignals.h"
#include "app/StartupArguments.h"
#include "app/StartupDialogs.h"
#include "app/StartupHandOff.h"
#include "app/StartupState.h"
#include "app/UiFont.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "cloud/video_to_text/VideoToTextViewModel.h"
#include "core/AppPaths.h"
#include "core/BuildConfig.h"
#include "core/ChildProcesses.h"
#include "core/FileUrl.h"
#include "core/LeftoverOutputs.h"
#include "core/Log.h"
#include "core/SettingsFileWrites.h"
#include "core/StateFile.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "ffmpeg/MediaPreviewService.h"
#include "i18n/I18n.h"
#include "i18n/I18nService.h"
#include "platform/DisplayCaches.h"
#include "player/MpvEngine.h"
#include "player/PlaybackCoordinator.h"
#include "player/PlayerSettings.h"
#include "player/PlaylistModel.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvLibraryLoader.h"
#include "player/mpv/MpvVideoItem.h"
#include "system/FileDialogService.h"
#include "system/SingleInstanceService.h"
#include "system/SystemActions.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/format_convert/FormatConvertViewModel.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"
#include "tools/video_compress/VideoCompressViewModel.h"
#include "tools/video_to_image/VideoToImageViewModel.h"
#include "user_pay/AccountLocalStore.h"
#include "user_pay/AccountManager.h"
#include "webview/MiniBlinkWrapper.h"

#include "tvx_build_config.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtQml>

#include <clocale>

namespace {

const char kMainQmlUrl[] = "qrc:/qml/main.qml";

void setupScopedQmlDiskCachePath()
{
    const QString scope = app::packageEntryScope();
    const QString subDir = (scope.isEmpty() || scope == QLatin1String("main"))
                               ? QStringLiteral("Tavrixo/qmlcache/main")
                               : QStringLiteral("Tavrixo/qmlcache/%1").arg(scope);
    // Compiled QML is run as it is found: the folder must be one that only this user can write.
    const QString dir = app::tempDirPath(subDir);
    if (dir.isEmpty())
        return; // logged by the path code; Qt then keeps its own per-user cache
    qputenv("QML_FORCE_DISK_CACHE", "1");
    qputenv("QML_DISK_CACHE_PATH", QDir::toNativeSeparators(dir).toUtf8());
    TVX_LOG_INFO << "[Startup][QmlCache] QML_DISK_CACHE_PATH =" << QDir::fromNativeSeparators(dir);
}

} // namespace

int main(int argc, char *argv[])
{
    app::installLogLineOutput();
    TVX_LOG_INFO << "[Startup] Start Official Server APP!";
    // Before anything reads them: the folders of this start and of every program it starts.
    const QStringList ignoredXdg = app::dropRelativeXdgVariables();
    if (!ignoredXdg.isEmpty())
        TVX_LOG_WARN << "[Startup][Paths] relative values ignored:" << ignoredXdg.join(QLatin1Char(' '));

    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);

    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(TVX_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TVX_VERSION));

    setupScopedQmlDiskCachePath();
    platform::keepShaderCachesOffTheHome();
    platform::keepComposeTableOffTheHome();

    QApplication app(argc, argv);
    // From here on the process ends without its teardown, the safe way, when the display goes (a
    // logout: Qt then calls exit() from whichever thread notices), when a second quit signal comes
    // during the quit, or when the quit outlives its bound: the children are ended, nothing more
    // is promised to later starts, what was promised and the last changes get a bound to reach
    // the disk, and no destructor runs under threads that still use what it destroys. What the
    // end owes is added below as it comes to exist.
    app::AbruptEnd abruptEnd;
    app::QuitSignals quitSignals;
    // libmpv parses numbers with the C library and refuses to start under a locale that Qt
    // may have set from the environment.
    std::setlocale(LC_NUMERIC, "C");
    app.setWindowIcon(QIcon(QStringLiteral(":/assets/app.ico")));

    i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties"));
    // Read here, before the window: the sign-in requests ask for the configured hosts on the GUI
    // thread.
    platform::config::load();

    const QStringList args = QCoreApplication::arguments();
    TVX_LOG_INFO << "[Startup][Args] count =" << args.size();
    for (int i = 0; i < args.size(); ++i)
        TVX_LOG_INFO << "[Startup][Args]" << i << "=" << args.at(i);

    // The bytes as given: QCoreApplication::arguments() decodes them, and a file name that is
    // not valid text in the system's encoding would be lost there. QApplication has taken its
    // own options out of argv already.
    QByteArrayList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs.append(QByteArray(argv[i]));
    // A file on a share that went away holds every look at it: the window waits for none past
    // the bound.
    const QString startupFileUrl = app::startupFileUrlWithin(rawArgs, app::kStartupFileBoundMs);

    SingleInstanceService singleInstance(QString::fromUtf8(TVX_ENTRY_SCOPE));
    TVX_LOG_INFO << "[Startup][SingleInstance] entry_scope =" << QStringLiteral("main");
    // A program whose display is gone takes no file it could not show: the start is refused and
    // runs as the program once this one has ended (which the refusal begins).
    singleInstance.setIntakeCheck([&abruptEnd] { return abruptEnd.displayStillThere(); });

    switch (app::settleSingleInstance(singleInstance, startupFileUrl)) {
    case app::StartupRole::Primary:
        break;
    case app::StartupRole::HandedOver:
        TVX_LOG_INFO << "[Startup][SingleInstance] Existing process activated. Exit current process.";
        return 0;
    case app::StartupRole::HandedOverAfterListenFailure:
        TVX_LOG_INFO << "[Startup][SingleInstance] Existing process activated after listen failure. "
                        "Exit current process.";
        return 0;
    case app::StartupRole::Failed:
        TVX_LOG_ERROR << "[Startup][SingleInstance] Failed to initialize single instance endpoint.";
        app::showStartupFailureBox(QStringLiteral("Startup Failed"),
                                   QStringLiteral("Single-instance initialization failed. Please close "
                                                  "existing process and retry."));
        return -3;
    }
    // This start is the one program of its scope: what an earlier one left behind when it ended
    // without any end of its own (SIGKILL, a crash) is its leftovers, never a live run's.
    app::keepLeftoverOutputList(app::leftoverOutputListPath());
    app::startLeftoverOutputSweep(app::kLeftoverSweepBoundMs);
    // What later starts hand over from now on is answered at once and reaches the list as soon as
    // the list exists; only its playing waits for the page: the account is settled first, in
    // local event loops of its own.
    singleInstance.setAnnouncementsHeld(true);

    // From here on an end without teardown owes later starts their files: every file a start was
    // told was taken reaches the list on the disk.
    app::AbruptEndSaves abruptEndSaves(singleInstance);
    abruptEnd.setDebts(&abruptEndSaves);
    const auto debtsGo = qScopeGuard([&abruptEnd] { abruptEnd.setDebts(nullptr); });

    const QString sslBuild = QSslSocket::sslLibraryBuildVersionString();
    const QString sslRuntime = QSslSocket::sslLibraryVersionString();
    TVX_LOG_INFO << "SSL build =" << sslBuild << " runtime =" << sslRuntime;
    if (!QSslSocket::supportsSsl()) {
        const QString detail =
            i18n::t(QStringLiteral("app.error.ssl_runtime_missing_detail"),
                    {{QStringLiteral("build"), sslBuild}, {QStringLiteral("runtime"), sslRuntime}});
        TVX_LOG_ERROR << "[Startup][SSL] TLS initialization failed:" << detail;
        // Starts told that their file was taken find it in the list on the disk, and later ones
        // run as the program themselves: the endpoint goes before the box waits for the user.
        const bool saved = abruptEndSaves.finish(app::AbruptEnd::kBoundMs);
        singleInstance.releaseEndpoint();
        TVX_LOG_INFO << "[Startup][SingleInstance] endpoint released; files taken are on the disk:" << saved;
        app::showStartupFailureBox(i18n::t(QStringLiteral("app.error.ssl_runtime_missing_title")), detail);
        return -2;
    }

    const QString family = app::uiFontFamily();
    TVX_LOG_INFO << "[Startup][Font] family =" << family;
    app.setFont(QFont(family));
    platform::keepFontConfigurationForTheRun();

    FramelessWindowMaximizeFilter maximizeFilter;
    app.installNativeEventFilter(&maximizeFilter);

    app::registerQmlTypes();

    // Read before the events are sent: the page keys its first-start behaviour on it even
    // when this start's activity event is the one that gets delivered.
    const bool shouldTrackActivity = app::shouldTrackActivityOnStartup();
    QxSensorsService *sensors = QxSensorsService::instance();
    sensors->initialize();
    sensors->trackLaunchEvent();
    if (shouldTrackActivity) {
        const bool activityTracked = sensors->trackActivityEvent();
        TVX_LOG_INFO << "[QxSensors] startup activity tracked =" << activityTracked;
        if (activityTracked)
            app::markActivityTrackedOnStartup();
    }

    PlaylistModel playlistModel;
    app::HandOffIntoList handOffIntoList(singleInstance, abruptEndSaves, playlistModel, startupFileUrl);
    MediaPreviewService mediaPreviewService;
    SystemActions systemActions;
    FileDialogService fileDialogService;
    FFmpegEnvironment ffmpegEnvironment;
    FFprobeService ffprobeService(&ffmpegEnvironment);
    {
        const QString ffmpegPath = ffmpegEnvironment.ffmpegExecutablePath();
        const QString ffprobePath = ffmpegEnvironment.ffprobeExecutablePath();
        TVX_LOG_INFO << "[FFmpeg][Startup] ffmpeg=" << ffmpegPath
                     << " ffmpeg_exists=" << QFileInfo::exists(ffmpegPath) << " ffprobe=" << ffprobePath
                     << " ffprobe_exists=" << QFileInfo::exists(ffprobePath);
    }

    TaskManager taskManager;
    I18nService i18nService;
    i18nService.initialize(QStringLiteral(":/i18n/zh-CN.properties"), QStringLiteral("zh-CN"));
    // The stored account is settled before any window exists: the page opens with the account
    // it will keep (each server call on this path is bounded by the bridge's time limit).
    user_pay::AccountManager accountManager;
    accountManager.initialize();
    QTimer::singleShot(0, &app, [&accountManager] { accountManager.warmupLoginResources(); });

    FormatConvertTaskFactory formatConvertTaskFactory(&ffprobeService);
    VideoCompressTaskFactory videoCompressTaskFactory(&ffprobeService);
    FormatConvertViewModel formatConvertViewModel(&ffmpegEnvironment, &ffprobeService, &taskManager,
                                                  &systemActions, &formatConvertTaskFactory);
    VideoCompressViewModel videoCompressViewModel(&ffmpegEnvironment, &ffprobeService, &taskManager,
                                                  &systemActions, &videoCompressTaskFactory);
    VideoToTextTaskFactory videoToTextTaskFactory;
    VideoToTextViewModel videoToTextViewModel(&ffprobeService, &taskManager, &videoToTextTaskFactory);
    VideoCaptureViewModel videoCaptureViewModel(&ffmpegEnvironment, &ffprobeService);
    VideoToImageViewModel videoToImageViewModel(&ffmpegEnvironment, &ffprobeService);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&] {
        // Every start told that its file was taken has it in the list that is saved now; later
        // starts are refused, and run as the program themselves once the endpoint is let go.
        const QStringList handedOver = singleInstance.stopTakingHandOffs();
        if (!handedOver.isEmpty())
            TVX_LOG_INFO << "[Shutdown][SingleInstance] files handed over before the quit:"
                         << handedOver.size();
        // The windows go the moment the user quits; what follows may wait for the disk and the
        // jobs, within the quit's bound.
        for (QWindow *window : QGuiApplication::topLevelWindows())
            window->hide();
        abruptEnd.quitBegan();
        // The list's last change and the preview cache's clean-up run off the GUI thread, both
        // within the quit's waits.
        mediaPreviewService.cleanupCacheInBackground(playlistModel.sourcePaths());
    });

    // The analytics' last record goes to its journal on a worker, within the quit's waits for
    // the pool.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        startPoolJob(pooljob::Lane::Interactive, [] { QxSensorsService::instance()->shutdown(); });
    });
    // The ffmpeg programs' warm-ups serve the first preview and probe, not the window: they start
    // once the main window has shown its first frame, so they do not compete with it.
    bool warmupsStarted = false;
    const auto startWarmups = [&] {
        if (warmupsStarted)
            return;
        warmupsStarted = true;
        mediaPreviewService.warmup();
        ffprobeService.warmup();
    };
    // libmpv and its few hundred shared objects are not needed for the first frame (the
    // player page shows no video yet): they load on a thread of their own after it.
    MpvLibraryLoader mpvLibrary;
    // Moves the web engine's start-up off the path of the first sign-in page, and before the
    // window: Chromium's start runs on the GUI thread, which is its UI thread, and reads the
    // engine's files and the profile's there.
    if (qEnvironmentVariableIntValue("TVX_MINIBLINK_WARMUP") == 1)
        MiniBlinkWrapper::warmup();

    // The documents' settings groups outlive the engine: its last changes are handed over as it goes.
    app::QmlSettingsStore qmlSettingsStore;
    int exitCode = 0;
    {
        QQmlApplicationEngine engine;
        // The engine's file selector looks on the disk for a "+selector" variant of every URL it
        // resolves, the previews' files included, on the GUI thread; the documents have no such
        // variants.
        engine.setUrlInterceptor(nullptr);
        app::QmlContextObjects published;
        published.playlistStore = &playlistModel;
        published.playerSettingsFilePath = app::checkedStateFile(
            app::appDataFilePath(QStringLiteral("player.ini")), app::kSettingsStateFileMaxBytes);
        published.appSettingsMenuSettingsFilePath = app::checkedStateFile(
            app::appDataFilePath(QStringLiteral("app_settings_menu.ini")), app::kSettingsStateFileMaxBytes);
        published.loginDialogSettingsFilePath = app::checkedStateFile(
            app::appDataFilePath(QStringLiteral("login_dialog.ini")), app::kSettingsStateFileMaxBytes);
        // Read before the window: the documents' and the engines' reads of them, later, come
        // from memory.
        app::settingswrites::readBeforeWindow({published.playerSettingsFilePath.toString(),
                                               published.appSettingsMenuSettingsFilePath.toString(),
                                               published.loginDialogSettingsFilePath.toString()});
        published.settingsStore = &qmlSettingsStore;
        published.mediaPreviewService = &mediaPreviewService;
        published.systemActions = &systemActions;
        published.fileDialogService = &fileDialogService;
        published.taskManager = &taskManager;
        published.mpvLibrary = &mpvLibrary;
        published.i18n = &i18nService;
        published.formatConvertViewModel = &formatConvertViewModel;
        published.videoCompressViewModel = &videoCompressViewModel;
        published.videoToTextViewModel = &videoToTextViewModel;
        published.videoCaptureViewModel = &videoCaptureViewModel;
        published.videoToImageViewModel = &videoToImageViewModel;
        published.accountManager = &accountManager;
        published.startupMediaFileUrlFromCpp = startupFileUrl;
        published.startupShouldTrackActivityFromCpp = shouldTrackActivity;
        published.singleInstanceService = &singleInstance;
        // The window opens on the primary screen; its first size has to fit what is left of it.
        const QScreen *screen = QGuiApplication::primaryScreen();
        published.screenAvailableSizeFromCpp = screen ? screen->availableGeometry().size() : QSize();
        app::publishToQml(engine.rootContext(), published);
        fileDialogService.setEngine(&engine);

        // The process tests read back what the page is given.
        for (const app::QmlContextEntry &entry : app::qmlContextEntries(published)) {
            if (!entry.loggedAtStartup || !entry.value.isValid())
                continue;
            const QObject *object = entry.value.value<QObject *>();
            TVX_LOG_INFO << "[Startup][Context]" << entry.name << "="
                         << (object ? QString::fromLatin1(object->metaObject()->className())
                                    : entry.value.toString());
        }

        const QUrl mainUrl(QString::fromLatin1(kMainQmlUrl));
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreated, &app,
            [mainUrl](QObject *object, const QUrl &url) {
                if (!object && url == mainUrl)
                    QCoreApplication::exit(-1);
            },
            Qt::QueuedConnection);
        engine.load(mainUrl);
        const QList<QObject *> roots = engine.rootObjects();
        auto *mainWindow = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
        // The page is loaded with the window and listens to the service now.
        if (mainWindow)
            singleInstance.setAnnouncementsHeld(false);
        QMetaObject::Connection firstFrame;
        if (mainWindow) {
            firstFrame = QObject::connect(
                mainWindow, &QQuickWindow::frameSwapped, &app,
                [&] {
                    QObject::disconnect(firstFrame);
                    mpvLibrary.loadInBackground();
                    startWarmups();
                },
                Qt::QueuedConnection);
        } else {
            mpvLibrary.loadInBackground();
            startWarmups();
        }
        // A quit signal that came while the stored account was settled ended only the local loop
        // it arrived in (the avatar's download): the program still quits the normal way.
        if (quitSignals.quitRequested())
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        exitCode = app.exec();
        abruptEnd.quitBegan(); // also when the loop ended without the quit's handlers
        abruptEnd.setQuitExitCode(exitCode);
        // No preview follows: the ffmpeg programs' warm-ups stop, and the quit's wait for them is
        // short. One still running at the quit's last look would end the process the abrupt way.
        mediaPreviewService.stopWarmup();
        ffprobeService.stopWarmup();
    } // the page goes, and with it the engine, which hands its last settings to their writer

    // The quit waits for the disk and the jobs within one bound, the window gone already. Another
    // program takes the list over only once its last change is on the disk: until then this one
    // keeps the endpoint (starts wait for it). The bound's guard is the end's own thread: once it
    // passes, the process ends the abrupt way, after which no write of this program can land (the
    // invariant at the lock of SingleInstanceService). A write that failed will not land either:
    // it is told as such, and the endpoint goes.
    using SaveOutcome = app::DeferredFileWriter::Outcome;
    const QDeadlineTimer quitBound = abruptEnd.quitDeadline();
    const auto msLeft = [&quitBound] { return int(qMax<qint64>(0, quitBound.remainingTime())); };
    const SaveOutcome listSaved = playlistModel.finishSaves(msLeft());
    const SaveOutcome settingsSaved = PlayerSettings::finishBackgroundSaves(msLeft(), true);
    QStringList otherFilesFailed;
    const SaveOutcome otherFilesSaved = app::settingswrites::finishAll(msLeft(), true, &otherFilesFailed);
    const SaveOutcome accountSaved = user_pay::AccountLocalStore::finishWrites(msLeft(), true);
    if (listSaved == SaveOutcome::Waiting || settingsSaved == SaveOutcome::Waiting ||
        otherFilesSaved == SaveOutcome::Waiting || accountSaved == SaveOutcome::Waiting)
        abruptEnd.waitForTheBoundsEnd();
    if (listSaved == SaveOutcome::Failed)
        TVX_LOG_ERROR
            << "[Shutdown][Quit] the list's last write failed: the list on the disk is an earlier one";
    if (settingsSaved == SaveOutcome::Failed)
        TVX_LOG_ERROR
            << "[Shutdown][Quit] the player settings' last write failed: player.ini holds earlier ones";
    if (accountSaved == SaveOutcome::Failed)
        TVX_LOG_ERROR << "[Shutdown][Quit] the account's last write failed: account_info.json holds an "
                         "earlier one";
    for (const QString &file : otherFilesFailed)
        TVX_LOG_ERROR << "[Shutdown][Quit] the last write of" << file << "failed: it holds earlier settings";
    // Before the waits for jobs below: a start during them runs as the program at once.
    singleInstance.releaseEndpoint();

    // The running tool job is cancelled while the objects it reports to still exist; the capture
    // tools' probes and ffmpeg runs call the prober, and pool jobs (previews, probes, tool jobs)
    // may hold pointers to the services below: all end before those are destroyed. What has not
    // ended within the bound is ended with the process: its children killed, its unfinished
    // files removed. Of the lanes, only the jobs owed something are waited for: reads whose
    // answers only the running program needs (the checks of handed-over files, the previews, a
    // tool's intake) are not.
    const bool toolJobsEnded = taskManager.shutdown(msLeft());
    const bool imageJobsEnded = videoToImageViewModel.waitForJobs(msLeft());
    const bool captureJobsEnded = videoCaptureViewModel.waitForJobs(msLeft());
    const bool poolDone = pooljob::waitForOwedJobs(msLeft());
    // mpv's cores end on threads of their own; one stuck on a share that stopped answering must
    // not outlive the bound, nor be left running while the static objects go.
    const bool coresEnded = MpvCore::waitForShutdowns(msLeft());
    if (!toolJobsEnded || !imageJobsEnded || !captureJobsEnded || !poolDone || !coresEnded)
        abruptEnd.waitForTheBoundsEnd();
    // The stopped jobs' unfinished files go in a process of their own: a removal asleep in a
    // frozen disk is left to it, and the quit keeps its bound.
    if (!app::removeTemporaryOutputsLeftToTheEnd(msLeft()))
        TVX_LOG_WARN << "[Shutdown][Quit] the removal of the temporary outputs did not end within the "
                        "quit's bound: it goes on without the program, and the next start sweeps what it "
                        "leaves";
    // A read nobody waits for (a preview, a tool's intake, the check of a handed-over file, an
    // abandoned search) may still run, held by a share, or still be queued, and wake at any time:
    // the services it points to (the prober, the previews, the list) are not destroyed under it,
    // so the process ends here.
    if (pooljob::anyJobStillRunning())
        abruptEnd.endNow(exitCode, QStringLiteral("[Shutdown][Quit] reads nobody waits for still run"));
    return exitCode;
}
