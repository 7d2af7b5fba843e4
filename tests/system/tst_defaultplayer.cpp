// Default-player registration and rollback on the registry stand-in, with failures at every step.
#include "TestSupport.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"
#include "platform/ChangeNotifier.h"
#include "platform/RegistryStore.h"
#include "system/SystemActions.h"
#include "system/WindowsAssoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <functional>
#include <memory>

using platform::RegistryStore;
using Op = RegistryStore::Operation;

namespace {

// Root of the per-user classes. Each extension's key is this plus a backslash and the extension:
// ".mp4" gives HKEY_CURRENT_USER\Software\Classes\.mp4. Its unnamed value is the class default the
// tests read.
const QString kClasses = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes");
// Group where the registration records, per extension, the UserChoice ProgId it found. With the
// seed, ".avi" is expected to hold the seeded ProgId and ".mp4", which had no user choice, the
// "__EMPTY__" marker.
const QString kUserChoiceGroup =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrane\\Tavrixo\\DefaultPlayerPreviousProgIds_Tavrixo");
// Group of class-default backups, keyed by extension. The tests expect a trimmed copy of the old
// default ("  Other.mkv  " becomes "Other.mkv"), the "__EMPTY__" marker where there was none, and
// no entry where the default already named the program.
const QString kClassGroup = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Kestrane\\Tavrixo\\DefaultPlayerPreviousClassProgIds_Tavrixo");

// Every message that passed through Qt logging since the last init(). The test slots search it for
// the diagnostic lines SystemActions prints.
QStringList g_log;
// The handler that was active before captureLog. Keeping it lets messages still reach the usual
// output.
QtMessageHandler g_previousHandler = nullptr;

// Installed by initTestCase. It records the message first and then forwards it unchanged, so
// captured and printed output stay the same.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Scans from the oldest message and returns the first line holding needle. With no match it
// returns a null QString, which tests compare to QString() to prove nothing was logged.
QString logLineContaining(const QString &needle)
{
    // qAsConst keeps the range loop from detaching the shared global list.
    for (const QString &line : qAsConst(g_log))
        if (line.contains(needle))
            return line;
    return QString();
}

// Turns the media module's association list into the dotted, lower-case form the registry keys
// use: "MKV" becomes ".mkv". Every loop over registered extensions goes through this.
QStringList extensions()
{
    QStringList out;
    for (const QString &e : media::defaultAssociationExtensions())
        out << QLatin1Char('.') + e.toLower();
    return out;
}

// An empty name reads the key's unnamed value. The result starts as an empty string, so a missing
// value and an empty one look alike here. Callers that must tell them apart pass found.
QString value(RegistryStore &store, const QString &key, const QString &name = QString(),
              bool *found = nullptr)
{
    QString v;
    // The store fills v and found. This helper returns whatever is in v afterwards.
    store.read(key, name, &v, found);
    return v;
}

// The class default of one extension: the unnamed value of its key under kClasses.
QString classDefault(RegistryStore &store, const QString &ext)
{
    return value(store, kClasses + QLatin1Char('\\') + ext);
}

// Tests only for presence, whatever the content. found starts false, so it stays false unless the
// store reports the value.
bool hasValue(RegistryStore &store, const QString &key, const QString &name)
{
    bool found = false;
    value(store, key, name, &found);
    return found;
}

// The state another program left behind before the first registration.
void seedPreviousAssociations(RegistryStore &store)
{
    // .mp4 belongs to another program; its default must end up in the class backup unchanged.
    store.write(kClasses + QStringLiteral("\\.mp4"), QString(), QStringLiteral("VLC.mp4"));
    // The padding checks that the backup is trimmed while a rollback that fails to apply leaves
    // the padded original alone.
    store.write(kClasses + QStringLiteral("\\.mkv"), QString(), QStringLiteral("  Other.mkv  "));
    // .avi has only a user choice and no class default. This yields the "__EMPTY__" class backup
    // and a real user-choice backup.
    store.write(windows_assoc::userChoiceKey(QStringLiteral(".avi")), QStringLiteral("ProgId"),
                QStringLiteral("Chooser.avi"));
    // .mov already names the program, so registering must not write a class backup for it.
    store.write(kClasses + QStringLiteral("\\.mov"), QString(), QStringLiteral("Tavrixo.mov"));
    // The seed is flushed so a second store on the same file, or a child process, sees it.
    QVERIFY(store.flush());
}

// A user's desktop in the scratch home: the user's "mimeapps.list" and applications folder,
// and system folders of the test's own in place of the machine's, for `xdg-mime`.
struct DesktopFixture
{
    // The user's own mimeapps.list. The registration edits it, and the tests compare its bytes
    // with the seed.
    const QString listPath = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list");
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/");
    // Where the registration writes its desktop entry. The rollback must remove it.
    const QString entryPath = apps + QStringLiteral("tavrixo.desktop");
    // Scratch folders passed as XDG_DATA_DIRS and XDG_CONFIG_DIRS. Entries and lists the machine
    // itself has installed then cannot change the answers the tests expect.
    const QString dataDirs = tvxtest::scratchPath(QStringLiteral("system-data"));
    const QString configDirs = tvxtest::scratchPath(QStringLiteral("system-config"));

    // A minimal entry that runs /bin/true. With the default empty MimeType it claims no type, so
    // it becomes a default only where a list names it.
    static QByteArray entry(const QByteArray &mimeTypes = QByteArray())
    {
        return "[Desktop Entry]\nType=Application\nName=Player\nExec=/bin/true %f\nMimeType=" + mimeTypes +
               "\n";
    }

    // Starts each test with no user list, no program entry and empty system folders. Earlier tests
    // therefore cannot leak a default into this one.
    DesktopFixture()
    {
        QFile::remove(listPath);
        QFile::remove(entryPath);
        QDir(dataDirs).removeRecursively();
        QDir(configDirs).removeRecursively();
        QDir().mkpath(dataDirs + QStringLiteral("/applications"));
        QDir().mkpath(configDirs);
        // Installs the entries the seeds name, so the lists refer to entries that exist in the
        // user's applications folder.
        for (const char *name : {"other", "editor", "userplayer"})
            tvxtest::writeFile(apps + QLatin1String(name) + QStringLiteral(".desktop"), entry());
    }
    // Removes only the list. The entry and the system folders are cleared by the next fixture's
    // constructor.
    ~DesktopFixture() { QFile::remove(listPath); }

    // Returns the list's bytes, or an empty array when the file is absent or unreadable.
    QByteArray list() const
    {
        QFile file(listPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs xdg-mime with the fixture's system folders and a 60-second limit. XDG_CURRENT_DESKTOP
    // is removed so the answer does not depend on the desktop the test happens to run under.
    tvxtest::ProcessResult xdgMime(const QStringList &args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs);
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), configDirs);
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        return tvxtest::runProcess(QStringLiteral("xdg-mime"), args, 60000, env);
    }

