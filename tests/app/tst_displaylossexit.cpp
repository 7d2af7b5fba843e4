// An exit() in the middle of the run, on the GUI thread or on a watched thread, ends the process
// after the wait for the saves: with the program's own code when the display is gone, with the
// code exit() was given otherwise. So do a second quit signal, a quit that outlives its bound and
// a start that finds the display gone, from the end's own thread. The children the program
// recorded are killed and their files removed first. A watched thread that ends and a main that
// returns end as they always did. Each case runs in a child process: this program started again
// with the case's name.
#include "OwnDisplay.h"
#include "TestSupport.h"
#include "app/AbruptEnd.h"
#include "app/QuitSignals.h"
#include "core/ChildProcesses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

const char kChildFlag[] = "--child";

// What a child process is told: where its wait for the saves leaves the name of the thread it ran
// on, and where a recorded child of its own writes its process id.
struct ChildFiles
{
    QString waited;
    QString childPid;
    QString temporary; // a recorded temporary output
    QString passed;    // left by a main that went past the instance's end
};

ChildFiles childFiles(const QString &tag)
{
    const QString base = tvxtest::scratchPath(QStringLiteral("displaylossexit/%1").arg(tag));
    return {base + QStringLiteral(".waited"), base + QStringLiteral(".pid"), base + QStringLiteral(".part"),
            base + QStringLiteral(".passed")};
}

// The display as the case has it: gone, or there (the real judge: a process without an X
// connection has no broken one).
std::function<bool()> displayJudge(const QString &child)
{
    if (child.contains(QLatin1String("display still there")))
        return {};
    return [] { return true; };
}

// A watched thread exits with code, as the window's render thread does inside Xlib, while the GUI
// thread waits for it.
int exitOnWatchedThread(int code)
{
    QThread *thread = QThread::create([code] {
        app::AbruptEnd::watchCurrentThread();
        std::exit(code);
    });
    thread->start();
    thread->wait();
    return 2;
}

// A job's ffmpeg, as the program runs it: started through its record, writing a file that only
// its success keeps.
class RecordedJob
{
public:
    explicit RecordedJob(const ChildFiles &files) : m_output(files.temporary)
    {
        m_record.start([&] {
            m_process.start(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("echo partial > \"$1\"; echo $$ > \"$2\"; exec sleep 600"),
                             QStringLiteral("sh"), files.temporary, files.childPid});
            return m_process.processId();
        });
        m_started = tvxtest::waitUntil([&] { return QFile(files.childPid).size() > 0; }, 30000);
    }
    bool started() const { return m_started; }

private:
    QProcess m_process;
    app::ChildProcessRecord m_record;
    const app::TemporaryOutputRecord m_output;
    bool m_started = false;
};

// What the end owes, as a file that tells on which thread the end waited for the saves.
class RecordingDebts : public app::EndDebts
{
public:
    explicit RecordingDebts(const QString &waited) : m_waited(waited) {}
    void settleAtOnce() override {}
    bool waitUntil(const QDeadlineTimer &) override
    {
        QFile file(m_waited);
        if (file.open(QIODevice::WriteOnly))
            file.write(QThread::currentThread() == QCoreApplication::instance()->thread() ? "gui" : "other");
        return true;
    }
    void beforeExit(const QDeadlineTimer &) override {}

private:
    QString m_waited;
};

// An end armed with the case's judge, owing the recording debts.
struct Armed
{
    Armed(RecordingDebts &debts, app::AbruptEnd::DisplayGone judge) : end(std::move(judge))
    {
        end.setDebts(&debts);
    }
    app::AbruptEnd end;
};

