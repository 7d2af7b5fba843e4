// Set-up of the capture and to-image page flows: the real view models over the real ffmpeg,
// the real player types, a generated clip and a few file checks for the QML side.
#include "QmlTestSetup.h"
#include "RealPlayerTypes.h"
#include "TestSupport.h"
#include "app/QmlContextObjects.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "i18n/I18nService.h"
#include "tools/video_capture/VideoCaptureViewModel.h"
#include "tools/video_to_image/VideoToImageViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace {

// Published to QML as "fileChecks" so the page tests can look at the disk; each method is
// Q_INVOKABLE so QML can call it directly.
class FileChecks : public QObject
{
    Q_OBJECT
public:
    // isFile() is false for a folder as well as for a missing path, so a directory at the path
    // counts as absent.
    Q_INVOKABLE bool exists(const QString &path) const { return QFileInfo(path).isFile(); }
    Q_INVOKABLE QString scratchPath(const QString &relative) const { return tvxtest::scratchPath(relative); }
    // Only regular files, sorted by name, so QML can compare the list with an expected one in a
    // fixed order; a missing folder gives an empty list.
    Q_INVOKABLE QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    // Where screenshots of the pages go when TVX_SCREENSHOT_DIR is set; empty otherwise.
    Q_INVOKABLE QString screenshotDir() const { return qEnvironmentVariable("TVX_SCREENSHOT_DIR"); }
};

// Members are built in declaration order, so the environment exists before the prober and view
// models that take its address, and the models are destroyed before the prober and environment
// they point at.
struct Scene
{
    FFmpegEnvironment environment;
    FFprobeService prober{&environment};
    I18nService i18nService;
    VideoCaptureViewModel capture{&environment, &prober};
    VideoToImageViewModel toImage{&environment, &prober};
    FileChecks files;
};

// One scene for the whole run, made on the first engine and reused by every later one.
std::unique_ptr<Scene> g_scene;

// Makes a 3 s, 640x360, 25 fps H.264 clip from ffmpeg's testsrc2 under a name with a space; "-y"
// overwrites it on each call. An empty string tells QML the clip could not be made.
QString makeClip()
{
    const QString path = tvxtest::scratchPath("media/preview clip.mp4");
    const auto r = tvxtest::runProcess("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "testsrc2=size=640x360:rate=25:duration=3", "-c:v",
                                                  "libx264", "-pix_fmt", "yuv420p", path});
    return r.exitCode == 0 ? path : QString();
}

} // namespace

// Runs before any QML engine exists: the player types must be registered and the translation
// loaded before pages are built.
void QmlTestSetup::applicationAvailable()
{
    tvxtest::registerRealPlayerTypes();
    tvxtest::openMpvAsTheProgramHas();
    i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties"));
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    // Only the first engine creates the models and sets their output folders; later engines get
    // the same objects published again.
    if (!g_scene) {
        g_scene = std::make_unique<Scene>();
        g_scene->i18nService.initialize(QStringLiteral(":/i18n/zh-CN.properties"), QStringLiteral("zh-CN"));
        g_scene->capture.setOutputDirectory(tvxtest::scratchPath("capture_out"));
        g_scene->toImage.setOutputDirectory(tvxtest::scratchPath("to_image_out"));
    }
    QQmlContext *context = engine->rootContext();
    app::QmlContextObjects objects;
    objects.i18n = &g_scene->i18nService;
    objects.videoCaptureViewModel = &g_scene->capture;
    objects.videoToImageViewModel = &g_scene->toImage;
    // The view models and the translation service reach QML through the shared publishing helper,
    // the test-only objects as plain context properties below.
    app::publishToQml(context, objects);
    context->setContextProperty(QStringLiteral("fileChecks"), &g_scene->files);
    context->setContextProperty(QStringLiteral("testClipPath"), makeClip());
    context->setContextProperty(QStringLiteral("testSongPath"), tvxtest::fixtures::audioMp3());
}

// Each model gets up to 5 s (scaled) to finish its jobs before the scene is torn down at process
// exit.
void QmlTestSetup::cleanupTestCase()
{
    if (g_scene) {
        g_scene->capture.waitForJobs(tvxtest::scaledMs(5000));
        g_scene->toImage.waitForJobs(tvxtest::scaledMs(5000));
    }
}

#include "pages_setup.moc"
