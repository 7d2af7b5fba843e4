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
#include <QtTest>

#include <csignal>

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
            QProcess burst;
            burst.start(QStringLiteral(TVX_BURST_EXE), {folder});
            QVERIFY(burst.waitForStarted(tvxtest::scaledMs(10000)));
            QVERIFY2(tvxtest::waitUntil([&] { return burst.canReadLine(); }, 30000), "the burst never began");
            // A busy machine writes the list more slowly: the kill's moment stretches with it.
            QTest::qWait(tvxtest::scaledMs(100 + int(QRandomGenerator::global()->bounded(900))));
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
