// Set-up for QML tests that need no services: the shared main's preparation is all.
#include "QmlTestSetup.h"

void QmlTestSetup::applicationAvailable() {}
void QmlTestSetup::qmlEngineAvailable(QQmlEngine *) {}
void QmlTestSetup::cleanupTestCase() {}
