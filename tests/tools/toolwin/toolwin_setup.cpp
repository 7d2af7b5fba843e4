// Set-up of the tool-window tests: the real player types, which the capture pages' preview
// players need to load.
#include "QmlTestSetup.h"
#include "RealPlayerTypes.h"
#include "TestSupport.h"

void QmlTestSetup::applicationAvailable()
{
    tvxtest::registerRealPlayerTypes();
    tvxtest::openMpvAsTheProgramHas();
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *) {}

void QmlTestSetup::cleanupTestCase() {}
