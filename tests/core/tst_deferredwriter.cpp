// The writer thread's bounded wait: an end of the process that runs no teardown waits for the
// changes already handed over, never longer than it said, and learns whether they got there.
#include "TestSupport.h"
#include "core/DeferredFileWriter.h"

#include <QFile>
#include <QSemaphore>
#include <QtTest>

class DeferredWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void boundedFlushSaysWhetherTheWriteEnded()
    {
        const QString path = tvxtest::scratchPath(QStringLiteral("deferredwriter/state.ini"));
        QFile::remove(path);
        app::DeferredFileWriter writer(path, QStringLiteral("[Test]"));
        QCOMPARE(writer.flushFor(0), true); // nothing handed over: nothing to wait for

        // A write that cannot end until the test lets it (a disk that stalls).
        QSemaphore stalled;
        writer.submit([&stalled] {
            stalled.acquire();
            return QByteArray("first\n");
        });
        QCOMPARE(writer.flushFor(50), false);
        stalled.release();
        QVERIFY(writer.flushFor(tvxtest::scaledMs(30000)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first\n"));
    }
};

QTEST_GUILESS_MAIN(DeferredWriterTest)
#include "tst_deferredwriter.moc"
