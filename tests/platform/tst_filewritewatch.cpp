// The watch on a file's writes: what counts as a write and what is only metadata, and a watch
// that could not be set.
#include "TestSupport.h"
#include "platform/FileWriteWatch.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using platform::FileWriteWatch;

namespace {

// Converts a path to the local 8-bit form that the POSIX calls below take. It uses Qt's file-name
// encoding, so names outside ASCII reach the system the same way QFile sends them.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

// Each row of the changes test makes a fresh folder holding one 8192-byte file and sets a watch on
// it. It then applies one change and compares written() with the row's expectation. The last test
// covers watches that could not be set.
class FileWriteWatchTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }
    // Runs after every test function, so a refusal left on by a failed check in
    // refusedWatchKnowsNothing cannot reach a later test.
    void cleanup() { FileWriteWatch::refuseWatchesForTesting(false); }

    // Reading, linking, mode, attribute and time changes, and an open for writing that writes
    // nothing, must leave written() false. Any content change must make it true, even one that
    // restores the size and times. So must a rename or unlink of the path.
    void changes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("written");
        QTest::newRow("read whole") << "read" << false;
        QTest::newRow("hard link made") << "link" << false;
        QTest::newRow("mode 444") << "chmod" << false;
        QTest::newRow("extended attribute set") << "xattr" << false;
        QTest::newRow("times set to what they were") << "touch-same-time" << false;
        // GNU touch opens the file for writing to set its times, and closes it unwritten.
        QTest::newRow("touch -a") << "touch-a" << false;
        QTest::newRow("opened for writing, closed unwritten") << "open-write-close" << false;
        QTest::newRow("written in place, time set back") << "rewrite-keep-time" << true;
        QTest::newRow("appended, truncated back, time set back") << "append-truncate" << true;
        QTest::newRow("truncated") << "truncate" << true;
        QTest::newRow("renamed") << "rename" << true;
        QTest::newRow("removed") << "remove" << true;
    }
    void changes()
    {
        QFETCH(QString, change);
        QFETCH(bool, written);
        // The folder is named after the row and cleared first, so a previous run's moved, linked
        // or removed copies cannot affect this row.
        const QString dir = tvxtest::scratchPath(QStringLiteral("watch-") + change);
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        const QString path = tvxtest::writeFile(dir + QStringLiteral("/clip.mp4"), QByteArray(8192, 'a'));
        FileWriteWatch watch(path);
        // The watch is set before any change, and a fresh watch must report no write yet.
        QVERIFY2(watch.watching(), "inotify is on every Linux file system the tests run on");
        QVERIFY(!watch.written());

        const QByteArray name = encoded(path);
        if (change == QLatin1String("read")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().size(), 8192);
        } else if (change == QLatin1String("link")) {
            QCOMPARE(::link(name.constData(), encoded(dir + QStringLiteral("/snapshot.mp4")).constData()), 0);
        } else if (change == QLatin1String("chmod")) {
            QCOMPARE(::chmod(name.constData(), 0444), 0);
        } else if (change == QLatin1String("xattr")) {
            // Setting an attribute touches metadata only; a file system that refuses user
            // attributes skips the row rather than failing it.
            if (::setxattr(name.constData(), "user.x", "1", 1, 0) != 0)
                QSKIP(qPrintable(QStringLiteral("this file system refuses user extended attributes: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        } else if (change == QLatin1String("touch-same-time")) {
            struct stat entry;
            QCOMPARE(::stat(name.constData(), &entry), 0);
            // Access time first, then modification time, as utimensat takes them. Writing back the
            // values just read changes metadata but no byte of content.
            const struct timespec times[2] = {entry.st_atim, entry.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        } else if (change == QLatin1String("touch-a")) {
            QCOMPARE(tvxtest::runProcess(QStringLiteral("touch"), {QStringLiteral("-a"), path}).exitCode, 0);
        } else if (change == QLatin1String("open-write-close")) {
            // O_WRONLY without O_TRUNC keeps the content, so only an open and a close of a
            // descriptor that could have written happen.
            const int fd = ::open(name.constData(), O_WRONLY);
            QVERIFY(fd >= 0);
            QCOMPARE(::close(fd), 0);
        } else if (change == QLatin1String("rewrite-keep-time")) {
            QVERIFY(tvxtest::writeKeepingTimes(path, 1024, QByteArray(2048, 'c'), false));
        } else if (change == QLatin1String("append-truncate")) {
            QVERIFY(tvxtest::writeKeepingTimes(path, 8192, QByteArray(1024, 'b'), true));
            // The file is back at its old 8192 bytes, so neither size nor times can reveal this
            // write; the watch must.
            QCOMPARE(QFileInfo(path).size(), qint64(8192));
        } else if (change == QLatin1String("truncate")) {
            // Cutting the file to 100 bytes is a content change, though no write call is made.
            QCOMPARE(::truncate(name.constData(), 100), 0);
        } else if (change == QLatin1String("rename")) {
            QCOMPARE(::rename(name.constData(), encoded(dir + QStringLiteral("/moved.mp4")).constData()), 0);
        } else if (change == QLatin1String("remove")) {
            QCOMPARE(::unlink(name.constData()), 0);
        }
        QCOMPARE(watch.written(), written);
        // The answer stays: nothing after a write makes it unwritten.
        QCOMPARE(watch.written(), written);
    }

    // Where no watch can be set, the watch says so instead of reporting a quiet file.
    void refusedWatchKnowsNothing()
    {
        const QString path = tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("refused/clip.mp4")),
                                                QByteArray(100, 'a'));
        FileWriteWatch::refuseWatchesForTesting(true);
        FileWriteWatch watch(path);
        QVERIFY(!watch.watching());
        FileWriteWatch::refuseWatchesForTesting(false);
        FileWriteWatch missing(tvxtest::scratchPath(QStringLiteral("refused/none.mp4")));
        QVERIFY(!missing.watching());
        FileWriteWatch again(path);
        QVERIFY(again.watching());
    }
};

QTEST_GUILESS_MAIN(FileWriteWatchTest)
#include "tst_filewritewatch.moc"