    // xdg-mime's answer with its trailing newline trimmed. A failed query gives whatever the
    // process wrote, usually an empty string.
    QString queryDefault(const QString &mimeType) const
    {
        return QString::fromUtf8(xdgMime({QStringLiteral("query"), QStringLiteral("default"), mimeType}).out)
            .trimmed();
    }
};

// The registration in a process of its own with the sync shim preloaded, in a fresh home: its
// syncs go to log (when given), and killAt > 0 ends it at that sync.
tvxtest::ProcessResult registerInChild(const QString &registryPath, const QString &home, const QString &log,
                                       int killAt = 0)
{
    // The child is this same test binary. The variable holding the registry path makes main run
    // syncChildMain instead of the test suite.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TVX_DEFAULTPLAYER_SYNC_CHILD"), registryPath);
    // A fresh home and XDG folders inside the scratch dir. The child's desktop files then stay
    // apart from the parent's and from earlier runs.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    // TVX_SYNC_SHIM is a path given to the build. Preloading it is what makes the child's syncs
    // countable and killable.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_SYNC_SHIM));
    if (!log.isEmpty())
        env.insert(QStringLiteral("TVX_SYNC_LOG"), log);
    // The shim counts every sync in the child, including the probe's. Callers therefore pass the
    // probe's count plus the sync they mean.
    if (killAt > 0)
        env.insert(QStringLiteral("TVX_SYNC_KILL_AT"), QString::number(killAt));
    // Runs with a 60-second limit. The result carries the exit code, stdout and whether the child
    // crashed.
    return tvxtest::runProcess(QCoreApplication::applicationFilePath(), {}, 60000, env);
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shim's log of a child: the folders of the files synced before the marker line and after it.
struct SyncLog
{
    // Folders of the files synced before the marker: what one flush of a store costs in that
    // folder.
    QStringList probe;
    // Folders of the files synced during the registration, one entry per sync call, duplicates
    // kept so they can be counted.
    QStringList registration;

    // Reads the whole log at once. A missing log splits into one empty line, which is skipped, so
    // both lists stay empty.
    explicit SyncLog(const QString &path)
    {
        bool afterMarker = false;
        for (const QByteArray &line : fileBytes(path).split('\n')) {
            // The marker syncChildMain appends after the probe. Everything logged after it belongs
            // to the registration.
            if (line.startsWith("-- registration")) {
                afterMarker = true;
                continue;
            }
            if (line.isEmpty())
                continue;
            // The shim writes "name path". Everything after the first blank is the path, and
            // QFileInfo::path keeps only its folder: "fsync /s/data/registry.ini" gives "/s/data".
            // With no blank, indexOf gives -1 and the whole line is used.
            const QString file = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
            (afterMarker ? registration : probe) << QFileInfo(file).path();
        }
    }
};
} // namespace

// Each slot drives SystemActions against a file-backed RegistryStore. Some slots also use the
// desktop's MIME files or a child copy of this binary.
class DefaultPlayerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RegistryStore> m_store;
    // Counts the stores made so far. Each freshStore gets its own file: registry/1.ini,
    // registry/2.ini and so on.
    int m_row = 0;

    // Replacing m_store destroys the previous store. A reference from an earlier call must not be
    // used after the next call.
    RegistryStore &freshStore()
    {
        m_store = std::make_unique<RegistryStore>(
            tvxtest::scratchPath(QStringLiteral("registry/%1.ini").arg(++m_row)));
        return *m_store;
    }

