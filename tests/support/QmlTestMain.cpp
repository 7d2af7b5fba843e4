// Entry of every Qt Quick Test runner: it prepares the process, the set-up object comes from the
// runner's own file, and at the end it fails the runner when an object of ours is still alive.
// The guard-warning handler is kept in front of the test log's own handler, which the log
// installs only when the first test case starts.
#include "GuardWarnings.h"
#include "OwnObjects.h"
#include "QmlTestSetup.h"
#include "TestSupport.h"
#include "core/SettingsFileWrites.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Qt Test's own watchdog ends a C++ test function that outlives QTEST_FUNCTION_TIMEOUT, naming
// it; Qt Quick Test has none. This one does the same for the documents' test functions: it
// notes when the current function (or its data row) changes and, when one has run longer than
// the limit, ends the runner through the test log, which names it.
class FunctionWatchdog
{
public:
    FunctionWatchdog() : m_limit(std::chrono::milliseconds(tvxtest::testFunctionLimitMs()))
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~FunctionWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void watch()
    {
        using Clock = std::chrono::steady_clock;
        // Only the addresses are compared: the names are read once the main thread is stuck in
        // the function they name.
        const void *function = nullptr;
        const void *row = nullptr;
        Clock::time_point since = Clock::now();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
            const void *nowFunction = QTest::currentTestFunction();
            const void *nowRow = QTest::currentDataTag();
            if (nowFunction != function || nowRow != row || !nowFunction) {
                function = nowFunction;
                row = nowRow;
                since = Clock::now();
            } else if (Clock::now() - since > m_limit) {
                qFatal("Test function timed out after %lld s (QTEST_FUNCTION_TIMEOUT)",
                       static_cast<long long>(
                           std::chrono::duration_cast<std::chrono::seconds>(m_limit).count()));
            }
        }
    }

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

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
        // As the program's start does before its window, once the runner's files are in place.
        app::settingswrites::readBeforeWindow();
        // The documents stretch the waits that only catch hangs by it (see tvxtest::scaledMs()).
        engine->rootContext()->setContextProperty(QStringLiteral("tvxTestTimeScale"), tvxtest::hangFactor());
        tvxtest::failOnGuardWarnings();
    }
    void cleanupTestCase() { m_setup.cleanupTestCase(); }

private:
    QmlTestSetup m_setup;
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    FunctionWatchdog watchdog;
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
