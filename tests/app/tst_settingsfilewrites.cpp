// The settings files written for the QML documents and the start-up state: a change made while
// the disk does not answer leaves the GUI thread turning, and reaches the file once it answers;
// a file the documents' former settings objects wrote loads as it was.
#include "TestSupport.h"
#include "app/QmlContextObjects.h"
#include "app/QmlSettingsStore.h"
#include "app/QmlTypes.h"
#include "app/StartupState.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "player/PlayerSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Outcome = app::DeferredFileWriter::Outcome;

// QSettings waits for its lock file before it writes, as it waits for the disk's sync after: a
// lock held by someone else stands for a disk that does not answer. Another thread holds it, so
// that a save that waits for it on this thread ends (and fails the test) instead of hanging.
class StuckDisk
{
public:
    StuckDisk(const QString &file, int hangLimitMs)
        : m_thread([this, lockPath = file + QStringLiteral(".lock"), hangLimitMs] {
              QLockFile lock(lockPath);
              std::unique_lock<std::mutex> guard(m_mutex);
              m_held = lock.tryLock(0);
              m_changed.notify_all();
              m_changed.wait_for(guard, std::chrono::milliseconds(hangLimitMs),
                                 [this] { return m_released; });
              m_lettingGo = true;
          })
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_held.has_value(); });
    }
    ~StuckDisk()
    {
        release();
        m_thread.join();
    }
    bool held()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_held.value_or(false);
    }
    // Still held: neither released nor let go at the hang limit.
    bool holding()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_held.value_or(false) && !m_lettingGo;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<bool> m_held;
    bool m_released = false;
    bool m_lettingGo = false;
    std::thread m_thread;
};

QString menuFile()
{
    return app::appDataFilePath(QStringLiteral("app_settings_menu.ini"));
}
QString playerFile()
{
    return app::appDataFilePath(QStringLiteral("player.ini"));
}
QString loginFile()
{
    return app::appDataFilePath(QStringLiteral("login_dialog.ini"));
}

} // namespace

class SettingsFileWritesTest;
// A step of a row, made on the test's own object.
using Step = std::function<bool(SettingsFileWritesTest *)>;
Q_DECLARE_METATYPE(Step)

class SettingsFileWritesTest : public QObject
{
    Q_OBJECT

    app::QmlSettingsStore m_store;
    QQmlEngine m_engine;
    // What a row made, destroyed with the row: a sign-in dialog logs as it goes, which Qt Test
    // takes only while a test runs.
    QObject m_documents;

