// The one check of a job's source that every tool asks: what other programs do to the file
// while a job reads it, those that keep its bytes and those that change them, with a watch on
// its writes and where none can be set, and ffmpeg's word that it could not read it whole.
#include "SourceChanges.h"
#include "TestSupport.h"
#include "platform/FileWriteWatch.h"
#include "tools/common/SourceWatch.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SourceWatchTest : public QObject
{
    Q_OBJECT

    // A source of its own for each row: a link or a mode must not reach another row's file.
    static QString freshSource(const QString &name)
    {
        const QString dir = tvxtest::scratchPath(QStringLiteral("watch/") + name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QString path = tvxtest::writeFile(dir + QStringLiteral("/clip.mp4"), bytes);
        return tvxtest::ageFileTimes(path) ? path : QString();
    }

private slots:
    void initTestCase() { tvxtest::initTestProcess(); }
    void cleanup() { platform::FileWriteWatch::refuseWatchesForTesting(false); }

    void changesDuringAJob_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("seen");
        for (const tvxtest::SourceChange &change : tvxtest::sourceChanges()) {
            QTest::newRow(change.tag) << change.name << true << change.changesBytes;
            // Without a watch on the writes the times must decide, and a status change time that
            // moved may have been a write put back: only a plain read passes.
            QTest::newRow(qPrintable(QStringLiteral("%1, no watch possible").arg(change.tag)))
                << change.name << false << (QLatin1String(change.name) != QLatin1String("read"));
        }
    }
    void changesDuringAJob()
    {
        QFETCH(QString, change);
        QFETCH(bool, watched);
        QFETCH(bool, seen);
        const QString source =
            freshSource(QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        QVERIFY(!source.isEmpty());
        platform::FileWriteWatch::refuseWatchesForTesting(!watched);
        tools::SourceWatch watch(source);
        platform::FileWriteWatch::refuseWatchesForTesting(false);
        QCOMPARE(watch.change(), QString());
        QString why;
        bool skipped = false;
        if (!tvxtest::applySourceChange(change, source, &why, &skipped)) {
            if (skipped)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        const QString seenChange = watch.change();
        QVERIFY2(seenChange.isEmpty() != seen, qPrintable(QStringLiteral("change: \"%1\"").arg(seenChange)));
        // The same answer for a run that ffmpeg says it read whole.
        QCOMPARE(watch.incompleteRead("", source).isEmpty(), !seen);
    }

    // ffmpeg's own word that it stopped short decides even when the file looks untouched.
    void readErrorsDecide()
    {
        const QString source = freshSource(QStringLiteral("read-errors"));
        tools::SourceWatch watch(source);
        QCOMPARE(watch
                     .incompleteRead("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] stream 1, offset 0x30: partial file\n",
                                     source)
                     .isEmpty(),
                 false);
        QCOMPARE(watch.incompleteRead(source.toUtf8() + ": Input/output error\n", source).isEmpty(), false);
        QCOMPARE(watch.incompleteRead(source.toUtf8() + ": corrupt decoded frame in stream 0\n", source),
                 QString());
    }

    // A pipe put in the source's place while the job waited in the queue has no writer: the
    // watch must not wait for one, or the job's thread and its cancel wait with it.
    void aPipeInTheSourcesPlaceHoldsNothing()
    {
        const QString dir = tvxtest::scratchPath(QStringLiteral("watch/pipe"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/clip.mp4"));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        std::atomic_bool watched{false};
        std::thread job([&] {
            tools::SourceWatch watch(QFile::decodeName(path));
            (void)watch.change();
            watched = true;
        });
        // The limit only catches the hang; a writer then lets the blocked open go.
        const bool ended = QTest::qWaitFor([&] { return watched.load(); }, 60000);
        if (!ended) {
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        job.join();
        QVERIFY2(ended, "the watch waited for a writer of the pipe");
    }
};

QTEST_GUILESS_MAIN(SourceWatchTest)
#include "tst_sourcewatch.moc"