private slots:
    // The message handler is installed after the process setup, and it chains to whatever handler
    // was active before it.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        g_previousHandler = qInstallMessageHandler(captureLog);
    }
    // Clears the captured messages before every test function and every data row, so a search
    // finds only lines from the current case.
    void init() { g_log.clear(); }

    void registrationWritesTheLayoutAndBackups()
    {
        RegistryStore &store = freshStore();
        seedPreviousAssociations(store);
        SystemActions actions;
        actions.setRegistryStore(&store);
        // The count is taken just before the call. A successful registration must announce the
        // association change exactly once.
        const int notified = platform::associationChangeNotificationCount();
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        QCOMPARE(platform::associationChangeNotificationCount(), notified + 1);

        // A second store opened on the same file shows what was flushed rather than what the first
        // store holds in memory.
        RegistryStore reread(store.filePath()); // everything reached the file
        const QString exe = QCoreApplication::applicationFilePath();
        // The open command quotes the executable and a "%1" placeholder: for /x/tst it is "/x/tst"
        // "%1".
        const QString command = QStringLiteral("\"%1\" \"%2\"").arg(exe, QStringLiteral("%1"));
        // The Applications key is named after the executable's file name, not its full path.
        const QString app = kClasses + QStringLiteral("\\Applications\\") + QFileInfo(exe).fileName();
        QCOMPARE(value(reread, app + QStringLiteral("\\FriendlyAppName")), QStringLiteral("Tavrixo"));
        QCOMPARE(value(reread, app + QStringLiteral("\\shell\\open\\command")), command);
        const QString caps = QStringLiteral("HKEY_CURRENT_USER\\Software\\Tavrixo\\Capabilities");
        QCOMPARE(value(reread, caps, QStringLiteral("ApplicationName")), QStringLiteral("Tavrixo"));
        QCOMPARE(value(reread, caps, QStringLiteral("ApplicationDescription")),
                 QStringLiteral("Tavrixo 媒体播放器"));
        QCOMPARE(value(reread, QStringLiteral("HKEY_CURRENT_USER\\Software\\RegisteredApplications"),
                       QStringLiteral("Tavrixo")),
                 QStringLiteral("Software\\Tavrixo\\Capabilities"));
        // The ProgId is the program name followed by the extension, so ".mkv" gets its own ProgId
        // ending in ".mkv". Each extension must carry the full set of keys checked below.
        for (const QString &ext : extensions()) {
            const QString progId = QStringLiteral("Tavrixo") + ext;
            QVERIFY(hasValue(reread, app + QStringLiteral("\\SupportedTypes"), ext));
            QCOMPARE(value(reread, caps + QStringLiteral("\\FileAssociations"), ext), progId);
            QCOMPARE(classDefault(reread, ext), progId);
            // The extension key also holds a value named after the ProgId whose content is that
            // ProgId.
            QCOMPARE(value(reread, kClasses + QLatin1Char('\\') + ext, progId), progId);
            // OpenWithProgIds carries the ProgId twice: as its unnamed value and as a named value.
            QCOMPARE(value(reread, kClasses + QLatin1Char('\\') + ext + QStringLiteral("\\OpenWithProgIds")),
                     progId);
            QVERIFY(hasValue(reread, kClasses + QLatin1Char('\\') + ext + QStringLiteral("\\OpenWithProgIds"),
                             progId));
            QCOMPARE(value(reread,
                           kClasses + QLatin1Char('\\') + progId + QStringLiteral("\\Shell\\Open\\Command")),
                     command);
            QCOMPARE(value(reread, kClasses + QLatin1Char('\\') + progId + QStringLiteral("\\DefaultIcon")),
                     QStringLiteral("\"%1\",0").arg(exe));
            // The ProgId's own key needs a non-empty unnamed value. Only non-emptiness is checked,
            // not the text.
            QVERIFY(!value(reread, kClasses + QLatin1Char('\\') + progId).isEmpty());
        }
        // Nothing lands outside the user's own classes.
        QFile file(store.filePath());
        // The raw file is searched so no key under the machine-wide classes root can hide from the
        // typed reads above.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("HKEY_CLASSES_ROOT"));

        // The backups hold the state before the first registration. 353 shows the padding trimmed,
        // 354 shows the marker for a missing class default, and 355 shows no backup where the
        // default already named the program.
        QCOMPARE(value(reread, kClassGroup, QStringLiteral(".mp4")), QStringLiteral("VLC.mp4"));
        QCOMPARE(value(reread, kClassGroup, QStringLiteral(".mkv")), QStringLiteral("Other.mkv"));
        QCOMPARE(value(reread, kClassGroup, QStringLiteral(".avi")), QStringLiteral("__EMPTY__"));
        QVERIFY2(!hasValue(reread, kClassGroup, QStringLiteral(".mov")), "already ours: no class backup");
        // The user-choice backups: the seeded ProgId for .avi, and the marker for .mp4, which had
        // no user choice.
        QCOMPARE(value(reread, kUserChoiceGroup, QStringLiteral(".avi")), QStringLiteral("Chooser.avi"));
        QCOMPARE(value(reread, kUserChoiceGroup, QStringLiteral(".mp4")), QStringLiteral("__EMPTY__"));

        // Registering again never rewrites a backup, even after the class default moved on.
        store.write(kClasses + QStringLiteral("\\.mp4"), QString(), QStringLiteral("Later.mp4"));
        // The class default changes before this second run, so the run shows whether existing
        // backups are overwritten.
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // The first store is read directly because it holds what the second run wrote.
        QCOMPARE(value(store, kClassGroup, QStringLiteral(".mp4")), QStringLiteral("VLC.mp4"));
    }

    // scenario picks a failure rule. expectedKey is the i18n key of the returned status. logged is
    // text some captured line must contain; an empty value means no "[SystemActions]" line at all.
    // classesTouched says whether .flv ends with the program's class default.
    void registrationFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("classesTouched");
        // The first three rows fail a step before any class default is touched, so no extension is
        // taken over.
        QTest::newRow("applications entry") << "applications"
                                            << "system.error.write_system_association_failed"
                                            << "" << false;
        QTest::newRow("capabilities") << "capabilities"
                                      << "system.error.write_app_capabilities_failed"
                                      << "" << false;
        QTest::newRow("registered applications") << "registered"
                                                 << "system.error.register_default_app_failed"
                                                 << "" << false;
        // Only the first write of .mkv's class default fails. The success status, the empty log
        // and .mkv's takeover show that the failed extension is tried again within the same
        // registration.
        QTest::newRow("first pass fails, second succeeds") << "once"
                                                           << "system.status.default_player_set"
                                                           << "" << true;
        // Failing .mkv and .avi is only partial: the status stays a success, and the log lists
        // both with their reasons in this order.
        QTest::newRow("some extensions fail")
            << "some"
            << "system.status.default_player_set"
            << "[SystemActions][DefaultAssociation] partial failed extensions: .mkv, .avi  details: "
               ".mkv(setAsDefault failed), .avi(setAsDefault failed)"
            << true;
        // When every class write fails, the registration as a whole fails.
        QTest::newRow("every extension fails")
            << "all"
            << "system.error.write_user_file_association_failed"
            << "[SystemActions][DefaultAssociation] failed extensions:" << false;
        // A failed read of .flv's user choice is logged but does not stop .flv or any other
        // extension.
        QTest::newRow("unreadable user choice") << "userchoice"
                                                << "system.status.default_player_set"
                                                << "[SystemActions][DefaultAssociation] read current ProgId "
                                                   "failed for .flv error: read UserChoice failed"
                                                << true;
        // If .mp4's class backup cannot be written, .mp4 is reported while the registration still
        // succeeds.
        QTest::newRow("backup cannot be written") << "backup"
                                                  << "system.status.default_player_set"
                                                  << ".mp4(backup failed)" << true;
    }
    void registrationFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expectedKey);
        QFETCH(QString, logged);
        QFETCH(bool, classesTouched);
        RegistryStore &store = freshStore();
        seedPreviousAssociations(store);
        // A shared counter map: every copy of the rule the store keeps counts into the same map.
        auto writes = std::make_shared<QMap<QString, int>>();
        // The rule returns true to make that store operation fail.
        store.setFailureRule([scenario, writes](Op op, const QString &key, const QString &name) {
            // Matches a write to any key under an extension's class key, including subkeys such as
            // ...\.mkv\OpenWithProgIds.
            const bool classWrite = op == Op::Write && key.startsWith(kClasses + QStringLiteral("\\."));
            if (scenario == QLatin1String("applications"))
                return op == Op::Write && key.contains(QLatin1String("\\Applications\\"));
            if (scenario == QLatin1String("capabilities"))
                return op == Op::Write && key.contains(QLatin1String("\\Capabilities"));
            if (scenario == QLatin1String("registered"))
                return op == Op::Write && key.endsWith(QLatin1String("RegisteredApplications"));
            // Only the unnamed value of the .mkv key itself counts, not its subkeys. The counter
            // fails the first such write and lets later ones pass.
            if (scenario == QLatin1String("once") && classWrite && key.endsWith(QLatin1String(".mkv")) &&
                name.isEmpty())
                return ++(*writes)[key] == 1;
            // Unlike "once", this fails every write under .mkv and .avi, subkeys included.
            if (scenario == QLatin1String("some") && classWrite)
                return key.contains(QLatin1String(".mkv")) || key.contains(QLatin1String(".avi"));
            if (scenario == QLatin1String("all"))
                return classWrite;
            // Fails any read under .flv's FileExts path, where that extension's user choice is
            // read.
            if (scenario == QLatin1String("userchoice"))
                return op == Op::Read && key.contains(QLatin1String("\\FileExts\\.flv\\"));
            // Targets only the .mp4 entry of the class backups; every other backup write succeeds.
            if (scenario == QLatin1String("backup"))
                return op == Op::Write && key == kClassGroup && name == QLatin1String(".mp4");
            return false;
        });
        SystemActions actions;
        actions.setRegistryStore(&store);
        const int notified = platform::associationChangeNotificationCount();
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer), i18n::t(expectedKey));
        // Only the success status counts as success, and only a success sends a change
        // notification.
        const bool success = expectedKey == QLatin1String("system.status.default_player_set");
        QCOMPARE(platform::associationChangeNotificationCount(), notified + (success ? 1 : 0));
        if (logged.isEmpty()) {
            QCOMPARE(logLineContaining(QStringLiteral("[SystemActions]")), QString());
        } else {
            QVERIFY2(!logLineContaining(logged).isEmpty(), qPrintable(g_log.join(QLatin1Char('\n'))));
        }
        // The rule is cleared first so the checks below can read the keys it would fail.
        store.setFailureRule(nullptr);
        // .flv is neither seeded nor targeted by any rule, so it shows whether the per-extension
        // pass took over class defaults at all.
        QCOMPARE(classDefault(store, QStringLiteral(".flv")) == QLatin1String("Tavrixo.flv"), classesTouched);
        if (scenario == QLatin1String("some")) {
            // A failed extension keeps its padded seed, not the trimmed backup form.
            QCOMPARE(classDefault(store, QStringLiteral(".mkv")),
                     QStringLiteral("  Other.mkv  ")); // untouched
            QCOMPARE(classDefault(store, QStringLiteral(".mp4")), QStringLiteral("Tavrixo.mp4"));
        }
        if (scenario == QLatin1String("once"))
            QCOMPARE(classDefault(store, QStringLiteral(".mkv")), QStringLiteral("Tavrixo.mkv"));
        // Even when every class write fails, the backups written before that stay in place.
        if (scenario == QLatin1String("all"))
            QCOMPARE(value(store, kClassGroup, QStringLiteral(".mp4")),
                     QStringLiteral("VLC.mp4")); // backups stay
        // With no backup recorded, .mp4 keeps the other program's default rather than being
        // replaced.
        if (scenario == QLatin1String("backup"))
            QCOMPARE(classDefault(store, QStringLiteral(".mp4")),
                     QStringLiteral("VLC.mp4")); // never taken over unrecorded
        // In the rows that fail before the extensions, no class backup exists either.
        if (!classesTouched && scenario != QLatin1String("all")) {
            QVERIFY(!hasValue(store, kClassGroup, QStringLiteral(".mp4")));
            QCOMPARE(classDefault(store, QStringLiteral(".mp4")), QStringLiteral("VLC.mp4"));
        }
    }

    void registerThenRollBackRestoresEveryClassDefault()
    {
        RegistryStore &store = freshStore();
        QMap<QString, QString> before;
        // Alternates by position: the extensions at index 0, 2, 4 and so on get "Prev" plus the
        // extension as their default, and the rest stay without one.
        int i = 0;
        for (const QString &ext : extensions()) {
            // Every other extension belonged to some program; the rest had no class default.
            if (i++ % 2 == 0) {
                before[ext] = QStringLiteral("Prev") + ext;
                store.write(kClasses + QLatin1Char('\\') + ext, QString(), before[ext]);
            }
        }
        SystemActions actions;
        actions.setRegistryStore(&store);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // Counted after the registration, so only the rollback's single notification is compared.
        const int notified = platform::associationChangeNotificationCount();
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        QCOMPARE(platform::associationChangeNotificationCount(), notified + 1);

        RegistryStore reread(store.filePath());
        for (const QString &ext : extensions()) {
            // found starts true, so a reported absence can be seen.
            bool found = true;
            // before.value returns an empty string for extensions that had no default, so both
            // cases compare here.
            QCOMPARE(value(reread, kClasses + QLatin1Char('\\') + ext, QString(), &found), before.value(ext));
            QCOMPARE(found, before.contains(ext)); // "__EMPTY__" removed the value rather than writing ""
            // A backup is deleted once its extension is restored.
            QVERIFY(!hasValue(reread, kClassGroup, ext));
            // The program stays among the open-with choices.
            QVERIFY(hasValue(reread, kClasses + QLatin1Char('\\') + ext + QStringLiteral("\\OpenWithProgIds"),
                             QStringLiteral("Tavrixo") + ext));
            // The ProgId's open command also outlives the rollback.
            QVERIFY(!value(reread, kClasses + QStringLiteral("\\Tavrixo") + ext +
                                       QStringLiteral("\\Shell\\Open\\Command"))
                         .isEmpty());
        }
        // The rollback leaves the program's RegisteredApplications entry in place.
        QCOMPARE(value(reread, QStringLiteral("HKEY_CURRENT_USER\\Software\\RegisteredApplications"),
                       QStringLiteral("Tavrixo")),
                 QStringLiteral("Software\\Tavrixo\\Capabilities"));

        // A second rollback finds nothing of ours and changes nothing.
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        // A second rollback finds no backups, so the restored .mp4 default stays as it is.
        QCOMPARE(classDefault(store, QStringLiteral(".mp4")), before.value(QStringLiteral(".mp4")));
    }

    // detail is the reason expected after " details: " in the rollback's failure line for .mkv.
    // Rows without one do not check the log.
    void rollbackCases_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<QString>("detail");
        // In each row the failure rule or the edit targets only .mkv, so every other extension
        // must roll back as usual.
        QTest::newRow("class default taken by another program since") << "later"
                                                                      << "system.status.default_player_unset"
                                                                      << "";
        QTest::newRow("user choice names the program") << "ourchoice"
                                                       << "system.status.default_player_unset"
                                                       << "";
        QTest::newRow("user choice names another program") << "otherchoice"
                                                           << "system.status.default_player_unset"
                                                           << "";
        QTest::newRow("user choice ours, no backups") << "nobackup"
                                                      << "system.status.default_player_unset"
                                                      << "";
        QTest::newRow("user choice unreadable") << "readfail"
                                                << "system.error.default_player_unset_partial_failed"
                                                << ".mkv(read UserChoice failed)";
        QTest::newRow("user choice cannot be deleted") << "clearfail"
                                                       << "system.error.default_player_unset_partial_failed"
                                                       << ".mkv(clear UserChoice failed)";
        QTest::newRow("class default cannot be restored")
            << "classfail"
            << "system.error.default_player_unset_partial_failed"
            << ".mkv(class ProgId rollback failed)";
    }
    // Each row registers over the seed, then edits .mkv's state or installs a failure rule before
    // rolling back.
    void rollbackCases()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expectedKey);
        QFETCH(QString, detail);
        RegistryStore &store = freshStore();
        seedPreviousAssociations(store);
        SystemActions actions;
        actions.setRegistryStore(&store);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // The .mkv user choice key, which most scenarios write, fail or inspect.
        const QString mkvChoice = windows_assoc::userChoiceKey(QStringLiteral(".mkv"));

        // Another program takes .mkv's class default after the registration. The rollback must
        // leave that default alone.
        if (scenario == QLatin1String("later"))
            store.write(kClasses + QStringLiteral("\\.mkv"), QString(), QStringLiteral("Later.mkv"));
        // Every other row except "otherchoice" puts the program's ProgId, padded with blanks, into
        // .mkv's user choice, so the rollback has to trim it to recognise it.
        if (scenario != QLatin1String("later") && scenario != QLatin1String("otherchoice"))
            store.write(mkvChoice, QStringLiteral("ProgId"), QStringLiteral(" Tavrixo.mkv "));
        if (scenario == QLatin1String("otherchoice"))
            store.write(mkvChoice, QStringLiteral("ProgId"), QStringLiteral("Chooser.mkv"));
        // Both backup groups are removed after the registration, so the rollback has nothing
        // recorded to restore.
        if (scenario == QLatin1String("nobackup")) {
            store.removeKey(kClassGroup);
            store.removeKey(kUserChoiceGroup);
        }
        store.setFailureRule([scenario, mkvChoice](Op op, const QString &key, const QString &) {
            if (scenario == QLatin1String("readfail"))
                return op == Op::Read && key == mkvChoice;
            if (scenario == QLatin1String("clearfail"))
                return op == Op::RemoveKey && key == mkvChoice;
            // Failing both the write and the removal of .mkv's class value means whichever way the
            // restore goes, it fails.
            if (scenario == QLatin1String("classfail"))
                return (op == Op::Write || op == Op::RemoveValue) &&
                       key == kClasses + QStringLiteral("\\.mkv");
            return false;
        });
        // Even a partly failed rollback announces one change notification.
        const int notified = platform::associationChangeNotificationCount();
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer), i18n::t(expectedKey));
        QCOMPARE(platform::associationChangeNotificationCount(), notified + 1);
        store.setFailureRule(nullptr);

        // Only rows with a detail check the log. The line must name .mkv first and then carry the
        // given reason.
        if (!detail.isEmpty()) {
            const QString line = logLineContaining(
                QStringLiteral("[SystemActions][DefaultAssociationRollback] failed extensions: .mkv "));
            QVERIFY2(line.contains(QStringLiteral(" details: ") + detail),
                     qPrintable(g_log.join(QLatin1Char('\n'))));
        }
        // Every other extension is rolled back whatever happened to .mkv.
        QCOMPARE(classDefault(store, QStringLiteral(".mp4")),
                 scenario == QLatin1String("nobackup") ? QString() : QStringLiteral("VLC.mp4"));
        // .avi had only a user choice, so its class default stays absent after the rollback.
        QCOMPARE(classDefault(store, QStringLiteral(".avi")), QString());

        // keyExists reports through the pointer whether the whole user-choice key is still there.
        bool choiceExists = false;
        store.keyExists(mkvChoice, &choiceExists);
        const QString mkv = classDefault(store, QStringLiteral(".mkv"));
        // The newer default is kept, and its backup, no longer matching, is removed.
        if (scenario == QLatin1String("later")) {
            QCOMPARE(mkv, QStringLiteral("Later.mkv"));
            QVERIFY2(!hasValue(store, kClassGroup, QStringLiteral(".mkv")), "a stale backup is dropped");
        } else if (scenario == QLatin1String("ourchoice")) {
            QVERIFY(!choiceExists);
            QVERIFY(!hasValue(store, kUserChoiceGroup, QStringLiteral(".mkv")));
            QCOMPARE(mkv, QStringLiteral("Other.mkv"));
        } else if (scenario == QLatin1String("otherchoice")) {
            QVERIFY(choiceExists);
            QVERIFY(hasValue(store, kUserChoiceGroup, QStringLiteral(".mkv")));
            QCOMPARE(mkv, QStringLiteral("Other.mkv"));
        } else if (scenario == QLatin1String("nobackup")) {
            QVERIFY(!choiceExists);
            QCOMPARE(mkv, QString());
            QCOMPARE(classDefault(store, QStringLiteral(".mp4")), QString());
        } else {
            // A failed extension keeps our class default and its backups for the next attempt.
            QCOMPARE(mkv, QStringLiteral("Tavrixo.mkv"));
            // The backup stays so a later rollback can still restore "Other.mkv".
            QCOMPARE(value(store, kClassGroup, QStringLiteral(".mkv")), QStringLiteral("Other.mkv"));
            // In "classfail" the user choice is deleted although the class default stays. Clearing
            // the user choice therefore does not wait for the class restore.
            QCOMPARE(choiceExists, scenario != QLatin1String("classfail"));
        }
    }

    void desktopDefaultsFollowRegistrationAndRollback()
    {
        const DesktopFixture desktop;
        // The seed's mp4 default is the user's choice, followed by an entry name that is not
        // installed. The empty last section and the blank lines test the byte-for-byte restore.
        const QByteArray seed = "[Added Associations]\nvideo/mp4=other.desktop;\n\n"
                                "[Default Applications]\nvideo/mp4=other.desktop;vlc.desktop;\n"
                                "text/plain=editor.desktop\n\n[Removed Associations]\n";
        tvxtest::writeFile(desktop.listPath, seed);
        // A baseline query shows xdg-mime reads the fixture's list before the registration changes
        // it.
        QCOMPARE(desktop.queryDefault(QStringLiteral("video/mp4")), QStringLiteral("other.desktop"));

        RegistryStore &store = freshStore();
        SystemActions actions;
        actions.setRegistryStore(&store);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // The registration keeps the user's default for mp4, fills matroska, which had none, and
        // leaves text/plain alone.
        QCOMPARE(desktop.queryDefault(QStringLiteral("video/mp4")), QStringLiteral("other.desktop"));
        QCOMPARE(desktop.queryDefault(QStringLiteral("video/x-matroska")), QStringLiteral("tavrixo.desktop"));
        QCOMPARE(desktop.queryDefault(QStringLiteral("text/plain")), QStringLiteral("editor.desktop"));
        // The program's entry is appended after the existing one in the added associations, not
        // put in their place.
        QVERIFY2(desktop.list().contains("[Added Associations]\nvideo/mp4=other.desktop;tavrixo.desktop;\n"),
                 desktop.list().constData());

        // The entry lists the MIME type of every extension the program opens, and runs this program.
        QFile entry(desktop.entryPath);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString entryText = QString::fromUtf8(entry.readAll());
        // Takes the text after "\nMimeType=" up to the next newline and splits it on ';'. A
        // trailing ';' only adds an empty item.
        const QStringList listed = entryText.section(QStringLiteral("\nMimeType="), 1)
                                       .section(QLatin1Char('\n'), 0, 0)
                                       .split(QLatin1Char(';'));
        for (const QString &mimeType :
             QStringList{"video/mp4", "video/x-matroska", "video/x-msvideo", "audio/mpeg"})
            QVERIFY2(listed.contains(mimeType), qPrintable(entryText));
        // The Exec line carries the executable path unquoted, followed by "%f".
        QVERIFY2(
            entryText.contains(QStringLiteral("\nExec=%1 %f\n").arg(QCoreApplication::applicationFilePath())),
            qPrintable(entryText));
        QVERIFY(entryText.contains(QStringLiteral("\nIcon=tavrixo\n")));
        entry.close();

        // A second registration keeps the first one's view of what was there.
        const QString group = QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Kestrane\\Tavrixo\\DefaultPlayerPreviousMimeDefaults_Tavrixo");
        // matroska had no default, so its backup is the marker. mp4 kept the user's default, so it
        // has no backup.
        QCOMPARE(value(store, group, QStringLiteral("video/x-matroska")), QStringLiteral("__EMPTY__"));
        QVERIFY(!hasValue(store, group, QStringLiteral("video/mp4")));
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // A second registration keeps the first backup and does not append the entry twice.
        QCOMPARE(value(store, group, QStringLiteral("video/x-matroska")), QStringLiteral("__EMPTY__"));
        QVERIFY(desktop.list().contains("\nvideo/mp4=other.desktop;tavrixo.desktop;\n"));

        // The rollback must give back the seed byte for byte, and it drops the backup it used.
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        QCOMPARE(desktop.queryDefault(QStringLiteral("video/mp4")), QStringLiteral("other.desktop"));
        QCOMPARE(desktop.list(), seed); // exactly what was there
        QVERIFY(!hasValue(store, group, QStringLiteral("video/x-matroska")));

        // A type another program took over since is left to it.
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // After registering again, another program takes matroska through xdg-mime itself.
        QVERIFY(desktop
                    .xdgMime({QStringLiteral("default"), QStringLiteral("other.desktop"),
                              QStringLiteral("video/x-matroska")})
                    .exitCode == 0);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        // The rollback leaves the type with the program that took it over, and the matroska backup
        // remains.
        QCOMPARE(desktop.queryDefault(QStringLiteral("video/x-matroska")), QStringLiteral("other.desktop"));
        // x-msvideo had no default before and must have none after, not an empty line.
        QVERIFY(!desktop.list().contains("video/x-msvideo=")); // no default before, none after
        QCOMPARE(value(store, group, QStringLiteral("video/x-matroska")), QStringLiteral("__EMPTY__"));
    }

    // What `xdg-mime query default` answers before the registration, while registered and after
    // the rollback, for types whose answer comes from each place a desktop looks.
    void desktopAnswersBeforeRegistrationAndAfterRollback()
    {
        const DesktopFixture desktop;
        // The user's list answers mp4. Of the types below, only this one is named in the user's
        // own file.
        const QByteArray seed = "[Default Applications]\nvideo/mp4=userplayer.desktop\n";
        tvxtest::writeFile(desktop.listPath, seed);
        // A system entry that claims three types. Without a list naming a default, xdg-mime can
        // fall back to an entry claiming the type.
        tvxtest::writeFile(desktop.dataDirs + QStringLiteral("/applications/sysplayer.desktop"),
                           DesktopFixture::entry("video/mp4;video/x-matroska;video/x-msvideo;"));
        // A system-wide list naming a default for x-msvideo, backed by an installed entry.
        tvxtest::writeFile(desktop.configDirs + QStringLiteral("/mimeapps.list"),
                           "[Default Applications]\nvideo/x-msvideo=adminplayer.desktop\n");
        tvxtest::writeFile(desktop.dataDirs + QStringLiteral("/applications/adminplayer.desktop"),
                           DesktopFixture::entry("video/x-msvideo;"));

        // One MIME type with the answer expected before the registration, also expected after the
        // rollback, and the answer while registered.
        struct Row
        {
            const char *mimeType;
            const char *before; // and after the rollback
            const char *registered;
        };
        const Row rows[] = {
            {"video/mp4", "userplayer.desktop", "userplayer.desktop"},     // the user's choice
            {"video/x-matroska", "sysplayer.desktop", "tavrixo.desktop"},  // an entry claiming it
            {"video/x-msvideo", "adminplayer.desktop", "tavrixo.desktop"}, // the system's list
        };
        // Checks the three sources answer as planned before anything is written.
        for (const Row &row : rows)
            QCOMPARE(desktop.queryDefault(QLatin1String(row.mimeType)), QLatin1String(row.before));

        RegistryStore &store = freshStore();
        SystemActions actions;
        actions.setRegistryStore(&store);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // The user's choice still wins for mp4. The program's entry overrides both the system list
        // and the claiming entry.
        for (const Row &row : rows)
            QCOMPARE(desktop.queryDefault(QLatin1String(row.mimeType)), QLatin1String(row.registered));
        const QByteArray registered = desktop.list();
        // mp4 is added to the program's added associations while the user's default line stays.
        QVERIFY2(registered.contains("[Added Associations]\nvideo/mp4=tavrixo.desktop;\n"),
                 registered.constData());
        QVERIFY2(registered.contains("\nvideo/mp4=userplayer.desktop\n"), registered.constData());

        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        for (const Row &row : rows)
            QCOMPARE(desktop.queryDefault(QLatin1String(row.mimeType)), QLatin1String(row.before));
        // The rollback gives back the one-line seed exactly, without the added section.
        QCOMPARE(desktop.list(), seed);
    }

    // The rollback takes away the icon the registration put into the user's icon theme, and only
    // that: an icon that was there before stays, and so does one the desktop shortcut shows.
    void rollbackRemovesTheIconItWrote_data()
    {
        // before puts the icon there ahead of the registration. shortcut creates the desktop
        // shortcut after it.
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("written by the registration") << false << false;
        QTest::newRow("there before, as an installation puts it") << true << false;
        QTest::newRow("shown by the desktop shortcut since") << false << true;
    }
    void rollbackRemovesTheIconItWrote()
    {
        QFETCH(bool, before);
        QFETCH(bool, shortcut);
        const DesktopFixture desktop;
        // The 256-pixel icon in the user's hicolor theme, where the registration writes the
        // program's icon.
        const QString icon =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/icons/hicolor/256x256/apps/tavrixo.png");
        const QString link = QDir::homePath() + QStringLiteral("/Desktop/Tavrixo.desktop");
        // Both files are removed first so each row starts from its own stated state.
        QFile::remove(icon);
        QFile::remove(link);
        // The icon bundled in the program's resources, which the registration must write byte for
        // byte.
        QFile picture(QStringLiteral(":/assets/app_icon_256.png"));
        QVERIFY(picture.open(QIODevice::ReadOnly));
        const QByteArray bytes = picture.readAll();
        if (before)
            tvxtest::writeFile(icon, bytes);

        RegistryStore &store = freshStore();
        SystemActions actions;
        actions.setRegistryStore(&store);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        // Whether or not it existed before, the icon must hold exactly the bundled bytes after the
        // registration.
        QFile written(icon);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        written.close();
        // The shortcut is created after the registration, so the icon is shared by the time of the
        // rollback.
        if (shortcut) {
            QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
            QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::CreateDesktopShortcut),
                     i18n::t(QStringLiteral("system.status.desktop_shortcut_created")));
        }

        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        // The desktop entry is removed in every row.
        QVERIFY(!QFileInfo::exists(desktop.entryPath));
        // The icon survives only if it was there before or a shortcut shows it.
        QCOMPARE(QFileInfo::exists(icon), before || shortcut);
        if (!shortcut)
            return;
        // Once the shortcut is gone, the next rollback takes the icon with it.
        QVERIFY(QFile::remove(link));
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::ClearDefaultPlayer),
                 i18n::t(QStringLiteral("system.status.default_player_unset")));
        QVERIFY(!QFileInfo::exists(icon));
    }

    // A registry whose file cannot be written at all (a regular file where its folder should be):
    // the registration fails as its first step did, and no file of the desktop changes, since
    // the registry could not keep what they would lose.
    void unwritableRegistryChangesNothing()
    {
        const DesktopFixture desktop;
        const QByteArray seed = "[Default Applications]\ntext/plain=editor.desktop\n";
        tvxtest::writeFile(desktop.listPath, seed);
        const QString icon =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/icons/hicolor/256x256/apps/tavrixo.png");
        QFile::remove(icon);
        // writeFile returns the path of the regular file it wrote, so no folder can be made at
        // that path.
        const QString blocker =
            tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("registry-blocker")), "x");
        RegistryStore store(blocker + QStringLiteral("/registry.ini"));
        SystemActions actions;
        actions.setRegistryStore(&store);
        // The status is the one for the first step failing, the same as the "applications entry"
        // row.
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.error.write_system_association_failed")));
        // The list keeps the seed, and neither the entry nor the icon is created.
        QCOMPARE(desktop.list(), seed);
        QVERIFY(!QFileInfo::exists(desktop.entryPath));
        QVERIFY(!QFileInfo::exists(icon));
    }

    void unwritableMimeListFailsTheRegistration()
    {
        const QString listPath = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list");
        QFile::remove(listPath);
        // mkpath makes a folder at the list's path, so writing the list fails while the registry
        // still works.
        QVERIFY(QDir().mkpath(listPath)); // a folder where the file belongs
        RegistryStore &store = freshStore();
        SystemActions actions;
        actions.setRegistryStore(&store);
        QCOMPARE(actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer),
                 i18n::t(QStringLiteral("system.error.write_user_file_association_failed")));
        // The failure is also logged with this phrase.
        QVERIFY(!logLineContaining(QStringLiteral("desktop defaults failed:")).isEmpty());
        // The folder is removed so later tests can write the list again.
        QVERIFY(QDir(listPath).removeRecursively());
    }

    // The registration waits on the disk once for each file it writes, as one flush of the
    // registry does, however many steps flush the registry on the way: every extension's step
    // flushed and synced it before, hundreds of waits before the first window.
    void registrationSyncsEachFileOnce()
    {
        // A clean scratch folder means the child's first registration starts from no registry and
        // no desktop files.
        const QString dir = tvxtest::scratchPath(QStringLiteral("syncs"));
        QDir(dir).removeRecursively();
        const QString registryPath = dir + QStringLiteral("/data/registry.ini");
        const QString log = dir + QStringLiteral("/sync.log");
        // The log file is given, so the shim writes one line per sync.
        const tvxtest::ProcessResult r = registerInChild(registryPath, dir + QStringLiteral("/home"), log);
        QCOMPARE(r.exitCode, 0);
        // The child prints only the registration's status on stdout.
        QCOMPARE(QString::fromUtf8(r.out.trimmed()),
                 i18n::t(QStringLiteral("system.status.default_player_set")));
        const SyncLog syncs(log);
        // The syncs before the marker come from one flush of the probe store, measured in the same
        // folder.
        const int oneFlush = syncs.probe.size();
        // Zero logged syncs can only mean the shim was not loaded into the child.
        QVERIFY2(oneFlush > 0, "the shim counted no sync: it was not preloaded");
        // A file replaced whole waits for the disk once: its data's sync carries its permissions.
        QCOMPARE(oneFlush, 1);
        // Prints the counts so a failing run shows how far it was off.
        qInfo("one flush of the registry: %d syncs; the registration: %d syncs, %d of them on the registry",
              oneFlush, int(syncs.registration.size()),
              int(syncs.registration.count(QFileInfo(registryPath).path())));
        // However many steps flush the registry, the registry's folder must appear only as often
        // as in a single flush.
        QCOMPARE(syncs.registration.count(QFileInfo(registryPath).path()), oneFlush);
        // The registry, the desktop entry, the icon and the MIME list, each written once.
        QVERIFY2(syncs.registration.size() <= 4 * oneFlush, qPrintable(syncs.registration.join('\n')));
        // A store on the file the child left shows the registration completed on disk.
        RegistryStore written(registryPath);
        QCOMPARE(classDefault(written, QStringLiteral(".mp4")), QStringLiteral("Tavrixo.mp4"));
        // The child's registry started empty, so .mp4 had no class default and its backup is the
        // marker.
        QCOMPARE(value(written, kClassGroup, QStringLiteral(".mp4")), QStringLiteral("__EMPTY__"));
    }

    // Killed at any of its syncs, the registration leaves the registry as it was or as the whole
    // registration writes it, and the MIME list names the program only once the registry's
    // backups of what it replaced are on the disk.
    void crashAtAnySyncLeavesTheRegistryWhole()
    {
        const QString dir = tvxtest::scratchPath(QStringLiteral("crash"));
        const QString home = dir + QStringLiteral("/home");
        const QString registryPath = dir + QStringLiteral("/data/registry.ini");
        const QString listPath = home + QStringLiteral("/config/mimeapps.list");
        const QByteArray seedList = "[Default Applications]\nvideo/mp4=other.desktop;\n";
        // Deletes the whole scratch tree, home included. It then seeds the registry through a
        // store that closes at the end of its block, before any child runs, and writes the list
        // seed.
        const auto reset = [&] {
            QDir(dir).removeRecursively();
            QDir().mkpath(QFileInfo(registryPath).path());
            {
                RegistryStore seeded(registryPath);
                seedPreviousAssociations(seeded);
            }
            tvxtest::writeFile(listPath, seedList);
        };
        reset();
        // The seeded registry bytes: one of the two states a killed child may leave.
        const QByteArray before = fileBytes(registryPath);
        QVERIFY(!before.isEmpty());
        const QString log = tvxtest::scratchPath(QStringLiteral("crash-reference.log"));
        QFile::remove(log);
        // An untimed reference run gives the complete registry and the number of syncs the
        // registration makes.
        QCOMPARE(registerInChild(registryPath, home, log).exitCode, 0);
        const QByteArray after = fileBytes(registryPath);
        // The two accepted states must differ, or the check below would prove nothing.
        QVERIFY(after != before);
        const int syncs = SyncLog(log).registration.size();
        QVERIFY(syncs > 0);
        // The probe's syncs come first in the child; the registration's follow them.
        const int probeSyncs = SyncLog(log).probe.size();
        // Each pass rebuilds the seed and kills a fresh child at one of the registration's syncs.
        // With one probe sync and at = 3, TVX_SYNC_KILL_AT is 4.
        for (int at = 1; at <= syncs; ++at) {
            reset();
            // No log is passed here, so the shim only counts.
            const tvxtest::ProcessResult r = registerInChild(registryPath, home, QString(), probeSyncs + at);
            QVERIFY2(r.crashed, qPrintable(QStringLiteral("not killed at sync %1").arg(at)));
            const QByteArray left = fileBytes(registryPath);
            // The bytes must match one reference exactly. A registration that writes different
            // bytes from run to run would fail here even without a crash.
            QVERIFY2(left == before || left == after,
                     qPrintable(QStringLiteral("killed at sync %1 of %2: the registry is neither the old nor "
                                               "the new one:\n%3")
                                    .arg(at)
                                    .arg(syncs)
                                    .arg(QString::fromUtf8(left.left(400)))));
            // Once the list names the program, the registry must already be complete.
            if (fileBytes(listPath).contains("tavrixo.desktop"))
                QVERIFY2(left == after, qPrintable(QStringLiteral("killed at sync %1").arg(at)));
        }
    }

    void missingExecutableWritesNothing()
    {
        // A copy of this program deletes itself, then tries to register and make a shortcut.
        const QString copy = tvxtest::scratchPath(QStringLiteral("gone/tst_copy"));
        // The copy runs under its own name, so deleting it leaves this test binary intact.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        // A plain copy may not keep the execute bit, so it is added.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable makes the copy's main run childMain with the given registry path.
        env.insert(QStringLiteral("TVX_DEFAULTPLAYER_CHILD"),
                   tvxtest::scratchPath(QStringLiteral("gone/registry.ini")));
        // A 30-second limit.
        const tvxtest::ProcessResult r = tvxtest::runProcess(copy, {}, 30000, env);
        QCOMPARE(r.exitCode, 0);
        // childMain prints exactly two statuses, one per line.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(QString::fromUtf8(lines.at(0)),
                 i18n::t(QStringLiteral("system.error.executable_not_found_set_default_player_failed")));
        QCOMPARE(QString::fromUtf8(lines.at(1)),
                 i18n::t(QStringLiteral("system.error.executable_not_found_create_shortcut_failed")));
        // The registry file is never created, because the store was not flushed by either action.
        QVERIFY(!QFileInfo::exists(tvxtest::scratchPath(QStringLiteral("gone/registry.ini"))));
        // The shortcut path is in this process's home, which the child inherits.
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/Desktop/Tavrixo.desktop")));
    }
};

