// The play list's file is whole whenever the program dies: a process killed (SIGKILL) in the
// middle of a burst of edits leaves the list as it was before the burst or as one of its later
// states, never half a file.
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/PlaylistFile.h"
#include "player/PlaylistModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

namespace {

// The saves that replaced the list's file since it was made: each one leaves a new file (a new
// inode) under the name. Counts those that hold more entries than a given number.
class SavesSeen
{
public:
    explicit SavesSeen(const QString &path) : m_path(path), m_inode(inodeOf(path)) {}

    int landedWithMoreThan(int entries)
    {
        const ino_t now = inodeOf(m_path);
        if (now == m_inode)
            return m_landed;
        m_inode = now;
        QFile file(m_path);
        PlaylistFileContents contents;
        if (file.open(QIODevice::ReadOnly) && playlistfile::read(file.readAll(), &contents) &&
            contents.entries.size() > entries)
            ++m_landed;
        return m_landed;
    }

private:
    static ino_t inodeOf(const QString &path)
    {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    QString m_path;
    ino_t m_inode;
    int m_landed = 0;
};

} // namespace

class PlaylistCrashTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void killedMidBurstLeavesAWholeList()
    {
        const QString folder =
            tvxtest::scratchPath(QStringLiteral("media/.keep")).section(QLatin1Char('/'), 0, -2);
        const QString path = app::appDataFilePath(QStringLiteral("playlist.ini"));
        // A list long enough that a save takes a while: the kill lands inside one.
        {
            PlaylistModel model;
            QVariantList urls;
            for (int n = 0; n < 30000; ++n)
                urls << QUrl::fromLocalFile(folder + QStringLiteral("/burst %1.mp4").arg(n));
            model.addFiles(urls);
        }
        int before = 30000;
        for (int round = 0; round < 6; ++round) {
            // The kill comes once a save of this burst has reached the disk, however slowly the
            // machine writes, and then after as many more saves (often in the middle of the next
            // one) as the test picks.
            SavesSeen saves(path);
            QProcess burst;
            burst.start(QStringLiteral(TVX_BURST_EXE), {folder});
            QVERIFY(burst.waitForStarted(tvxtest::scaledMs(10000)));
            const int furtherSaves = int(QRandomGenerator::global()->bounded(3));
            QVERIFY2(
                tvxtest::waitUntil([&] { return saves.landedWithMoreThan(before) > furtherSaves; }, 60000),
                qPrintable(QStringLiteral("no save of burst %1 reached the disk").arg(round + 1)));
            QThread::msleep(QRandomGenerator::global()->bounded(300u));
            QVERIFY(burst.state() == QProcess::Running);
            ::kill(pid_t(burst.processId()), SIGKILL);
            QVERIFY(burst.waitForFinished(tvxtest::scaledMs(10000)));

            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            PlaylistFileContents contents;
            QVERIFY2(playlistfile::read(file.readAll(), &contents),
                     "the list's file is not as its writer writes it");
            const int count = contents.entries.size();
            QVERIFY2(count >= before,
                     qPrintable(QStringLiteral("%1 entries, %2 before").arg(count).arg(before)));
            QCOMPARE(contents.size.toInt(), count);
            for (int n = 0; n < count; ++n) {
                QCOMPARE(contents.entries.at(n).number, qlonglong(n + 1));
                QCOMPARE(QFileInfo(contents.entries.at(n).entry.sourcePath).fileName(),
                         QStringLiteral("burst %1.mp4").arg(n));
            }
            QCOMPARE(
                QSettings(path, QSettings::IniFormat).value(QStringLiteral("playlist/items/size")).toInt(),
                count);
            before = count;
        }
        QVERIFY2(before > 30000, "no edit of the bursts ever reached the disk");
        const QFileInfo info(path);
        QCOMPARE(info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(PlaylistCrashTest)
#include "tst_playlistcrash.moc"
