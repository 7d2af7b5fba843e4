// See GuardWarnings.h.
#include "GuardWarnings.h"
#include "TestSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QtTest/qtestcase.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tvxtest {
namespace {

// The handler displaced by installInFront, to which every message is forwarded; it is never set to
// handler itself, so forwarding cannot loop.
QtMessageHandler g_previous = nullptr;
// Unexpected guard warnings so far; any at all make exitHook end the process with status 1.
QAtomicInt g_count;
// How many guard warnings may still come without failing: each one takes one off, and a warning
// that finds none left undoes its decrement and counts as unexpected.
QAtomicInt g_expected;
bool g_exitHookSet = false;

// Above zero while this thread is inside g_previous, so a message forwarded back to handler is
// printed rather than forwarded again.
thread_local int t_depth = 0;

// What a LogRecorder collects while one lives.
QMutex g_recordMutex;
bool g_recording = false;
QStringList g_recorded;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The test log, once it stops, puts back the handler it displaced (this one) and forwards
    // to it: answer that call directly instead of going round again.
    if (t_depth > 0) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    {
        // Every message is recorded, not only guard warnings, and before forwarding, so a
        // LogRecorder sees it even if the forwarded handler fails the test.
        QMutexLocker lock(&g_recordMutex);
        if (g_recording)
            g_recorded << message;
    }
    ++t_depth;
    if (g_previous)
        g_previous(type, context, message);
    --t_depth;
    if (type != QtWarningMsg || !message.contains(QLatin1String("tvx-guard:")))
        return;
    // With expectGuardWarnings(2): the first warning reads 2 and leaves 1, the second reads 1 and
    // leaves 0, both pass; a third reads 0, so it falls through.
    if (g_expected.fetchAndAddOrdered(-1) > 0)
        return;
    // Puts back the decrement just made, keeping the budget at 0 instead of going negative.
    g_expected.ref();
    g_count.ref();
    // Inside a test function the failure lands on that function; elsewhere the exit hook
    // below fails the process.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(QStringLiteral("QML guard warning: ") + message), __FILE__, __LINE__);
}

void exitHook()
{
    if (g_count.loadRelaxed() == 0)
        return;
    std::fprintf(stderr, "FAIL: %d QML guard warning(s) were logged\n", g_count.loadRelaxed());
    std::fflush(stderr);
    // _exit ends the process at once with status 1, without running the remaining exit handlers,
    // so a test runner that would report success cannot override it.
    _exit(1);
}

void installInFront()
{
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    // Reinstalling while already in front returns handler itself; keeping the older value avoids
    // forwarding to ourselves.
    if (previous != handler)
        g_previous = previous;
}

class HandlerKeeper : public QObject
{
public:
    using QObject::QObject;
    // As a filter on the application object it sees events for every object, and on each one puts
    // handler back in front of any handler installed since; it never consumes the event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        installInFront();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void failOnGuardWarnings()
{
    static HandlerKeeper *keeper = nullptr;
    installInFront();
    if (!g_exitHookSet) {
        g_exitHookSet = true;
        std::atexit(exitHook);
    }
    // Called before the application exists, only the handler and exit hook are set; the keeper
    // comes on a later call (the startup function or a LogRecorder).
    if (!keeper && QCoreApplication::instance()) {
        keeper = new HandlerKeeper(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(keeper);
    }
}

void expectGuardWarnings(int n)
{
    // Replaces the budget rather than adding to it.
    g_expected.storeRelease(n);
}

int GuardWarningProbe::pending() const
{
    return g_expected.loadAcquire();
}

int guardWarningCount()
{
    return g_count.loadRelaxed();
}

LogRecorder::LogRecorder()
{
    failOnGuardWarnings();
    QMutexLocker lock(&g_recordMutex);
    g_recorded.clear();
    g_recording = true;
}

LogRecorder::~LogRecorder()
{
    QMutexLocker lock(&g_recordMutex);
    g_recording = false;
    g_recorded.clear();
}

int LogRecorder::count(const QString &containing) const
{
    QMutexLocker lock(&g_recordMutex);
    int n = 0;
    for (const QString &line : qAsConst(g_recorded))
        n += line.contains(containing) ? 1 : 0;
    return n;
}

} // namespace tvxtest

namespace {
void failOnGuardWarningsAtStart()
{
    tvxtest::failOnGuardWarnings();
}
} // namespace
// Q_COREAPP_STARTUP_FUNCTION runs this once the QCoreApplication exists, so this call also creates
// the HandlerKeeper that earlier calls made before the application had to skip.
Q_COREAPP_STARTUP_FUNCTION(failOnGuardWarningsAtStart)
