// System actions: identity, customer-service address, clipboard, shutdown, the shortcut ladder,
// and the writes to the user's files, which leave the GUI thread free while the home stalls.
#include "HeldDisk.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "i18n/I18n.h"
#include "platform/ShellLink.h"
#include "system/SystemActions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

using Pairs = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Pairs)
using Write = SystemActions::DesktopWrite;
// Registering DesktopWrite with the meta-type system lets it serve as a test-data column and lets
// QFETCH and QList<Write> carry it through QVariant.
Q_DECLARE_METATYPE(SystemActions::DesktopWrite)

namespace {

// Looks up the translated text for a Latin-1 key, so expected statuses follow whatever language
// i18n currently gives instead of fixed strings.
QString text(const char *key)
{
    return i18n::t(QString::fromLatin1(key));
}

// A real Desktop Entry link that can be failed at any step and records the ladder it walked.
class LadderLink : public platform::DesktopEntryLink
{
public:
    // The log is shared with the test so it outlives the link that SystemActions owns and drops.
    // init is what initializeComponents reports. failAt names the one step to fail ("create",
    // "query" or "save"); an empty string fails none.
    LadderLink(std::shared_ptr<QStringList> log, InitResult init, QString failAt)
        : m_log(std::move(log)), m_init(init), m_failAt(std::move(failAt))
    {
    }
    // Records the step and returns the configured result without calling the base, so Failed and
    // ChangedMode can be tried without touching real components.
    InitResult initializeComponents() override
    {
        *m_log << QStringLiteral("init");
        return m_init;
    }
    bool createLinkObject() override { return step(QStringLiteral("create")); }
    // The description is logged and then passed on, so the entry the base writes still carries it.
    void setDescription(const QString &t) override
    {
        *m_log << QStringLiteral("description:") + t;
        DesktopEntryLink::setDescription(t);
    }
    bool querySaveComponent() override { return step(QStringLiteral("query")); }
    // The && short-circuits: when failAt is "save" the base is never called, so no shortcut file
    // appears, and shortcutLadder checks for exactly that.
    bool save(const QString &path, bool remember) override
    {
        *m_log << QStringLiteral("save:") + QFileInfo(path).fileName() +
                      (remember ? QStringLiteral(":remember") : QString());
        return m_failAt != QLatin1String("save") && DesktopEntryLink::save(path, remember);
    }
    // The three release steps only record themselves, so the ladder shows whether and in which
    // order the action calls them on each path.
    void releaseSaveComponent() override { *m_log << QStringLiteral("releaseSave"); }
    void releaseLinkObject() override { *m_log << QStringLiteral("releaseLink"); }
    void uninitializeComponents() override { *m_log << QStringLiteral("uninit"); }

private:
    // Records the step name and fails only when it equals failAt.
    bool step(const QString &name)
    {
        *m_log << name;
        return m_failAt != name;
    }
    std::shared_ptr<QStringList> m_log;
    InitResult m_init;
    QString m_failAt;
};

struct CustomerServiceRun
{
    // The status string openCustomerService returned.
    QString status;
    // Read back after the call, so it holds whatever address the action settled on for this
    // config.
    QString serviceUrl;
    QList<QUrl> opened;     // what went to the browser
    QByteArray descriptors; // what the browser's opener held, as its listing of them
};

// Opens the customer-service page with a config file holding configText, the desktop's opener
// replaced by a recorder on PATH, and a socket of the program's open without close-on-exec; the
// config is unset again afterwards.
CustomerServiceRun openCustomerService(const QString &configName, const QByteArray &configText,
                                       const QString &uid)
{
    // The config is written to scratch and TVX_CONFIG points the action at it.
    const QString config = tvxtest::writeFile(tvxtest::scratchPath(configName), configText);
    qputenv("TVX_CONFIG", config.toUtf8());
    // section(…, 0, -2) drops the last segment, turning ".../opener/x" into ".../opener", the
    // folder that will hold the fake opener.
    const QString bin = tvxtest::scratchPath(QStringLiteral("opener/x")).section(QLatin1Char('/'), 0, -2);
    const QString out = bin + QStringLiteral("/opened");
    // Any file left by an earlier row is removed, so the wait below can only be satisfied by this
    // run.
    QFile::remove(out);
    // The fake xdg-open writes its descriptor listing first, then the URL through a temporary file
    // and mv. When the output file exists, both files are therefore complete and never
    // half-written.
    tvxtest::writeScript(bin + QStringLiteral("/xdg-open"),
                         QStringLiteral("ls /proc/self/fd | tr '\\n' ' ' > '%1.fds'\n"
                                        "printf '%s' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'")
                             .arg(out));
    const QByteArray savedPath = qgetenv("PATH");
    // Prepending the scratch folder makes this xdg-open the one found first on PATH.
    qputenv("PATH", bin.toLocal8Bit() + ':' + savedPath);
    int sockets[2];
    // socketpair is called without SOCK_CLOEXEC, so both ends stay inheritable; if the action let
    // the program's descriptors reach the opener, they would show in its listing. made guards the
    // close below.
    const bool made = ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0;
    SystemActions actions;
    CustomerServiceRun run;
    run.status = actions.openCustomerService(uid);
    if (made) {
        ::close(sockets[0]);
        ::close(sockets[1]);
    }
    // PATH is restored straight after the call, before any waiting, so later tests see the
    // original search path even when the wait times out.
    qputenv("PATH", savedPath);
    run.serviceUrl = actions.serviceUrl();
    qunsetenv("TVX_CONFIG");
    // The opener's output is awaited, for up to 30000 ms, only when the status says the page was
    // opened; otherwise opened stays empty, which the bad-host test relies on.
    if (run.status == text("system.status.customer_service_opened") &&
        tvxtest::waitUntil([&] { return QFileInfo::exists(out); }, 30000)) {
        QFile opened(out);
        QFile descriptors(out + QStringLiteral(".fds"));
        if (opened.open(QIODevice::ReadOnly) && descriptors.open(QIODevice::ReadOnly)) {
            // StrictMode makes a wrongly encoded address come back as an invalid URL rather than a
            // repaired one.
            run.opened << QUrl::fromEncoded(opened.readAll(), QUrl::StrictMode);
            run.descriptors = descriptors.readAll();
        }
    }
    return run;
}

// The files the desktop writes touch, by name, and their bytes (empty: missing).
QMap<QString, QByteArray> desktopFiles()
{
    // The labels key a QMap, so comparing two results compares all five files, in sorted key
    // order.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QMap<QString, QString> paths{
        {QStringLiteral("mimeapps.list"),
         qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list")},
        {QStringLiteral("desktop entry"), data + QStringLiteral("/applications/tavrixo.desktop")},
        {QStringLiteral("icon"), data + QStringLiteral("/icons/hicolor/256x256/apps/tavrixo.png")},
        {QStringLiteral("shortcut"), QDir::homePath() + QStringLiteral("/Desktop/Tavrixo.desktop")},
        {QStringLiteral("registry"), SystemActions::defaultRegistryFilePath()},
    };
    QMap<QString, QByteArray> out;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        QFile file(it.value());
        // A file that cannot be opened counts as empty bytes, so a missing file and an empty one
        // compare equal.
        out.insert(it.key(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return out;
}

// Deletes the same five paths desktopFiles reads; the two lists must stay in step, or a baseline
// would leak into the next run.
void removeDesktopFiles()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
    QFile::remove(data + QStringLiteral("/applications/tavrixo.desktop"));
    QFile::remove(data + QStringLiteral("/icons/hicolor/256x256/apps/tavrixo.png"));
    QFile::remove(QDir::homePath() + QStringLiteral("/Desktop/Tavrixo.desktop"));
    QFile::remove(SystemActions::defaultRegistryFilePath());
}

} // namespace

class SystemActionsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
        qunsetenv("TVX_CONFIG");
    }

    void identityAndScope()
    {
        SystemActions actions;
        QCOMPARE(actions.property("applicationName").toString(), QStringLiteral("Tavrixo"));
        QCOMPARE(actions.property("companyName").toString(), QStringLiteral("Kestrane"));
        QCOMPARE(actions.property("applicationVersion").toString(), QStringLiteral("1.0.0.0"));
        // With no scope argument the identifier is the bare name.
        QCOMPARE(scopedIdentifier(QStringLiteral("Tavrixo")), QStringLiteral("Tavrixo"));
    }

    // The rows pin the rule: trimmed and lower-cased, with "main" or empty giving the bare name.
    // Otherwise "_" joins the scope, and each character that is not a letter or digit becomes its
    // own "_". For example, "--" gives "Tavrixo" + "_" + "__", and letters beyond ASCII such as Ä
    // stay but become ä.
    void scopedIdentifiers_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("expected");
        QTest::newRow("main") << "main"
                              << "Tavrixo";
        QTest::newRow("main, padded and upper case") << "  MAIN "
                                                     << "Tavrixo";
        QTest::newRow("empty") << ""
                               << "Tavrixo";
        QTest::newRow("ASCII punctuation") << " Beta-1.x "
                                           << "Tavrixo_beta_1_x";
        QTest::newRow("letters beyond ASCII stay") << "渠道Ä"
                                                   << "Tavrixo_渠道ä";
        QTest::newRow("symbols beyond ASCII") << "a•b"
                                              << "Tavrixo_a_b";
        QTest::newRow("only punctuation") << "--"
                                          << "Tavrixo___";
    }
    void scopedIdentifiers()
    {
        QFETCH(QString, scope);
        QFETCH(QString, expected);
        QCOMPARE(scopedIdentifier(QStringLiteral("Tavrixo"), scope), expected);
    }

    // The id is trimmed, and a blank one adds no "u" item. The last row's delimiters must come
    // back whole after decoding, which holds only if the action percent-encodes them.
    void customerServiceAddress_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("expectedUid"); // empty: no "u" item
        QTest::newRow("no id") << QString() << QString();
        QTest::newRow("blank id") << QStringLiteral("   ") << QString();
        QTest::newRow("padded id") << QStringLiteral("  u-1234  ") << QStringLiteral("u-1234");
        QTest::newRow("id with query delimiters")
            << QStringLiteral("a&b=c #d+e%f") << QStringLiteral("a&b=c #d+e%f");
    }
    void customerServiceAddress()
    {
        QFETCH(QString, uid);
        QFETCH(QString, expectedUid);
        // The config supplies host, qtype and gid; the test asserts the remaining items as fixed
        // values.
        const CustomerServiceRun run =
            openCustomerService(QStringLiteral("cs.ini"),
                                "[customer_service]\nhost=cs.loopback.test\nqtype=4321\ngid=8765\n", uid);

        QCOMPARE(run.status, text("system.status.customer_service_opened"));
        QCOMPARE(run.opened.size(), 1);
        // Its standard three and the listing's own descriptor: nothing else of the program's.
        QCOMPARE(run.descriptors, QByteArray("0 1 2 3 "));
        const QUrl opened = run.opened.first();
        QCOMPARE(opened.scheme(), QStringLiteral("https"));
        QCOMPARE(opened.host(), QStringLiteral("cs.loopback.test"));
        QCOMPARE(opened.path(), QStringLiteral("/client"));
        // queryItems keeps order, so this checks order as well as content: the fixed items first,
        // then "u" appended last when present.
        Pairs expected{{"k", "5c1e9a07d3b84f62a9e0c7b15d4f38e2"},
                       {"wp", "1"},
                       {"qtype", "4321"},
                       {"gid", "8765"},
                       {"robotShuntSwitch", "1"}};
        // serviceUrl is expected to equal the opened address with its "u" item removed.
        QUrl withoutUid = opened;
        if (!expectedUid.isEmpty()) {
            expected << qMakePair(QStringLiteral("u"), expectedUid);
            QUrlQuery q(withoutUid);
            q.removeAllQueryItems(QStringLiteral("u"));
            withoutUid.setQuery(q);
        }
        QCOMPARE(QUrlQuery(opened).queryItems(QUrl::FullyDecoded), expected);
        QCOMPARE(withoutUid.toString(), run.serviceUrl);
    }

    // A host holding a space and a slash is refused: the status reports an invalid address, and
    // since no wait happens, opened stays empty.
    void customerServiceWithBadHostOpensNothing()
    {
        const CustomerServiceRun run = openCustomerService(
            QStringLiteral("bad.ini"), "[customer_service]\nhost=\"bad host/\"\n", QStringLiteral("u"));
        QCOMPARE(run.status, text("system.error.customer_service_url_invalid"));
        QVERIFY(run.opened.isEmpty());
    }

    // An empty string is also accepted, and it clears the clipboard text.
    void clipboard()
    {
        SystemActions actions;
        QVERIFY(actions.copyTextToClipboard(QStringLiteral("账号 42")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("账号 42"));
        QVERIFY(actions.copyTextToClipboard(QString()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // The recorder writes each argument followed by "|", again through a temporary file and mv, so
    // the wait sees only a finished file.
    void shutdownStartsTheLauncherDetached()
    {
        const QString out = tvxtest::scratchPath(QStringLiteral("shutdown.txt"));
        const QString recorder = tvxtest::writeScript(
            tvxtest::scratchPath(QStringLiteral("shutdown-recorder")),
            QStringLiteral("printf '%s|' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'").arg(out));
        SystemActions actions;
        // Inside the test runner the system command is replaced by nothing at all.
        QCOMPARE(actions.shutdownComputer(), text("system.error.shutdown_start_failed"));
        // With the launcher replaced, "/s|/t|0|" shows the three arguments reach the program
        // unchanged and in order.
        actions.setShutdownLauncher(platform::ShutdownLauncher(
            recorder, {QStringLiteral("/s"), QStringLiteral("/t"), QStringLiteral("0")}));
        QCOMPARE(actions.shutdownComputer(), text("system.status.shutting_down"));
        QVERIFY(tvxtest::waitUntil([&] { return QFileInfo::exists(out); }));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("/s|/t|0|"));
    }

    // InitResult goes into the column as an int and is cast back in shortcutLadder.
    void shortcutLadder_data()
    {
        using Init = platform::ShellLink::InitResult;
        QTest::addColumn<int>("init");
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<QStringList>("ladder");
        const QString desc = QStringLiteral("description:Tavrixo 桌面快捷方式");
        // The full ladder up to releaseLink. "uninit" is appended only after Initialized: Failed
        // stops at "init", and ChangedMode never uninitialises. A failed create skips releaseLink,
        // a failed query skips releaseSave, and a failed save still releases both.
        const QStringList full{"init",        "create",     desc, "query", "save:Tavrixo.desktop:remember",
                               "releaseSave", "releaseLink"};
        QTest::newRow("success") << int(Init::Initialized) << QString()
                                 << "system.status.desktop_shortcut_created"
                                 << (full + QStringList{"uninit"});
        QTest::newRow("components fail")
            << int(Init::Failed) << QString() << "system.error.com_init_failed_create_shortcut_failed"
            << QStringList{"init"};
        QTest::newRow("changed mode still creates, never uninitialises")
            << int(Init::ChangedMode) << QString() << "system.status.desktop_shortcut_created" << full;
        QTest::newRow("link object fails")
            << int(Init::Initialized) << "create"
            << "system.error.shortcut_component_create_failed" << QStringList{"init", "create", "uninit"};
        QTest::newRow("save component fails")
            << int(Init::Initialized) << "query"
            << "system.error.shortcut_save_component_create_failed"
            << QStringList{"init", "create", desc, "query", "releaseLink", "uninit"};
        QTest::newRow("save fails") << int(Init::Initialized) << "save"
                                    << "system.error.create_desktop_shortcut_failed"
                                    << (full + QStringList{"uninit"});
        QTest::newRow("changed mode, save fails") << int(Init::ChangedMode) << "save"
                                                  << "system.error.create_desktop_shortcut_failed" << full;
    }
    void shortcutLadder()
    {
        QFETCH(int, init);
        QFETCH(QString, failAt);
        QFETCH(QString, expectedKey);
        QFETCH(QStringList, ladder);
        // The shortcut is removed first so the existence check reflects this row alone.
        const QString shortcut = QDir::homePath() + QStringLiteral("/Desktop/Tavrixo.desktop");
        QFile::remove(shortcut);
        auto log = std::make_shared<QStringList>();
        SystemActions actions;
        // The factory captures log, init and failAt by reference; all three outlive actions in
        // this scope.
        actions.setShellLinkFactory([&] {
            return std::unique_ptr<platform::ShellLink>(
                new LadderLink(log, platform::ShellLink::InitResult(init), failAt));
        });
        // writeNow performs the write on this thread and returns its status directly.
        QCOMPARE(actions.writeNow(Write::CreateDesktopShortcut), i18n::t(expectedKey));
        QCOMPARE(*log, ladder);
        // The file exists exactly when the status says created; a failure at any step leaves none.
        QCOMPARE(QFileInfo::exists(shortcut),
                 expectedKey == QLatin1String("system.status.desktop_shortcut_created"));
    }

    void shortcutOnTheRealDesktop()
    {
        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
        SystemActions actions;
        QCOMPARE(actions.writeNow(Write::CreateDesktopShortcut),
                 text("system.status.desktop_shortcut_created"));
        // A second create also succeeds, and the entry list below shows it replaced the shortcut
        // rather than adding another file.
        QCOMPARE(actions.writeNow(Write::CreateDesktopShortcut),
                 text("system.status.desktop_shortcut_created"));
        QCOMPARE(QDir(desktop).entryList(QDir::Files), QStringList{QStringLiteral("Tavrixo.desktop")});
        QFile f(desktop + QStringLiteral("/Tavrixo.desktop"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(f.readAll());
        // Exec names this test binary with %f, and Path its folder.
        QVERIFY(
            entry.contains(QStringLiteral("\nExec=%1 %f\n").arg(QCoreApplication::applicationFilePath())));
        QVERIFY(entry.contains(QStringLiteral("\nPath=%1\n").arg(QCoreApplication::applicationDirPath())));
        // The icon is named in the icon theme, and the theme in the user's data folder has it.
        QVERIFY2(entry.contains(QStringLiteral("\nIcon=tavrixo\n")), qPrintable(entry));
        const QImage icon(qEnvironmentVariable("XDG_DATA_HOME") +
                          QStringLiteral("/icons/hicolor/256x256/apps/tavrixo.png"));
        QCOMPARE(icon.size(), QSize(256, 256));
        // The shortcut must carry the executable bit.
        QVERIFY(QFileInfo(f).isExecutable());
        f.close();

        // With Desktop removed, the create reports the folder missing. mkpath runs before
        // QCOMPARE, so a failed compare, which returns early, still leaves the folder for later
        // tests.
        QVERIFY(QDir(desktop).removeRecursively());
        const QString status = actions.writeNow(Write::CreateDesktopShortcut);
        QDir().mkpath(desktop);
        QCOMPARE(status, text("system.error.desktop_dir_not_found"));
    }

    // Each action that writes the user's files, as the settings menu asks for it, while the
    // home's syncs and renames do not answer: the GUI thread keeps turning, the status text comes
    // once the disk answers, and the files are those the same write leaves when made at once.
    void desktopWritesLeaveTheGuiThreadFree_data()
    {
        QTest::addColumn<QList<Write>>("before");
        QTest::addColumn<QByteArray>("invokable");
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("status");
        // Untick needs a set first, supplied by the before column.
        QTest::newRow("tick the default player")
            << QList<Write>{} << QByteArray("setAsDefaultPlayer") << Write::SetDefaultPlayer
            << text("system.status.default_player_set");
        QTest::newRow("untick the default player")
            << QList<Write>{Write::SetDefaultPlayer} << QByteArray("clearDefaultPlayer")
            << Write::ClearDefaultPlayer << text("system.status.default_player_unset");
        QTest::newRow("desktop shortcut")
            << QList<Write>{} << QByteArray("createDesktopShortcut") << Write::CreateDesktopShortcut
            << text("system.status.desktop_shortcut_created");
    }
    void desktopWritesLeaveTheGuiThreadFree()
    {
        QFETCH(QList<Write>, before);
        QFETCH(QByteArray, invokable);
        QFETCH(Write, write);
        QFETCH(QString, status);
        // HeldDisk::configured reports whether main's configure took effect; without it the stall
        // cannot be staged.
        QVERIFY2(tvxtest::HeldDisk::configured(), "the test runs in the runner's scratch folder");

        // What the write leaves when the disk answers, made on this thread.
        removeDesktopFiles();
        QMap<QString, QByteArray> expected;
        {
            SystemActions actions;
            for (Write w : before)
                actions.writeNow(w);
            QCOMPARE(actions.writeNow(write), status);
            expected = desktopFiles();
        }
        // Clearing again gives the held run the same starting files as the baseline.
        removeDesktopFiles();

        SystemActions actions;
        for (Write w : before)
            actions.writeNow(w);
        QSignalSpy finished(&actions, SIGNAL(desktopWriteFinished(QString)));
        QVERIFY(finished.isValid());
        tvxtest::GuiGapMeter gaps;
        {
            tvxtest::HeldDisk disk(10000);
            QVERIFY(disk.stuck());
            QString returned;
            // Called directly on this thread. The invokable must return at once with an empty
            // string and hand its status to desktopWriteFinished instead.
            QVERIFY(QMetaObject::invokeMethod(&actions, invokable.constData(), Qt::DirectConnection,
                                              Q_RETURN_ARG(QString, returned)));
            // The write waits at the disk while the GUI thread serves its timer.
            const QString failure =
                tvxtest::guiTurnsWhileTheDiskHolds(disk, gaps, QString::fromLatin1(invokable));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QVERIFY(returned.isEmpty());
            // No signal may arrive while the disk is held.
            QCOMPARE(finished.count(), 0);
        }
        // Leaving the block ends the hold; exactly one finished signal must follow, carrying the
        // same status as writeNow.
        QVERIFY(tvxtest::waitUntil([&] { return finished.count() > 0; }, 30000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), status);
        // The files must match the baseline byte for byte, so the deferred write and the immediate
        // one leave the same result.
        QCOMPARE(desktopFiles(), expected);
    }

    // Ticks and unticks while the first registration waits on the disk: the writes run one after
    // the other, and the last wish asked for is the last one written.
    void desktopWritesOneAtATimeTheLastWishLast()
    {
        QVERIFY2(tvxtest::HeldDisk::configured(), "the test runs in the runner's scratch folder");
        removeDesktopFiles();
        SystemActions actions;
        QSignalSpy finished(&actions, SIGNAL(desktopWriteFinished(QString)));
        {
            tvxtest::HeldDisk disk(10000);
            // The first set is started, and the test waits until the held disk records a call, so
            // that write is surely at the disk before the others are asked for.
            QVERIFY(QMetaObject::invokeMethod(&actions, "setAsDefaultPlayer", Qt::DirectConnection));
            QVERIFY(tvxtest::waitUntil([&] { return !disk.heldCalls().isEmpty(); }, 30000));
            // Four more requests are queued behind it: clear, two shortcuts, then set again.
            QVERIFY(QMetaObject::invokeMethod(&actions, "clearDefaultPlayer", Qt::DirectConnection));
            QVERIFY(QMetaObject::invokeMethod(&actions, "createDesktopShortcut", Qt::DirectConnection));
            QVERIFY(QMetaObject::invokeMethod(&actions, "createDesktopShortcut", Qt::DirectConnection));
            QVERIFY(QMetaObject::invokeMethod(&actions, "setAsDefaultPlayer", Qt::DirectConnection));
            QVERIFY(disk.stuck());
            // One write at the disk: the others wait for it, not beside it.
            QCOMPARE(disk.heldCalls().size(), 1);
        }
        QVERIFY(tvxtest::waitUntil([&] { return finished.count() >= 3; }, 30000));
        QStringList statuses;
        for (const QList<QVariant> &args : qAsConst(finished))
            statuses << args.at(0).toString();
        // Five requests give exactly three statuses: the first set, one shortcut, then the final
        // set. The clear never reports a status of its own.
        QCOMPARE(statuses, (QStringList{text("system.status.default_player_set"),
                                        text("system.status.desktop_shortcut_created"),
                                        text("system.status.default_player_set")}));
        const QMap<QString, QByteArray> files = desktopFiles();
        // mimeapps.list naming tavrixo.desktop shows the final wish, set, is what was written.
        QVERIFY(files.value(QStringLiteral("mimeapps.list")).contains("tavrixo.desktop"));
        QVERIFY(!files.value(QStringLiteral("desktop entry")).isEmpty());
        QVERIFY(!files.value(QStringLiteral("shortcut")).isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: the held disk's calls read these.
    tvxtest::HeldDisk::configure();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    SystemActionsTest test;
    // Records this file's folder as the source path QTest uses to locate test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_systemactions.moc"
