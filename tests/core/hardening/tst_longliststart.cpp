// The real program started twice over a long play list that the list saved itself: every start
// finds all of it and sets nothing aside.
#include "AppProcess.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class LongListStartTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }

    // A start once dropped the entries numbered 40, 64 and 100 onwards (their keys read as
    // escapes) and kept two copies of the list aside each time.
    void longListSurvivesEveryStart()
    {
        const QString playlist = app::appDataFilePath(QStringLiteral("playlist.ini"));
        const QString clip = tvxtest::fixtures::smallMp4();
        const QString folder = tvxtest::scratchPath(QStringLiteral("长列表 @;=#%/"));
        QStringList paths;
        for (int i = 1; i <= 3000; ++i)
            paths << folder + QStringLiteral("%1 第%1集 \"x\" 100%.mp4").arg(i);
        QCOMPARE(tvxtest::hardLinksToCopyOf(clip, paths).size(), paths.size());
        QVariantList urls;
        for (const QString &path : qAsConst(paths))
            urls << QUrl::fromLocalFile(path);
        QStringList saved;
        {
            PlaylistModel model;
            model.addFiles(urls);
            saved = model.sourcePaths();
        }
        QCOMPARE(saved.size(), 3000);

        const QFileInfo info(playlist);
        for (int start = 1; start <= 2; ++start) {
            tvxtest::AppProcess program;
            QVERIFY(program.start());
            QVERIFY2(program.waitForLog(QStringLiteral("[render] createRenderer"), 90000),
                     qPrintable(program.logTail()));
            QVERIFY(program.signal(SIGTERM));
            QVERIFY(program.waitForExit(30000));
            QVERIFY2(!program.log().contains(QStringLiteral("[StateFile]")), qPrintable(program.logTail()));
            QCOMPARE(QSettings(playlist, QSettings::IniFormat)
                         .value(QStringLiteral("playlist/items/size"))
                         .toInt(),
                     3000);
            QCOMPARE(info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files),
                     QStringList());
        }
        QVERIFY(PlaylistModel().sourcePaths() == saved);
    }

    // The list is saved off the window's thread: an edit right before SIGTERM still reaches the
    // disk before the program ends, on a list as long as it may be, whose save takes a while.
    void editBeforeSigtermIsSaved()
    {
        const QString playlist = app::appDataFilePath(QStringLiteral("playlist.ini"));
        QFile::remove(playlist);
        const QString folder =
            tvxtest::scratchPath(QStringLiteral("sigterm/.keep")).section(QLatin1Char('/'), 0, -2);
        {
            PlaylistModel model;
            QVariantList urls;
            for (int i = 0; i < PlaylistModel::kMaxEntries - 1; ++i)
                urls << QUrl::fromLocalFile(folder + QStringLiteral("/第%1集.mp4").arg(i));
            model.addFiles(urls);
        }
        const QString handed = folder + QStringLiteral("/handed over.mp4");
        QFile::remove(handed);
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), handed));

        tvxtest::AppProcess program;
        QVERIFY(program.start());
        QVERIFY2(program.waitForLog(QStringLiteral("[render] createRenderer"), 90000),
                 qPrintable(program.logTail()));
        // A second start hands the file to the running one, which adds it and plays it.
        tvxtest::AppProcess second;
        QVERIFY(second.start({handed}));
        QVERIFY(second.waitForExit(30000));
        QVERIFY2(program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + handed, 30000),
                 qPrintable(program.logTail()));
        QVERIFY(program.signal(SIGTERM));
        QVERIFY(program.waitForExit(30000));

        const QStringList listed = PlaylistModel().sourcePaths();
        QCOMPARE(listed.size(), PlaylistModel::kMaxEntries);
        QCOMPARE(listed.last(), handed);
    }
};

QTEST_GUILESS_MAIN(LongListStartTest)
#include "tst_longliststart.moc"
