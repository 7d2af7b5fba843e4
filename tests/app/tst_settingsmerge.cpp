// A settings write changes only what its owner changed: the writers of one file (another copy of
// the program or the previous release through QSettings, a hand edit, two engines of this process
// with their own snapshots, the QML documents' store) in both orders, and the disk waited for
// once per write.
#include "SyncCounter.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "player/PlayerSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QtTest>

#include <atomic>
#include <dlfcn.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using Outcome = app::DeferredFileWriter::Outcome;

QString playerFile()
{
    return PlayerSettings::filePath();
}

bool allOnDisk()
{
    return app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) == Outcome::OnDisk;
}

// A writer outside this process's copy: another copy of the program or the previous release,
// which write through QSettings and merge into what the file holds.
void otherCopySets(const QString &key, const QVariant &value)
{
    QSettings other(playerFile(), QSettings::IniFormat);
    other.setValue(key, value);
    other.sync();
}

// The owners of "player.ini" in this process as a row finds them: two engines that loaded their
// settings at the row's start (the main page's and a tool window's), and the file's one copy,
// which the play-list panel's document and the other settings files' owners change.
struct Owners
{
    PlayerSettings mainPage;
    PlayerSettings toolWindow;
};

using Step = std::function<void(Owners &)>;
using Expected = QList<QPair<QString, QString>>; // key, text in the file (empty: absent)

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Expected)

class SettingsMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void aWriteChangesOnlyWhatItsOwnerChanged_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<Expected>("expected");

        const Step hueByMainPage = [](Owners &o) {
            o.mainPage.videoHue = 5;
            o.mainPage.saveInBackground();
        };
        const Step volumeByMainPage = [](Owners &o) {
            o.mainPage.volume = 30;
            o.mainPage.saveInBackground();
        };
        const Step brightnessByToolWindow = [](Owners &o) {
            o.toolWindow.videoBrightness = 10;
            o.toolWindow.saveInBackground();
        };
        const Step written = [](Owners &) { QVERIFY(allOnDisk()); };

        QTest::newRow("another copy adds a key after our read, then we change another")
            << QList<Step>{[](Owners &) {
                               otherCopySets(QStringLiteral("PlayerListPanel/thumbnailMode"), true);
                           },
                           hueByMainPage}
            << Expected{
                   {"PlayerListPanel/thumbnailMode", "true"}, {"video/hue", "5"}, {"player/volume", "100"}};
        QTest::newRow("another copy changes a key we read, then we change another")
            << QList<Step>{[](Owners &) { otherCopySets(QStringLiteral("player/volume"), 40); },
                           hueByMainPage}
            << Expected{{"player/volume", "40"}, {"video/hue", "5"}};
        QTest::newRow("a hand edit after our read, then the panel's document changes its key")
            << QList<Step>{[](Owners &) {
                               QFile file(playerFile());
                               QVERIFY(file.open(QIODevice::Append));
                               file.write("\n[Edited]\nby\\hand=\"kept, as written\"\n");
                           },
                           [](Owners &) {
                               app::settingswrites::change(
                                   playerFile(), QStringLiteral("[QmlSettings]"), [](QVariantMap &values) {
                                       values.insert(QStringLiteral("PlayerListPanel/thumbnailMode"), false);
                                   });
                           }}
            << Expected{{"Edited/by\\hand", "\"kept, as written\""},
                        {"PlayerListPanel/thumbnailMode", "false"},
                        {"player/volume", "100"}};
        QTest::newRow("main page's volume, then the tool window's brightness")
            << QList<Step>{volumeByMainPage, written, brightnessByToolWindow}
            << Expected{{"player/volume", "30"}, {"video/brightness", "10"}};
        QTest::newRow("tool window's brightness, then the main page's volume")
            << QList<Step>{brightnessByToolWindow, written, volumeByMainPage}
            << Expected{{"player/volume", "30"}, {"video/brightness", "10"}};
        QTest::newRow("both engines before either write")
            << QList<Step>{volumeByMainPage, brightnessByToolWindow}
            << Expected{{"player/volume", "30"}, {"video/brightness", "10"}};
        QTest::newRow("a key we remove goes; another copy's key added meanwhile stays")
            << QList<Step>{
                   [](Owners &) { otherCopySets(QStringLiteral("Other/key"), QStringLiteral("theirs")); },
                   [](Owners &) {
                       app::settingswrites::change(
                           playerFile(), QStringLiteral("[OutputFolder]"),
                           [](QVariantMap &values) { values.remove(QStringLiteral("Tool/folder")); });
                   }}
            << Expected{{"Tool/folder", ""}, {"Other/key", "theirs"}, {"player/volume", "100"}};
        QTest::newRow("a key both change: ours last wins")
            << QList<Step>{[](Owners &) { otherCopySets(QStringLiteral("player/volume"), 40); },
                           volumeByMainPage}
            << Expected{{"player/volume", "30"}};
        QTest::newRow("a key both change: theirs last wins, our stale engine does not undo it")
            << QList<Step>{volumeByMainPage, written,
                           [](Owners &) { otherCopySets(QStringLiteral("player/volume"), 40); },
                           brightnessByToolWindow}
            << Expected{{"player/volume", "40"}, {"video/brightness", "10"}};
    }
    void aWriteChangesOnlyWhatItsOwnerChanged()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(Expected, expected);
        const QString file = playerFile();
        QVERIFY(allOnDisk());
        QFile::remove(file);
        {
            // The file as the previous release left it.
            QSettings before(file, QSettings::IniFormat);
            before.setValue(QStringLiteral("player/volume"), 100);
            before.setValue(QStringLiteral("video/hue"), 0);
            before.setValue(QStringLiteral("Tool/folder"), QStringLiteral("/home/u/out"));
        }
        app::settingswrites::rereadForTests(file);
        Owners owners;
        owners.mainPage.load();
        owners.toolWindow.load();
        for (const Step &step : steps) {
            step(owners);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(allOnDisk());
        for (const auto &key : expected)
            QVERIFY2(tvxtest::iniTextValue(file, key.first) == key.second,
                     qPrintable(key.first + QStringLiteral(": ") + tvxtest::iniTextValue(file, key.first)));
        // What the file holds reads back through QSettings as the previous release reads it. A
        // copy of its own: QSettings keeps what it read of a file while its size and modification
        // time (in milliseconds) stay, and this process's QSettings read the file a moment ago.
        static int copies = 0;
        const QString copy = tvxtest::scratchPath(QStringLiteral("readback-%1.ini").arg(++copies));
        QVERIFY(QFile::copy(file, copy));
        QSettings after(copy, QSettings::IniFormat);
        QCOMPARE(after.status(), QSettings::NoError);
        for (const auto &key : expected) {
            if (key.first == QLatin1String("Edited/by\\hand"))
                QCOMPARE(after.value(QStringLiteral("Edited/by/hand")).toString(),
                         QStringLiteral("kept, as written"));
            else
                QCOMPARE(after.value(key.first).toString(), key.second);
        }
    }

    // The previous release writes one key after another through QSettings while this process
    // changes one of its own over and over: every key of the other writer is in the file at the
    // end, none lost to a write of ours read before it and renamed after it.
    void aConcurrentWriterLosesNoKey()
    {
        const QString file = tvxtest::scratchPath(QStringLiteral("concurrent/shared.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        constexpr int kKeys = 60;
        std::atomic<int> theirs{0};
        std::thread other([&] {
            for (int i = 0; i < kKeys; ++i) {
                QSettings settings(file, QSettings::IniFormat);
                settings.setValue(QStringLiteral("Theirs/k%1").arg(i), i);
                settings.sync();
                ++theirs;
            }
        });
        int round = 0;
        for (bool last = false; !last;) {
            // Each round starts as the other writer starts its next key (QSettings backs off for
            // seconds from a lock it finds held: a round per key keeps it from starving). The
            // last begins after the other writer ended: its write is the file's last.
            QVERIFY(tvxtest::waitUntil([&] { return theirs >= qMin(round, kKeys); }, 60000));
            last = theirs == kKeys;
            const int value = ++round;
            app::settingswrites::change(file, QStringLiteral("[Test]"), [value](QVariantMap &values) {
                values.insert(QStringLiteral("Ours/round"), value);
            });
            app::settingswrites::finish(file, tvxtest::scaledMs(30000), false);
        }
        other.join();
        QVERIFY(app::settingswrites::finish(file, tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
        QCOMPARE(tvxtest::iniTextValue(file, QStringLiteral("Ours/round")), QString::number(round));
        QStringList lost;
        for (int i = 0; i < kKeys; ++i) {
            if (tvxtest::iniTextValue(file, QStringLiteral("Theirs/k%1").arg(i)) != QString::number(i))
                lost.append(QString::number(i));
        }
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lost.join(QLatin1Char(' '))));
    }

    // What the previous release reads: the file a write leaves is byte for byte the one QSettings
    // leaves after the same changes, over a file it wrote, for every kind of value and key.
    void aWriteIsWhatQSettingsWrites_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QVariantMap>("changes"); // an invalid value removes the key
        const QByteArray none;
        QTest::newRow("texts") << none
                               << QVariantMap{{"Text/plain", "plain"},
                                              {"Text/separators", "a;b,c=d"},
                                              {"Text/blanks", " both ends "},
                                              {"Text/at", "@Variant(not one)"},
                                              {"Text/nul", QString::fromUtf16(u"a\0b", 3)},
                                              {"Text/wide", QString::fromUtf8("中文 é1")},
                                              {"Text/escapes", "tab\tline\nquote\"back\\slash\x01"
                                                               "A"},
                                              {"Text/empty", ""}};
        QTest::newRow("numbers and kinds") << none
                                           << QVariantMap{{"Kinds/bool", true},
                                                          {"Kinds/int", -42},
                                                          {"Kinds/double", 0.1},
                                                          {"Kinds/large", 1e20},
                                                          {"Kinds/longlong", Q_INT64_C(9007199254740993)},
                                                          {"Kinds/list", QStringList{"a", "b,c", " d"}},
                                                          {"Kinds/emptyList", QStringList{}},
                                                          {"Kinds/oneItem", QVariantList{7}},
                                                          {"Kinds/bytes", QByteArray("by\x01tes")},
                                                          {"Kinds/rect", QRect(1, 2, 3, 4)},
                                                          {"Kinds/size", QSize(5, 6)},
                                                          {"Kinds/point", QPoint(-7, 8)}};
        QTest::newRow("keys and groups") << none
                                         << QVariantMap{{"top", 1},
                                                        {"General/named", 2},
                                                        {"g/sub/key", 3},
                                                        {"With space/key %1", 4},
                                                        {QString::fromUtf8("组/键"), 5},
                                                        {"Z/first", 6},
                                                        {"A/last", 7}};
        QTest::newRow("merged into a file: what it held kept, sections by name")
            << QByteArray("[General]\ntop=x\n\n[video]\nhue=0\n\n[player]\nvolume=100\ngone=1\n\n"
                          "[PlayerListPanel]\nthumbnailMode=true\n")
            << QVariantMap{{"video/hue", 5},    {"audio/new", "yes"},
                           {"Added/key", 1},    {"player/gone", QVariant()},
                           {"top", QVariant()}, {"PlayerListPanel/z", 2}};
    }
    void aWriteIsWhatQSettingsWrites()
    {
        QFETCH(QByteArray, before);
        QFETCH(QVariantMap, changes);
        static int rows = 0;
        const QString folder = tvxtest::scratchPath(QStringLiteral("format/%1").arg(++rows));
        QVERIFY(QDir().mkpath(folder));
        const QString ours = folder + QStringLiteral("/ours.ini");
        const QString theirs = folder + QStringLiteral("/theirs.ini");
        // Files no QSettings of this process has seen: it reads them from the disk, as another
        // process would.
        if (!before.isEmpty()) {
            for (const QString &file : {ours, theirs})
                tvxtest::writeFile(file, before);
        }
        {
            QSettings settings(theirs, QSettings::IniFormat);
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
                if (it.value().isValid())
                    settings.setValue(it.key(), it.value());
                else
                    settings.remove(it.key());
            }
        }
        app::settingswrites::change(ours, QStringLiteral("[Test]"), [&changes](QVariantMap &values) {
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
                if (it.value().isValid())
                    values.insert(it.key(), it.value());
                else
                    values.remove(it.key());
            }
        });
        QVERIFY(app::settingswrites::finish(ours, tvxtest::scaledMs(30000), false) == Outcome::OnDisk);
        QFile oursFile(ours);
        QFile theirsFile(theirs);
        QVERIFY(oursFile.open(QIODevice::ReadOnly) && theirsFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(oursFile.readAll()), QString::fromLatin1(theirsFile.readAll()));
    }

    // One write waits for the disk once: the new text's sync before its rename, no lock file's.
    void aWriteSyncsOnce()
    {
        const QString file = tvxtest::scratchPath(QStringLiteral("syncs/counted.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        const auto changeTo = [&file](int value) {
            app::settingswrites::change(file, QStringLiteral("[Test]"), [value](QVariantMap &values) {
                values.insert(QStringLiteral("Group/key"), value);
            });
            return app::settingswrites::finish(file, tvxtest::scaledMs(30000), false) == Outcome::OnDisk;
        };
        QVERIFY(changeTo(1)); // the file made
        tvxtest::syncsCountedIn = QFile::encodeName(QFileInfo(file).absolutePath());
        tvxtest::countedSyncs = 0;
        for (int value = 2; value <= 4; ++value)
            QVERIFY(changeTo(value));
        const int syncs = tvxtest::countedSyncs;
        tvxtest::syncsCountedIn.clear();
        QCOMPARE(tvxtest::iniTextValue(file, QStringLiteral("Group/key")), QStringLiteral("4"));
        QCOMPARE(syncs, 3);
    }
};

QTEST_GUILESS_MAIN(SettingsMergeTest)
#include "tst_settingsmerge.moc"
