// Set-up of the playback settings tests that drive a real player engine on a generated clip.
#include "QmlTestSetup.h"
#include "RealPlayerTypes.h"
#include "TestSupport.h"
#include "app/QmlTypes.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

void QmlTestSetup::applicationAvailable()
{
    // No sound card and no render context here: mpv decodes without any output.
    qputenv("TVX_MPV_AO", "null");
    qputenv("TVX_MPV_VO", "null");
    app::registerQmlTypes();
    tvxtest::openMpvAsTheProgramHas();
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->rootContext()->setContextProperty(QStringLiteral("testClipUrl"),
                                              QUrl::fromLocalFile(tvxtest::fixtures::smallMp4()).toString());
}

void QmlTestSetup::cleanupTestCase() {}
