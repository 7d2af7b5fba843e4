// Once its window is up, the real program's GUI thread makes no call a file system can hold: the
// preloaded shim records every such call made there (tests/support/preload_shim.c), with its
// stack, while a user's actions run (a list with entries whose files went away, auto-advance,
// a pause and the next button, hand-offs from later starts, the play-list panel opened, left open
// and closed, the volume changed, a tool's window opened and closed, the default player ticked
// and unticked, the desktop shortcut made, the window closed). Any recorded call that is not in the
// allow-list (tests/support/gui_thread_files.allow, each with its reason) fails the test, listed by
// place with its stack: a new one is caught the day it is written. Every GUI suite is judged the
// same way by the test runner (tests/support/tvx-test-run.sh); this walk covers what no suite
// drives through the real program's windows.
#include "AppProcess.h"
#include "GuiThreadCalls.h"
#include "TestSupport.h"
#include "XTestInput.h"
#include "XWindows.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QtTest>

#include <functional>

namespace {

using namespace guithreadcalls;

QString playing(const QString &file)
{
    return QStringLiteral("loadfile result: 0 path: ") + file;
}

QStringList savedList()
{
    return PlaylistModel().sourcePaths();
}

// The program's windows on the runner's display, as the screen has them.
QList<QRect> shownWindows(qint64 pid)
{
    QList<QRect> rects;
    return tvxtest::shownWindowRectsOf(qEnvironmentVariable("DISPLAY"), pid, &rects) ? rects : QList<QRect>();
}

// Its main window: the only one at first.
QRect mainWindowOf(qint64 pid)
{
    const QList<QRect> rects = shownWindows(pid);
    if (rects.isEmpty())
        return {};
    QRect largest = rects.first();
    for (const QRect &rect : rects)
        if (rect.width() * rect.height() > largest.width() * largest.height())
            largest = rect;
    return largest;
}

// Sizes of the page's parts the pointer goes to (resources/qml: the title bar, its four buttons,
// the settings menu's rows, the play-list tab and panel).
constexpr int kTitleBarHeight = 44;
constexpr int kTitleButtonWidth = 48;
constexpr int kPanelWidth = 300;
constexpr int kTabWidth = 26;
constexpr int kMenuTop = kTitleBarHeight + 8 + 6;
constexpr int kMenuRowHeight = 30;
constexpr int kMenuRowStep = 33;
constexpr int kControlBarHeight = 68;
// From the middle of the transport row (stop, previous, play/pause, next, volume: 36, 36, 44,
// 36 and 36 wide, 10 apart) to the middle of a button.
constexpr int kPlayPauseOffset = 0;
constexpr int kNextOffset = 22 + 10 + 18;
constexpr int kVolumeOffset = kNextOffset + 18 + 10 + 18;
// The volume pop-up (168 high, 6 above the bar) holds its slider from 28 below its top to 10
// above its bottom: a point a third of the way up the track.
constexpr int kVolumeSliderLowOffset = 6 + 10 + 130 / 3;
// The toolbox button, from the bar's right end (16 margin, then the full-screen, settings, speed
// buttons: 36, 36 and 48 wide, 6 apart), and its pop-up's first row (five rows 32 high, 6 above
// the bar, its rows 6 inside it).
constexpr int kToolboxButtonFromRight = 16 + 36 + 6 + 36 + 6 + 48 + 6 + 18;
constexpr int kToolboxFirstRowAbove = 6 + (5 * 32 + 12) - 6 - 16;
constexpr int kToolTitleBarHeight = 46;

const QString kArmed = QStringLiteral("armed ");

// Whether pred holds within ms, unstretched: how long a click is given to take effect before it
// is sent again (a click sent before the page was ready is lost). The hang limit is the caller's.
bool takesEffect(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pred()) {
        if (elapsed.hasExpired(ms))
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class GuiThreadFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
        QVERIFY(QFileInfo::exists(QStringLiteral(TVX_PRELOAD_SHIM)));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("addr2line")).isEmpty(),
                 "addr2line is missing");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("c++filt")).isEmpty(), "c++filt is missing");
    }

    // The recorder itself: a call a file system can hold, made on a process's main thread once
    // armed, is in the log with the path and a stack naming the function that made it.
    void recorderSeesAMainThreadCall()
    {
        const QString file =
            tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("recorder/seen.txt")), "x");
        QVERIFY(!file.isEmpty());
        const QString log = tvxtest::scratchPath(QStringLiteral("recorder/calls.log"));
        QFile::remove(log);
        QProcess cat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(QStringLiteral("TVX_SHIM_GUI_FS_LOG"), log);
        env.insert(QStringLiteral("TVX_SHIM_GUI_FS_ARM_AT_START"), QStringLiteral("1"));
        cat.setProcessEnvironment(env);
        cat.start(QStringLiteral("cat"), {file});
        QVERIFY(cat.waitForFinished(tvxtest::scaledMs(30000)));
        QCOMPARE(cat.readAllStandardOutput(), QByteArray("x"));
        QList<Call> calls = readCalls(log);
        QVERIFY(nameFrames(calls, QFileInfo(tvxtest::appExecutable()).canonicalPath()));
        bool seen = false;
        for (const Call &call : calls)
            seen = seen || (call.path == file && call.name.startsWith(QLatin1String("open")) &&
                            !call.frames.isEmpty());
        QVERIFY2(seen, qPrintable(QStringLiteral("not recorded: ") + file));
    }

    // An entry of the allow-list that is a path admits the calls on that one file, whoever made
    // them, and on no other file, not even one inside it or beside it.
    void pathEntryAdmitsThatFileOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("the file") << QStringLiteral("/var/lib/dbus/machine-id") << true;
        QTest::newRow("its folder") << QStringLiteral("/var/lib/dbus") << false;
        QTest::newRow("a name it begins") << QStringLiteral("/var/lib/dbus/machine-id.lock") << false;
        QTest::newRow("a file of the home") << QStringLiteral("/home/someone/.config/XCompose") << false;
    }
    void pathEntryAdmitsThatFileOnly()
    {
        QFETCH(QString, path);
        QFETCH(bool, admitted);
        const QString list = tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("allow/path.allow")),
                                                "/var/lib/dbus/machine-id | the machine's id\n");
        QString error;
        const QList<AllowedPlace> allowed = readAllowList(list, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Call call;
        call.name = QStringLiteral("open64");
        call.path = path;
        call.frames << Frame{QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt5Core.so.5"),
                             0x10,
                             QString(),
                             {QStringLiteral("QSysInfo::machineUniqueId()")},
                             {}};
        QCOMPARE(Inspection(QStringLiteral("/nowhere")).allowedBy(call, allowed) != nullptr, admitted);
    }

    void guiThreadMakesNoFileSystemCall()
    {
        const QString folder = tvxtest::freshScratchDir(QStringLiteral("media"));
        const QStringList files = tvxtest::hardLinksToCopyOf(
            tvxtest::fixtures::smallMp4(),
            {folder + QStringLiteral("/first.mp4"), folder + QStringLiteral("/second.mp4"),
             folder + QStringLiteral("/fourth.mp4"), folder + QStringLiteral("/handed.mp4")});
        QCOMPARE(files.size(), 4);
        const QString &first = files.at(0);
        const QString &second = files.at(1);
        const QString &fourth = files.at(2);
        const QString &handed = files.at(3);
        // Long enough to be paused and left by the next button.
        const QStringList longClip =
            tvxtest::hardLinksToCopyOf(tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4")),
                                       {folder + QStringLiteral("/third.mp4")});
        QCOMPARE(longClip.size(), 1);
        const QString &third = longClip.at(0);
        // Subtitles beside the first file, which the player looks for as it loads it.
        QVERIFY(QFile::copy(tvxtest::fixtures::srtFile(), folder + QStringLiteral("/first.srt")));
        {
            PlaylistModel list;
            list.addFiles({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second),
                           QUrl::fromLocalFile(third), QUrl::fromLocalFile(fourth)},
                          false, false);
            QCOMPARE(list.finishSaves(tvxtest::scaledMs(10000)), app::DeferredFileWriter::Outcome::OnDisk);
        }
        QCOMPARE(savedList(), QStringList({first, second, third, fourth}));
        // An entry whose share went away.
        QVERIFY(QFile::remove(second));

        const QString log = tvxtest::scratchPath(QStringLiteral("gui-thread-calls.log"));
        QFile::remove(log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(QStringLiteral("TVX_SHIM_GUI_FS_LOG"), log);
        // Where the program is installed its code is too: its executable and the ffmpeg programs
        // it ships beside itself are the system's files (the build tree, their folder, is not).
        const QFileInfo executable(tvxtest::appExecutable());
        env.insert(QStringLiteral("TVX_SHIM_GUI_FS_PROGRAM_FILES"),
                   executable.canonicalFilePath() + QLatin1Char(':') + executable.canonicalPath() +
                       QStringLiteral("/ffmpeg"));
        // Code the QML engine compiles has no unwind information: a stack through it would end
        // there, before the program's functions that called the document.
        env.insert(QStringLiteral("QV4_FORCE_INTERPRETER"), QStringLiteral("1"));
        tvxtest::AppProcess program;
        QVERIFY(program.start({first}, env));
        const qint64 pid = program.processId();
        const auto logText = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QVERIFY2(tvxtest::waitUntil([&] { return logText().startsWith(kArmed); }, 90000),
                 qPrintable(program.logTail()));
        QVERIFY2(program.waitForLog(playing(first), 90000), qPrintable(program.logTail()));

        // The first clip ends: the list goes on to the next, past the entry whose file went away.
        QVERIFY2(program.waitForLog(playing(third), 90000), qPrintable(program.logTail()));

        tvxtest::XTestInput pointer;
        QVERIFY2(pointer.ready(), "XTest is not available on this display");
        QRect window;
        QVERIFY(tvxtest::waitUntil([&] { return !(window = mainWindowOf(pid)).isEmpty(); }, 30000));
        // The transport buttons sit in the middle of the bar at the bottom of the picture, which
        // shows while the pointer moves over the picture.
        const QPoint transport(window.x() + window.width() / 2,
                               window.y() + window.height() - kControlBarHeight / 2);
        const auto clickTransport = [&](int offset) {
            pointer.moveTo(transport.x() - 60, transport.y() - 120);
            pointer.moveTo(transport.x() - 55, transport.y() - 115);
            pointer.moveTo(transport.x() + offset, transport.y());
            pointer.click();
        };
        // The user pauses the long clip, then goes on with the next button.
        clickTransport(kPlayPauseOffset);
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         clickTransport(kNextOffset);
                         return takesEffect([&] { return program.log().contains(playing(fourth)); }, 10000);
                     },
                     60000),
                 qPrintable(program.logTail()));

        // A later start hands a file over.
        {
            tvxtest::AppProcess handOver;
            QVERIFY(handOver.start({handed}));
            QVERIFY(handOver.waitForExit(60000));
            QCOMPARE(handOver.exitCode(), 0);
        }
        QVERIFY2(tvxtest::waitUntil([&] { return savedList().contains(handed); }, 30000),
                 qPrintable(program.logTail()));

        // The volume: its button opens a slider above it, clicked low on its track.
        const QString playerSettings = app::appDataFilePath(QStringLiteral("player.ini"));
        const QString volumeBefore = tvxtest::iniTextValue(playerSettings, QStringLiteral("player/volume"));
        const int barTop = transport.y() - kControlBarHeight / 2;
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         clickTransport(kVolumeOffset);
                         pointer.moveTo(transport.x() + kVolumeOffset, barTop - kVolumeSliderLowOffset);
                         pointer.click();
                         return takesEffect(
                             [&] {
                                 const QString volume =
                                     tvxtest::iniTextValue(playerSettings, QStringLiteral("player/volume"));
                                 return !volume.isEmpty() && volume != volumeBefore;
                             },
                             10000);
                     },
                     60000),
                 qPrintable(program.logTail()));

        const int tabY = window.y() + kTitleBarHeight + (window.height() - kTitleBarHeight) / 2;
        const auto clickTab = [&](int rightOfPlayer) {
            // The tab shows while the pointer moves over the picture.
            pointer.moveTo(window.x() + window.width() / 3, tabY + 40);
            pointer.moveTo(window.x() + window.width() / 3 + 5, tabY + 45);
            pointer.moveTo(window.x() + rightOfPlayer - kTabWidth / 2, tabY);
            pointer.click();
        };

        // The play-list panel opens: the entry whose file went away is pruned.
        QVERIFY(QFile::remove(fourth));
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         clickTab(window.width());
                         // An open panel prunes at the opening and again within its period.
                         return takesEffect([&] { return !savedList().contains(fourth); }, 15000);
                     },
                     60000),
                 qPrintable(program.logTail()));
        // While it stays open its files are checked again: a file that goes now is pruned too.
        QVERIFY(QFile::remove(first));
        QVERIFY2(tvxtest::waitUntil([&] { return !savedList().contains(first); }, 60000),
                 qPrintable(program.logTail()));
        // The panel closes.
        clickTab(window.width() - kPanelWidth);

        // A tool's window opened from the toolbox, and closed.
        const int barRight = window.x() + window.width();
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         clickTransport(barRight - kToolboxButtonFromRight - transport.x());
                         pointer.moveTo(barRight - kToolboxButtonFromRight, barTop - kToolboxFirstRowAbove);
                         pointer.click();
                         return takesEffect([&] { return shownWindows(pid).size() == 2; }, 10000);
                     },
                     60000),
                 qPrintable(program.logTail()));
        QRect tool;
        for (const QRect &rect : shownWindows(pid))
            if (rect != window)
                tool = rect;
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         pointer.moveTo(tool.x() + tool.width() - kTitleButtonWidth / 2,
                                        tool.y() + kToolTitleBarHeight / 2);
                         pointer.click();
                         return takesEffect([&] { return shownWindows(pid).size() == 1; }, 10000);
                     },
                     60000),
                 qPrintable(program.logTail()));

        // The settings menu: "set as default player" ticked and unticked (the tick is stored
        // before the registration runs), then the desktop shortcut made.
        const QString menuSettings = app::appDataFilePath(QStringLiteral("app_settings_menu.ini"));
        const QDir desktop(QDir::home().filePath(QStringLiteral("Desktop")));
        const int menuX = window.x() + window.width() - 4 * kTitleButtonWidth + kTitleButtonWidth / 2;
        const auto chooseSetting = [&](int row, const std::function<bool()> &done) {
            return tvxtest::waitUntil(
                [&] {
                    pointer.moveTo(menuX, window.y() + kTitleBarHeight / 2);
                    pointer.click();
                    pointer.moveTo(menuX, window.y() + kMenuTop + row * kMenuRowStep + kMenuRowHeight / 2);
                    pointer.click();
                    return takesEffect(done, 10000);
                },
                60000);
        };
        const auto ticked = [&](const char *value) {
            return [&menuSettings, value] {
                return tvxtest::iniTextValue(menuSettings,
                                             QStringLiteral("AppSettingsMenu/defaultPlayerEnabled")) ==
                       QLatin1String(value);
            };
        };
        QVERIFY2(chooseSetting(0, ticked("true")), qPrintable(program.logTail()));
        QVERIFY2(chooseSetting(0, ticked("false")), qPrintable(program.logTail()));
        QVERIFY2(chooseSetting(
                     1, [&] { return !desktop.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty(); }),
                 qPrintable(program.logTail()));

        // The user closes the window.
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         pointer.moveTo(window.x() + window.width() - kTitleButtonWidth / 2,
                                        window.y() + kTitleBarHeight / 2);
                         pointer.click();
                         return takesEffect([&] { return !program.running(); }, 10000);
                     },
                     60000),
                 qPrintable(program.logTail()));
        QCOMPARE(program.exitCode(), 0);
        // Kept beside the calls' log for whoever reads a failure.
        tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("program.log")), program.log().toUtf8());

        QMap<qint64, QString> programs;
        QList<Call> calls = readCalls(log, &programs);
        const QString programFolder = QFileInfo(tvxtest::appExecutable()).canonicalPath();
        QVERIFY(nameFrames(calls, programFolder));
        QString allowError;
        const QList<AllowedPlace> allowed =
            readAllowList(QStringLiteral(TVX_GUI_THREAD_ALLOW_LIST), &allowError);
        QVERIFY2(allowError.isEmpty(), qPrintable(allowError));
        const Judgement judgement = judge(calls, allowed, Inspection(programFolder), programs);
        if (judgement.places > 0)
            qWarning().noquote() << "calls a file system can hold, on the GUI thread once the window was up"
                                    " (\"window\"), or after it went at the quit (\"after\"):"
                                 << judgement.report;
        QVERIFY2(judgement.places == 0,
                 qPrintable(QStringLiteral("%1 places make calls a file system can hold on the GUI thread "
                                           "(listed above); the first: %2")
                                .arg(judgement.places)
                                .arg(judgement.report.left(400))));
    }
};

QTEST_GUILESS_MAIN(GuiThreadFilesTest)
#include "tst_guithreadfiles.moc"