// Runs in the copied binary only. It deletes its own executable, then tries to register and to
// make a shortcut, so both actions meet a missing executable.
static int childMain(int argc, char **argv, const QString &registryPath)
{
    QCoreApplication app(argc, argv);
    // The same organization and application names the backup group paths contain.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    // Deletes the executable before any action runs, so both see it missing.
    QFile::remove(QCoreApplication::applicationFilePath());
    RegistryStore store(registryPath);
    SystemActions actions;
    actions.setRegistryStore(&store);
    // Prints each status on its own line for the parent to compare.
    QTextStream out(stdout);
    out << actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer) << '\n'
        << actions.writeNow(SystemActions::DesktopWrite::CreateDesktopShortcut) << '\n';
    return 0;
}

// Runs in the child that registerInChild starts with the shim preloaded. It measures one probe
// flush, appends the marker, then performs the registration being counted.
static int syncChildMain(int argc, char **argv, const QString &registryPath)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    // What one flush of a store costs in this folder, then a marker: the registration's syncs
    // follow it in the log. The folder is there, as the application-data folder is at start-up.
    QDir().mkpath(QFileInfo(registryPath).path());
    {
        // The probe store lives in the registry's own folder, so its sync cost matches that
        // folder.
        RegistryStore probe(QFileInfo(registryPath).path() + QStringLiteral("/probe.ini"));
        probe.write(QStringLiteral("HKEY_CURRENT_USER\\Probe"), QString(), QStringLiteral("1"));
        // Exit code 2 tells the parent the probe could not be flushed, before any registration
        // starts.
        if (!probe.flush())
            return 2;
    }
    // The marker is appended through the same log file the shim writes. QFile does not sync, so
    // the marker adds no counted call.
    const QString log = qEnvironmentVariable("TVX_SYNC_LOG");
    QFile marker(log);
    if (!log.isEmpty() && marker.open(QIODevice::Append))
        marker.write("-- registration\n");
    marker.close();
    // Opened only after the marker, so all of its syncs fall into the registration list.
    RegistryStore store(registryPath);
    SystemActions actions;
    actions.setRegistryStore(&store);
    // The registration's status is the child's only line on stdout.
    QTextStream(stdout) << actions.writeNow(SystemActions::DesktopWrite::SetDefaultPlayer) << '\n';
    return 0;
}

// The child variables are checked before any QCoreApplication exists, since each child builds its
// own. The sync child is checked first.
int main(int argc, char **argv)
{
    const QString syncChild = qEnvironmentVariable("TVX_DEFAULTPLAYER_SYNC_CHILD");
    if (!syncChild.isEmpty())
        return syncChildMain(argc, argv, syncChild);
    const QString child = qEnvironmentVariable("TVX_DEFAULTPLAYER_CHILD");
    if (!child.isEmpty())
        return childMain(argc, argv, child);
    // Only the normal test run reaches here, with the command-line arguments passed to QTest.
    QCoreApplication app(argc, argv);
    DefaultPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_defaultplayer.moc"
