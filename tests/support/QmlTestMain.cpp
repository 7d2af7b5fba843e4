// Entry of every Qt Quick Test runner: it prepares the process, the set-up object comes from the
// runner's own file, and at the end it fails the runner when an object of ours is still alive.
// The guard-warning handler is kept in front of the test log's own handler, which the log
// installs only when the first test case starts.
#include "GuardWarnings.h"
#include "OwnObjects.h"
#include "QmlTestSetup.h"
#include "TestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdio>

class GuardedQmlTestSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        tvxtest::initTestProcess();
        m_setup.applicationAvailable();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_setup.qmlEngineAvailable(engine);
        // The documents stretch the waits that only catch hangs by it (see tvxtest::timeScale()).
        engine->rootContext()->setContextProperty(QStringLiteral("tvxTestTimeScale"), tvxtest::timeScale());
        tvxtest::failOnGuardWarnings();
    }
    void cleanupTestCase() { m_setup.cleanupTestCase(); }

private:
    QmlTestSetup m_setup;
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    GuardedQmlTestSetup setup;
    const int failures = quick_test_main_with_setup(argc, argv, "tavrixo_qml", QUICK_TEST_SOURCE_DIR, &setup);
    // The views and the application are gone by now, and with them every object of ours that
    // holds libmpv's, the OpenGL driver's or the web engine's resources: several runners have
    // LeakSanitizer's exit-time scan off, so these are counted instead.
    const QString alive = tvxtest::ownObjectsAlive();
    if (alive.isEmpty())
        return failures;
    std::fprintf(stderr, "FAIL!  : still alive at the end: %s\n", qPrintable(alive));
    return failures + 1;
}

#include "QmlTestMain.moc"
