// An exit() in the middle of the run, on the GUI thread or on a watched thread, ends the process
// after the save with the program's own code; a watched thread that ends and a main that returns
// end as they always did. Each case runs in a child process: this program started again with the
// case's name.
#include "TestSupport.h"
#include "app/DisplayLossExit.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

const char kChildFlag[] = "--child";

// The save leaves a file, with the name of the thread it ran on.
int runChild(int argc, char **argv, const QString &child, const QString &savedFile)
{
    QCoreApplication application(argc, argv);
    auto save = [savedFile] {
        QFile file(savedFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(QThread::currentThread() == qApp->thread() ? "gui" : "other");
    };
    if (child == QLatin1String("exit on the GUI thread")) {
        app::DisplayLossExit guard(save);
        QTimer::singleShot(0, [] { std::exit(1); });
        return application.exec();
    }
    if (child == QLatin1String("exit on a watched thread")) {
        app::DisplayLossExit guard(save);
        // The GUI thread waits for the thread that exits, as a window waits for its render thread.
        QThread *thread = QThread::create([] {
            app::DisplayLossExit::watchCurrentThread();
            std::exit(1);
        });
        thread->start();
        thread->wait();
        return 2;
    }
    if (child == QLatin1String("a watched thread ends, then main returns")) {
        {
            app::DisplayLossExit guard(save);
            QThread *thread = QThread::create([] { app::DisplayLossExit::watchCurrentThread(); });
            thread->start();
            thread->wait();
            delete thread;
            // Longer than a watched thread waits for the GUI thread before it ends the process.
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
        QTest::addColumn<QByteArray>("savedOn"); // empty: the save did not run
        QTest::newRow("exit on the GUI thread") << app::DisplayLossExit::kExitCode << QByteArray("gui");
        // The GUI thread never comes: after a while the thread that exits saves itself.
        QTest::newRow("exit on a watched thread") << app::DisplayLossExit::kExitCode << QByteArray("other");
        QTest::newRow("a watched thread ends, then main returns") << 7 << QByteArray();
    }
    void endsWithItsOwnCodeAfterTheSave()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, savedOn);
        const QString savedFile =
            tvxtest::scratchPath(QStringLiteral("saved-%1").arg(QTest::currentDataTag()));
        QFile::remove(savedFile);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kChildFlag), QString::fromLatin1(QTest::currentDataTag()), savedFile});
        QVERIFY(child.waitForFinished(tvxtest::scaledMs(30000)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QFile saved(savedFile);
        QCOMPARE(saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray(), savedOn);
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication application(argc, argv);
    DisplayLossExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaylossexit.moc"