int runChild(int argc, char **argv, const QString &child, const ChildFiles &files)
{
    QCoreApplication application(argc, argv);
    static RecordingDebts waitForSaves(files.waited);
    if (child == QLatin1String("exit on the GUI thread")) {
        Armed guard(waitForSaves, displayJudge(child));
        QTimer::singleShot(0, [] { std::exit(1); });
        return application.exec();
    }
    if (child == QLatin1String("exit on a watched thread")) {
        Armed guard(waitForSaves, displayJudge(child));
        return exitOnWatchedThread(1);
    }
    if (child == QLatin1String("exit(3) on a watched thread") ||
        child == QLatin1String("exit(1) on a watched thread, display still there")) {
        Armed guard(waitForSaves, displayJudge(child));
        return exitOnWatchedThread(child.contains(QLatin1String("exit(3)")) ? 3 : 1);
    }
    if (child == QLatin1String("a recorded child and its file go first")) {
        Armed guard(waitForSaves, displayJudge(child));
        RecordedJob job(files);
        if (!job.started())
            return 98;
        return exitOnWatchedThread(1);
    }
    if (child == QLatin1String("a second quit signal")) {
        Armed guard(waitForSaves, displayJudge(child));
        app::QuitSignals quitSignals;
        RecordedJob job(files);
        if (!job.started())
            return 98;
        // The first asks the event loop to quit, which never runs here: the quit hangs.
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        QThread::sleep(60);
        return 8;
    }
    if (child == QLatin1String("the quit outlives its bound")) {
        Armed guard(waitForSaves, displayJudge(child));
        RecordedJob job(files);
        if (!job.started())
            return 98;
        guard.end.setQuitExitCode(5);
        guard.end.quitBegan();
        // As a pool job that never ends, which the process's exit would wait for.
        QThread::sleep(60);
        return 8;
    }
    if (child.startsWith(QLatin1String("a start asks"))) {
        // The display's connection when the end was armed, and one a library makes later.
        tvxtest::OwnDisplay display;
        const QByteArray name = display.start().toLatin1();
        void *xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        using OpenDisplay = void *(*)(const char *);
        using CloseDisplay = int (*)(void *);
        const auto openDisplay =
            xlib ? reinterpret_cast<OpenDisplay>(::dlsym(xlib, "XOpenDisplay")) : nullptr;
        const auto closeDisplay =
            xlib ? reinterpret_cast<CloseDisplay>(::dlsym(xlib, "XCloseDisplay")) : nullptr;
        void *armedWith = openDisplay && !name.isEmpty() ? openDisplay(name.constData()) : nullptr;
        if (!armedWith || !closeDisplay)
            return 97;
        Armed guard(waitForSaves, {});
        void *later = openDisplay(name.constData());
        if (!later)
            return 96;
        if (child.contains(QLatin1String("gone"))) {
            if (!display.signal(SIGKILL) || !display.wait())
                return 95;
        } else {
            // The program closes connections itself: that is no display gone.
            closeDisplay(later);
            closeDisplay(armedWith);
        }
        if (guard.end.displayStillThere())
            return 7;
        QThread::sleep(60);
        return 8;
    }
    if (child == QLatin1String("main reaches the instance's end while an end is under way")) {
        // The end runs on a thread main does not wait for (Xlib's handler on a library's own
        // thread) and is held just after it began; main meanwhile tears its objects down.
        static std::atomic<bool> endBegun{false};
        static std::atomic<bool> instanceGone{false};
        auto judge = [] {
            endBegun = true;
            QDeadlineTimer held(tvxtest::scaledMs(2000));
            while (!instanceGone && !held.hasExpired())
                QThread::msleep(5);
            return true;
        };
        auto guard = std::make_unique<Armed>(waitForSaves, judge);
        QThread *thread = QThread::create([] {
            app::AbruptEnd::watchCurrentThread();
            std::exit(1);
        });
        thread->start();
        while (!endBegun)
            QThread::msleep(1);
        guard.reset();
        instanceGone = true;
        QFile passed(files.passed);
        if (passed.open(QIODevice::WriteOnly))
            passed.write("main");
        // The end under way is what ends the process, whichever way this went: only a broken
        // end lets this sleep run out.
        QThread::msleep(static_cast<unsigned long>(tvxtest::scaledMs(15000)));
        return 8;
    }
    if (child == QLatin1String("the display goes after the instance's end")) {
        // As the application's end closes its connection to a display that went meanwhile: Xlib
        // finds it broken and calls its handler, which exits.
        tvxtest::OwnDisplay display;
        const QByteArray name = display.start().toLatin1();
        void *xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (name.isEmpty() || !xlib)
            return 97;
        using OpenDisplay = void *(*)(const char *);
        using Sync = int (*)(void *, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay>(::dlsym(xlib, "XOpenDisplay"));
        const auto sync = reinterpret_cast<Sync>(::dlsym(xlib, "XSync"));
        void *connection = openDisplay ? openDisplay(name.constData()) : nullptr;
        if (!connection || !sync)
            return 96;
        {
            Armed guard(waitForSaves, {});
        } // the real judge, which finds that connection
        if (!display.signal(SIGKILL) || !display.wait())
            return 95;
        sync(connection, 0);
        return 94;
    }
    if (child == QLatin1String("the display goes on a connection made after the instance")) {
        // As mpv's own connection, made once the video plays: it may be the first to see the end.
        tvxtest::OwnDisplay display;
        const QByteArray name = display.start().toLatin1();
        Armed guard(waitForSaves, {});
        void *xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        using OpenDisplay = void *(*)(const char *);
        const auto openDisplay =
            xlib ? reinterpret_cast<OpenDisplay>(::dlsym(xlib, "XOpenDisplay")) : nullptr;
        if (name.isEmpty() || !openDisplay || !openDisplay(name.constData()))
            return 97;
        if (!display.signal(SIGKILL) || !display.wait())
            return 95;
        return exitOnWatchedThread(1);
    }
    if (child == QLatin1String("a watched thread ends, then main returns")) {
        {
            Armed guard(waitForSaves, {});
            QThread *thread = QThread::create([] { app::AbruptEnd::watchCurrentThread(); });
            thread->start();
            thread->wait();
            delete thread;
            // A while after the thread's end: nothing it left behind ends the process.
            QThread::msleep(5000);
        }
        return 7;
    }
    return 99;
}

} // namespace

class DisplayLossExitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void endsWithItsOwnCodeAfterTheSave_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("waitedOn"); // empty: the wait for the saves did not run
        QTest::newRow("exit on the GUI thread") << app::AbruptEnd::kDisplayLostCode << QByteArray("gui");
        // The thread that exits ends the process itself: the GUI thread never comes.
        QTest::newRow("exit on a watched thread") << app::AbruptEnd::kDisplayLostCode << QByteArray("other");
        // Another library's exit() is no display loss, gone display or not.
        QTest::newRow("exit(3) on a watched thread") << 3 << QByteArray("other");
        QTest::newRow("exit(1) on a watched thread, display still there") << 1 << QByteArray("other");
        QTest::newRow("a recorded child and its file go first")
            << app::AbruptEnd::kDisplayLostCode << QByteArray("other");
        QTest::newRow("a watched thread ends, then main returns") << 7 << QByteArray();
        QTest::newRow("the display goes on a connection made after the instance")
            << app::AbruptEnd::kDisplayLostCode << QByteArray("other");
        // Nothing is owed once the instance has ended: no wait for the saves, the display's code.
        QTest::newRow("the display goes after the instance's end")
            << app::AbruptEnd::kDisplayLostCode << QByteArray();
        // A second signal during a quit that hangs ends the process from the end's own thread.
        QTest::newRow("a second quit signal") << 0 << QByteArray("other");
        QTest::newRow("the quit outlives its bound") << 5 << QByteArray("other");
        // A start that finds the display gone begins the end; a connection the program closes
        // itself is no display gone.
        QTest::newRow("a start asks, the display gone")
            << app::AbruptEnd::kDisplayLostCode << QByteArray("other");
        QTest::newRow("a start asks, the program closed its connections") << 7 << QByteArray();
        // The objects the end calls into outlive it: main stops at the instance's end until the
        // process is gone.
        QTest::newRow("main reaches the instance's end while an end is under way")
            << app::AbruptEnd::kDisplayLostCode << QByteArray("other");
    }
    void endsWithItsOwnCodeAfterTheSave()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, waitedOn);
        const ChildFiles files = childFiles(QString::fromLatin1(QTest::currentDataTag()));
        for (const QString &path : {files.waited, files.childPid, files.temporary, files.passed})
            QFile::remove(path);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(tvxtest::scaledMs(60000)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QFile waited(files.waited);
        QCOMPARE(waited.open(QIODevice::ReadOnly) ? waited.readAll() : QByteArray(), waitedOn);
        QVERIFY2(!QFile::exists(files.passed), "main went past the instance while its end was under way");

        QFile pidFile(files.childPid);
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        // The child was waited for before the end: no process, not even a zombie, is left.
        const bool gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (!gone)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY2(gone, "the recorded child outlived the program");
        QVERIFY(!QFile::exists(files.temporary));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        const QString child = QString::fromLocal8Bit(argv[2]);
        return runChild(argc, argv, child, childFiles(child));
    }
    QCoreApplication application(argc, argv);
    DisplayLossExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaylossexit.moc"
