// Set-up of the convert-page tests: the objects main publishes for the two batch tools, wired
// as main wires them, with a recorder in place of the power-off command, plus a small helper
// that makes clips and reads outputs with ffprobe.
#include "PageTestHelper.h"
#include "PublishedScene.h"
#include "PublishedServices.h"
#include "QmlTestSetup.h"
#include "TestSupport.h"
#include "platform/ShutdownLauncher.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/format_convert/FormatConvertViewModel.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"
#include "tools/video_compress/VideoCompressViewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

class PagesTestHelper : public tvxtest::PageTestHelper
{
    Q_OBJECT
public:
    using PageTestHelper::PageTestHelper;

    // ffprobe's view of a file: format name, duration in seconds and the codec of each stream.
    Q_INVOKABLE QVariantMap probe(const QString &path) const
    {
        const auto r = tvxtest::runProcess(
            QStringLiteral("ffprobe"),
            {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path}, 30000);
        QVariantMap result;
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        result.insert(QStringLiteral("exitCode"), r.exitCode);
        result.insert(QStringLiteral("format"),
                      root.value("format").toObject().value("format_name").toString());
        result.insert(QStringLiteral("duration"),
                      root.value("format").toObject().value("duration").toString().toDouble());
        QStringList codecs;
        for (const auto &stream : root.value("streams").toArray())
            codecs << stream.toObject().value("codec_name").toString();
        result.insert(QStringLiteral("codecs"), codecs);
        return result;
    }

    Q_INVOKABLE QString writeFile(const QString &relative) const
    {
        return tvxtest::writeFile(tvxtest::scratchPath(relative), "x");
    }
};

struct Published : tvxtest::PublishedServices
{
    FormatConvertTaskFactory convertFactory{&prober};
    VideoCompressTaskFactory compressFactory{&prober};
    FormatConvertViewModel formatConvert{&ffmpeg, &prober, &tasks, &actions, &convertFactory};
    VideoCompressViewModel videoCompress{&ffmpeg, &prober, &tasks, &actions, &compressFactory};
    PagesTestHelper helper;

    app::QmlContextObjects contextObjects()
    {
        app::QmlContextObjects objects = PublishedServices::contextObjects();
        objects.formatConvertViewModel = &formatConvert;
        objects.videoCompressViewModel = &videoCompress;
        return objects;
    }
};

tvxtest::PublishedScene<Published> g_published;

} // namespace

void QmlTestSetup::applicationAvailable() {}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    Published &p = g_published.publish(engine, [](Published &made) {
        made.actions.setShutdownLauncher(platform::ShutdownLauncher(QStringLiteral("/bin/true"), {}));
    });
    engine->rootContext()->setContextProperty(QStringLiteral("testHelper"), &p.helper);
}

void QmlTestSetup::cleanupTestCase()
{
    // Jobs still running hold pointers into the published objects.
    if (Published *p = g_published.scene())
        p->tasks.shutdown(5000);
}

#include "pages_setup.moc"