    // The document at url made in the context main publishes; null (with the errors logged) when
    // it cannot be.
    QObject *document(const QString &url)
    {
        QQmlComponent component(&m_engine, QUrl(url));
        QObject *made = component.create();
        if (!made)
            qWarning() << component.errors();
        else
            made->setParent(&m_documents);
        return made;
    }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        app::registerQmlTypes();
        app::QmlContextObjects objects;
        objects.settingsStore = &m_store;
        objects.playerSettingsFilePath = playerFile();
        objects.appSettingsMenuSettingsFilePath = menuFile();
        objects.loginDialogSettingsFilePath = loginFile();
        app::publishToQml(m_engine.rootContext(), objects);
    }
    void cleanup() { qDeleteAll(m_documents.children()); }

    // The change as the user makes it: through the settings menu's document, the play-list
    // panel's, the sign-in dialog's, and the start-up's record of a delivered activity event.
    void aStuckDiskLeavesTheGuiThreadFree_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written");
        QTest::addColumn<Step>("change");
        QTest::addColumn<Step>("seenInMemory");
        QTest::newRow("settings menu")
            << menuFile() << "AppSettingsMenu/defaultPlayerEnabled"
            << "true" << Step([](SettingsFileWritesTest *test) {
                   QObject *menu = test->document(
                       QStringLiteral("qrc:/qml/app/media_player/components/AppSettingsMenu.qml"));
                   return menu && QMetaObject::invokeMethod(menu, "triggerAction",
                                                            Q_ARG(QVariant, QStringLiteral("defaultPlayer")));
               })
            << Step([](SettingsFileWritesTest *test) {
                   QObject *menu = test->document(
                       QStringLiteral("qrc:/qml/app/media_player/components/AppSettingsMenu.qml"));
                   return menu && menu->property("defaultPlayerEnabled").toBool();
               });
        QTest::newRow("play-list panel")
            << playerFile() << "PlayerListPanel/thumbnailMode"
            << "true" << Step([](SettingsFileWritesTest *test) {
                   QObject *panel = test->document(
                       QStringLiteral("qrc:/qml/app/media_player/components/PlayerListPanel.qml"));
                   return panel && panel->setProperty("thumbnailMode", true);
               })
            << Step([](SettingsFileWritesTest *test) {
                   QObject *panel = test->document(
                       QStringLiteral("qrc:/qml/app/media_player/components/PlayerListPanel.qml"));
                   return panel && panel->property("thumbnailMode").toBool();
               });
        QTest::newRow("sign-in dialog")
            << loginFile() << "LoginDialog/lastLoginMethod"
            << "1" << Step([](SettingsFileWritesTest *test) {
                   QObject *dialog =
                       test->document(QStringLiteral("qrc:/qml/pages/LoginPage/Views/LoginDialog.qml"));
                   return dialog && QMetaObject::invokeMethod(dialog, "finishLogin", Q_ARG(QVariant, 1));
               })
            << Step([](SettingsFileWritesTest *test) {
                   QObject *dialog =
                       test->document(QStringLiteral("qrc:/qml/pages/LoginPage/Views/LoginDialog.qml"));
                   return dialog && dialog->property("lastLoginMethod").toInt() == 1;
               });
        QTest::newRow("start-up state")
            << app::appDataFilePath(QStringLiteral("sensors_state.ini")) << "startup/activity_tracked"
            << "true" << Step([](SettingsFileWritesTest *) {
                   app::markActivityTrackedOnStartup();
                   return true;
               })
            << Step(); // read only by the next start
    }
    void aStuckDiskLeavesTheGuiThreadFree()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QString, written);
        QFETCH(Step, change);
        QFETCH(Step, seenInMemory);
        QFile::remove(file);
        const auto handedAndHeld = [] {
            return app::settingswrites::finishAll(0, false) == Outcome::Waiting;
        };

        // The limits only catch a hang: a save that waits for the disk on this thread is let go
        // after the first (20 s, far beyond what the checks below take), and then found on the
        // disk too early.
        StuckDisk disk(file, 20000);
        QVERIFY(disk.held());
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start();
        QVERIFY(change(this));
        QVERIFY(tvxtest::waitUntil(
            [&] { return handedAndHeld() || tvxtest::iniTextValue(file, key) == written; }, 30000));
        QVERIFY2(handedAndHeld(), "the change was not handed to a writer that waits for the disk");
        const int ticksAtHandOver = ticks;
        QVERIFY(tvxtest::waitUntil([&] { return ticks >= ticksAtHandOver + 5; }, 30000));
        QVERIFY2(handedAndHeld() && tvxtest::iniTextValue(file, key).isEmpty(),
                 "the change did not wait for the disk");
        if (seenInMemory)
            QVERIFY2(seenInMemory(this), "the change is not what the next document reads");

        disk.release();
        QVERIFY(tvxtest::waitUntil([&] { return tvxtest::iniTextValue(file, key) == written; }, 30000));
        QVERIFY(app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
    }

    // Start-up reads the files the program keeps before its window: later reads come from memory,
    // whatever the disk holds by then.
    void theFilesReadBeforeTheWindowAreServedFromMemory()
    {
        const QStringList files = {app::appDataFilePath(QStringLiteral("file_dialog.ini")),
                                   app::appDataFilePath(QStringLiteral("video_capture.ini")),
                                   tvxtest::scratchPath(QStringLiteral("elsewhere/documents.ini"))};
        const QString key = QStringLiteral("Group/key");
        QVERIFY(QDir().mkpath(QFileInfo(files.last()).absolutePath()));
        for (const QString &file : files) {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(key, QStringLiteral("at start"));
        }
        app::settingswrites::readBeforeWindow({files.last()});
        for (const QString &file : files) {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(key, QStringLiteral("behind the process's back"));
        }
        for (const QString &file : files)
            QCOMPARE(app::settingswrites::values(file).value(key).toString(), QStringLiteral("at start"));
    }

    // A file start-up did not read, first asked for on the GUI thread while another writer of it
    // waits for the disk (Qt serialises the readers and writers of a file in a process): the
    // GUI thread gets the defaults after a bounded wait, and its change made meanwhile lands over
    // what the file holds once the read ends.
    void aFirstReadOnTheGuiThreadDoesNotWaitForTheDisk()
    {
        const QString file = tvxtest::scratchPath(QStringLiteral("unread/first_read.ini"));
        const QString kept = QStringLiteral("Kept/key");
        const QString changed = QStringLiteral("Changed/key");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        {
            QSettings before(file, QSettings::IniFormat);
            before.setValue(kept, QStringLiteral("on disk"));
        }
        // The limit only catches a hang: a read that waits for the other writer is let go after
        // it, and then finds the file.
        StuckDisk disk(file, 20000);
        QVERIFY(disk.held());
        std::thread otherWriter([file] {
            QSettings other(file, QSettings::IniFormat);
            other.setValue(QStringLiteral("Other/key"), 1);
            other.sync();
        });
        // The other writer meets the held lock within a few turns of this thread.
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start();
        QVERIFY(tvxtest::waitUntil([&] { return ticks >= 20; }, 30000));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("\\[Settings\\] not read within")));
        QVERIFY2(app::settingswrites::values(file).isEmpty(), "the GUI thread read the file itself");
        QVERIFY2(disk.holding(), "the GUI thread waited for the disk");
        m_store.setValue(file, changed, QStringLiteral("meanwhile"));

        disk.release();
        otherWriter.join();
        QVERIFY(tvxtest::waitUntil(
            [&] {
                const QVariantMap values = app::settingswrites::values(file);
                return values.value(kept) == QStringLiteral("on disk") &&
                       values.value(changed) == QStringLiteral("meanwhile");
            },
            30000));
        QVERIFY(tvxtest::waitUntil(
            [&] {
                return tvxtest::iniTextValue(file, changed) == QStringLiteral("meanwhile") &&
                       tvxtest::iniTextValue(file, kept) == QStringLiteral("on disk");
            },
            30000));
        QVERIFY(app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
    }

    // "player.ini" has two owners, the engine and the play-list panel's document. One changes it
    // while the home's disk holds the write; then the other reads it: the panel opening (a store
    // that has not read the file yet), a tool window's preview player loading its settings. The
    // read is answered while the writer still waits for the disk, with what the first owner
    // changed; the other owner's change then joins it, and both reach the file once the disk
    // answers, the other groups kept.
    void aReaderOfOneFileMeetsNoWriterOfIt_data()
    {
        QTest::addColumn<Step>("change");
        QTest::addColumn<Step>("read");
        QTest::addColumn<Step>("changeOfTheReader");
        QTest::newRow("volume, then the panel opens") << Step([](SettingsFileWritesTest *) {
            PlayerSettings engine;
            engine.load();
            engine.volume = 55;
            engine.saveInBackground();
            return true;
        }) << Step([](SettingsFileWritesTest *) {
            return app::QmlSettingsStore().value(playerFile(),
                                                 QStringLiteral("PlayerListPanel/thumbnailMode"),
                                                 false) == QVariant(true);
        }) << Step([](SettingsFileWritesTest *) {
            app::QmlSettingsStore().setValue(playerFile(), QStringLiteral("PlayerListPanel/thumbnailMode"),
                                             false);
            return true;
        });
        QTest::newRow("the panel's mode, then a preview player loads") << Step([](SettingsFileWritesTest *) {
            app::QmlSettingsStore panel;
            panel.setValue(playerFile(), QStringLiteral("PlayerListPanel/thumbnailMode"), false);
            return true;
        }) << Step([](SettingsFileWritesTest *) {
            PlayerSettings preview;
            preview.load();
            return preview.volume == 40.0;
        }) << Step([](SettingsFileWritesTest *) {
            PlayerSettings preview;
            preview.load();
            preview.volume = 55;
            preview.saveInBackground();
            return true;
        });
    }
    void aReaderOfOneFileMeetsNoWriterOfIt()
    {
        QFETCH(Step, change);
        QFETCH(Step, read);
        QFETCH(Step, changeOfTheReader);
        const QString file = playerFile();
        const QString volume = QStringLiteral("player/volume");
        const QString mode = QStringLiteral("PlayerListPanel/thumbnailMode");
        {
            PlayerSettings start;
            start.volume = 40;
            QVERIFY(start.save());
            app::QmlSettingsStore().setValue(file, mode, true);
            QVERIFY(app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
            QCOMPARE(tvxtest::iniTextValue(file, volume), QStringLiteral("40"));
            QCOMPARE(tvxtest::iniTextValue(file, mode), QStringLiteral("true"));
        }
        const auto held = [] {
            return app::settingswrites::finishAll(0, false) == Outcome::Waiting ||
                   PlayerSettings::finishBackgroundSaves(0, false) == Outcome::Waiting;
        };

        // The limit only catches a hang: a read that waits for the writer is let go after it (far
        // beyond what the steps take), and then finds the write done.
        StuckDisk disk(file, 20000);
        QVERIFY(disk.held());
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&] {
            longestGapMs = qMax(longestGapMs, sinceTick.restart());
            ++ticks;
        });
        sinceTick.start();
        tick.start();
        QVERIFY(change(this));
        QVERIFY2(tvxtest::waitUntil(held, 30000),
                 "the change was not handed to a writer that waits for the disk");
        // The writer meets the held lock within a few turns of this thread; the read comes after.
        const int ticksAtHandOver = ticks;
        QVERIFY(tvxtest::waitUntil([&] { return ticks >= ticksAtHandOver + 5; }, 30000));
        QVERIFY2(read(this), "the read did not see what the file holds, or will");
        QVERIFY2(disk.holding(), "the read waited for the writer's disk");
        QVERIFY(changeOfTheReader(this));
        QVERIFY(held() && disk.holding());
        QVERIFY(tvxtest::iniTextValue(file, volume) == QStringLiteral("40"));
        const int ticksAfterReads = ticks;
        QVERIFY(tvxtest::waitUntil([&] { return ticks >= ticksAfterReads + 2; }, 30000));
        qInfo("the GUI thread's longest gap while the disk held the write: %lld ms", longestGapMs);

        disk.release();
        QVERIFY(tvxtest::waitUntil(
            [&] {
                return tvxtest::iniTextValue(file, volume) == QStringLiteral("55") &&
                       tvxtest::iniTextValue(file, mode) == QStringLiteral("false");
            },
            30000));
        QVERIFY(app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
        QVERIFY(PlayerSettings::finishBackgroundSaves(tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
    }

    // A file the documents' former Qt.labs settings objects wrote, made here by such an object
    // with the same file, group and property, loads into the store with its value and type.
    void aFileOfTheFormerSettingsObjectsLoads_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("property"); // its declaration in the former object
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("fallback");
        QTest::newRow("settings menu, ticked")
            << "former/app_settings_menu.ini"
            << "AppSettingsMenu"
            << "bool defaultPlayerEnabled: false" << QVariant(true) << QVariant(false);
        QTest::newRow("settings menu, not ticked")
            << "former/app_settings_menu.ini"
            << "AppSettingsMenu"
            << "bool defaultPlayerEnabled: true" << QVariant(false) << QVariant(true);
        QTest::newRow("play-list panel") << "former/player.ini"
                                         << "PlayerListPanel"
                                         << "bool thumbnailMode: false" << QVariant(true) << QVariant(false);
        QTest::newRow("sign-in dialog") << "former/login_dialog.ini"
                                        << "LoginDialog"
                                        << "var lastLoginMethod: -1" << QVariant(2) << QVariant(-1);
    }
    void aFileOfTheFormerSettingsObjectsLoads()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, category);
        QFETCH(QString, property);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, fallback);
        const QString path = tvxtest::scratchPath(fileName);
        QFile::remove(path);
        const QString name = property.section(QLatin1Char(' '), 1, 1).chopped(1);
        {
            QQmlComponent component(&m_engine);
            component.setData(QStringLiteral("import QtQml 2.15\nimport Qt.labs.settings 1.0\n"
                                             "Settings { category: \"%1\"; property %2 }\n")
                                  .arg(category, property)
                                  .toUtf8(),
                              QUrl());
            std::unique_ptr<QObject> former(component.beginCreate(m_engine.rootContext()));
            QVERIFY2(former, qPrintable(component.errorString()));
            former->setProperty("fileName", path);
            component.completeCreate();
            QVERIFY(former->setProperty(name.toUtf8().constData(), stored));
        } // the object stores what changed as it goes
        QVERIFY(!tvxtest::iniTextValue(path, category + QLatin1Char('/') + name).isEmpty());

        app::settingswrites::rereadForTests(path);
        app::QmlSettingsStore store;
        const QVariant loaded = store.value(path, category + QLatin1Char('/') + name, fallback);
        QCOMPARE(loaded.userType(), fallback.userType());
        QCOMPARE(loaded, stored);
    }
};

QTEST_MAIN(SettingsFileWritesTest)
#include "tst_settingsfilewrites.moc"
