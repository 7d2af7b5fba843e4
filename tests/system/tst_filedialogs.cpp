// The file and folder pickers, driven through their window as the user would: the folder listed,
// rows chosen, names typed, the storage under them held.
#include "HeldDisk.h"
#include "TestSupport.h"
#include "core/SettingsFileWrites.h"
#include "i18n/I18n.h"
#include "i18n/I18nService.h"
#include "media/MediaFormats.h"
#include "system/FileDialogService.h"
#include "system/FolderListing.h"
#include "tasks/PoolJob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

QQuickWindow *shownPicker()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->objectName() == QLatin1String("filePickerDialog") && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    return nullptr;
}

FolderListing *listingOf(QQuickWindow *picker)
{
    return qobject_cast<FolderListing *>(picker->property("listing").value<QObject *>());
}

// A list the picker's document holds, as C++ reads it back.
QVariantList listOf(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant().toList()
                                                       : value.toList();
}

struct Seen
{
    QString title;
    QString folder;
    QString mode;
    QVariantList filters;
    QStringList places;
};

// Once the picker shows, records what it shows and runs the action on it; the action is called
// again, every 10 ms, until it answers true (its step done), so that it can wait for a listing.
void whenPickerOpens(Seen *seen, std::function<bool(QQuickWindow *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    auto recorded = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, action, recorded] {
        QQuickWindow *picker = shownPicker();
        if (!picker)
            return;
        if (!*recorded) {
            *recorded = true;
            seen->title = picker->title();
            seen->folder = listingOf(picker)->folder();
            seen->mode = picker->property("mode").toString();
            seen->filters = listOf(picker->property("filters"));
            seen->places.clear();
            for (const QVariant &place : listOf(picker->property("places")))
                seen->places << place.toMap().value(QStringLiteral("path")).toString();
        }
        if (action(picker)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void call(QQuickWindow *picker, const char *function, const QVariant &arg = QVariant())
{
    if (arg.isValid())
        QMetaObject::invokeMethod(picker, function, Q_ARG(QVariant, arg));
    else
        QMetaObject::invokeMethod(picker, function);
}

bool listed(QQuickWindow *picker, const QString &folder)
{
    const FolderListing *listing = listingOf(picker);
    return listing->folder() == folder && listing->status() == QLatin1String("ready");
}

void typeName(QQuickWindow *picker, const QString &text)
{
    picker->findChild<QObject *>(QStringLiteral("filePickerName"))->setProperty("text", text);
}

// A step action: goes to folder, then, once it is listed, types names and accepts.
std::function<bool(QQuickWindow *)> acceptIn(const QString &folder, const QString &typed)
{
    auto asked = std::make_shared<bool>(false);
    return [folder, typed, asked](QQuickWindow *picker) {
        if (!*asked) {
            *asked = true;
            call(picker, "goTo", folder);
        }
        if (!listed(picker, folder))
            return false;
        typeName(picker, typed);
        call(picker, "acceptChoice");
        return true;
    };
}

bool cancel(QQuickWindow *picker)
{
    call(picker, "cancel");
    return true;
}

// The chosen folder is written on the file's writer thread: the file is read once it has ended
// what it was handed (the limit only catches a hang).
void waitForSettingsWrites()
{
    QVERIFY(app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) ==
            app::DeferredFileWriter::Outcome::OnDisk);
}

QByteArray settingsBytes()
{
    waitForSettingsWrites();
    QFile f(FileDialogService::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString storedLastDirectory()
{
    waitForSettingsWrites();
    return QSettings(FileDialogService::settingsFilePath(), QSettings::IniFormat)
        .value(QStringLiteral("file_dialog/last_directory"))
        .toString();
}

void storeLastDirectory(const QString &folder)
{
    waitForSettingsWrites(); // an earlier pick's, which would write over what follows
    {
        QSettings s(FileDialogService::settingsFilePath(), QSettings::IniFormat);
        if (folder.isEmpty())
            s.remove(QStringLiteral("file_dialog/last_directory"));
        else
            s.setValue(QStringLiteral("file_dialog/last_directory"), folder);
    }
    app::settingswrites::rereadForTests(FileDialogService::settingsFilePath());
}

QString url(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

enum class Held { RememberedFolderOnDeadShare, FolderVisitedOnDeadShare, HomeSyncs };

// Whether a call held so far was the GUI thread's (this thread's).
bool guiThreadHeld(const tvxtest::HeldDisk &disk)
{
    const QByteArray self = QByteArray::number(qint64(::syscall(SYS_gettid)));
    for (const QByteArray &line : disk.heldCalls())
        if (line.split(' ').value(3) == self)
            return true;
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Held)

class FileDialogsTest : public QObject
{
    Q_OBJECT
    QString m_media;
    QString m_output;
    QString m_share;
    QString m_desktop;
    QQmlEngine *m_engine = nullptr;
    I18nService m_i18n;

    void wire(FileDialogService &service) { service.setEngine(m_engine); }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        // The picker's texts from the catalog, as the page has them.
        QVERIFY(m_i18n.initialize(QStringLiteral(":/i18n/zh-CN.properties"), QStringLiteral("zh-CN")));
        m_engine = new QQmlEngine(this);
        m_engine->rootContext()->setContextProperty(QStringLiteral("i18n"), &m_i18n);
        m_desktop = QDir::homePath() + QStringLiteral("/Desktop");
        QDir().mkpath(m_desktop);
        m_media = tvxtest::scratchPath(QStringLiteral("media in/片"));
        tvxtest::writeFile(m_media + QStringLiteral("/a.mp4"), "x");
        tvxtest::writeFile(m_media + QStringLiteral("/b c.mkv"), "x");
        tvxtest::writeFile(m_media + QStringLiteral("/s.srt"), "x");
        QDir().mkpath(m_media + QStringLiteral("/sub"));
        m_output = tvxtest::scratchPath(QStringLiteral("out folder"));
        QDir().mkpath(m_output);
        // A share that stops answering and the program's data folder in the home, whose syncs
        // and renames stall, both while the flag exists (tests/support/preload_shim.c, linked in).
        // Set before any worker runs: the shim reads them at every call, from every thread.
        m_share = tvxtest::scratchPath(QStringLiteral("share"));
        QDir().mkpath(m_share + QStringLiteral("/films"));
        qputenv("TVX_SHIM_DEAD_SHARE_DIR", QFile::encodeName(m_share));
        qputenv("TVX_SHIM_HOLD_DIR",
                QFile::encodeName(QFileInfo(FileDialogService::settingsFilePath()).absolutePath()));
        qputenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(tvxtest::scratchPath(QStringLiteral("held"))));
        qputenv("TVX_SHIM_HELD_LOG", QFile::encodeName(tvxtest::scratchPath(QStringLiteral("held.log"))));
    }

    // The listing as the pool job makes it: folders first, then the files the patterns match
    // (whatever the case of their names), each in the user's order, numbers by their value.
    void listingOrderAndFilters()
    {
        const QString folder = tvxtest::scratchPath(QStringLiteral("order"));
        for (const char *name : {"clip10.MP4", "clip9.mp4", "Notes.txt", "b.mkv"})
            tvxtest::writeFile(folder + QLatin1Char('/') + QLatin1String(name), "x");
        for (const char *name : {"z folder", "A folder", "folder 2"})
            QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(name));
        const auto names = [&](const QStringList &patterns, bool foldersOnly) {
            QVector<FolderListing::Entry> entries;
            if (!FolderListing::list(folder, patterns, foldersOnly, &entries))
                return QStringList{QStringLiteral("<unreadable>")};
            QStringList out;
            for (const FolderListing::Entry &entry : entries)
                out << entry.name + (entry.folder ? QStringLiteral("/") : QString());
            return out;
        };
        QCOMPARE(names({QStringLiteral("*.mp4"), QStringLiteral("*.mkv")}, false),
                 (QStringList{"A folder/", "folder 2/", "z folder/", "b.mkv", "clip9.mp4", "clip10.MP4"}));
        QCOMPARE(names({QStringLiteral("*")}, false),
                 (QStringList{"A folder/", "folder 2/", "z folder/", "b.mkv", "clip9.mp4", "clip10.MP4",
                              "Notes.txt"}));
        QCOMPARE(names({}, true), (QStringList{"A folder/", "folder 2/", "z folder/"}));
        QCOMPARE(names({}, false).size(), 7);
        QCOMPARE(names({}, true).size(), 3);
        QVector<FolderListing::Entry> none;
        QVERIFY(!FolderListing::list(folder + QStringLiteral("/b.mkv"), {}, false, &none));
        QVERIFY(!FolderListing::list(folder + QStringLiteral("/gone"), {}, false, &none));
    }

    // The side bar's mounts: sticks where the desktop mounts them and network shares, by their
    // names with the table's escapes undone; the system's own mounts left out.
    void mountedPlacesFromTheTable()
    {
        const QByteArray table = "/dev/vda1 / ext4 rw 0 0\n"
                                 "proc /proc proc rw 0 0\n"
                                 "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
                                 "/dev/sdc1 /run/media/u/disk ext4 rw 0 0\n"
                                 "nas:/films /srv/films nfs4 rw 0 0\n"
                                 "//nas/music /home/u/music cifs rw 0 0\n"
                                 "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
                                 "tmpfs /mnt/ram tmpfs rw 0 0\n";
        QStringList seen;
        for (const QVariant &place : FileDialogService::mountedPlaces(table)) {
            const QVariantMap p = place.toMap();
            seen << p.value(QStringLiteral("name")).toString() + QLatin1Char('|') +
                        p.value(QStringLiteral("path")).toString() + QLatin1Char('|') +
                        p.value(QStringLiteral("kind")).toString();
        }
        QCOMPARE(seen, (QStringList{"MY STICK|/media/u/MY STICK|removable",
                                    "disk|/run/media/u/disk|removable", "films|/srv/films|share",
                                    "music|/home/u/music|share", "ram|/mnt/ram|removable"}));
    }

    void picksFilesAndRemembersTheFolder()
    {
        storeLastDirectory(QString());
        FileDialogService service;
        wire(service);
        Seen seen;
        // Two rows chosen by the user's clicks: one, then another with Ctrl.
        auto step = std::make_shared<int>(0);
        QStringList shownNames;
        whenPickerOpens(&seen, [&, step](QQuickWindow *picker) {
            if (*step == 0) {
                call(picker, "goTo", m_media);
                ++*step;
            }
            if (!listed(picker, m_media))
                return false;
            FolderListing *listing = listingOf(picker);
            shownNames.clear();
            for (int row = 0; row < listing->rowCount(); ++row)
                shownNames << listing->nameAt(row);
            QMetaObject::invokeMethod(picker, "chooseRow", Q_ARG(QVariant, listing->indexOfName("a.mp4")),
                                      Q_ARG(QVariant, int(Qt::NoModifier)));
            QMetaObject::invokeMethod(picker, "chooseRow", Q_ARG(QVariant, listing->indexOfName("b c.mkv")),
                                      Q_ARG(QVariant, int(Qt::ControlModifier)));
            call(picker, "acceptChoice");
            return true;
        });
        const QStringList urls = service.pickPlayableMediaFiles();
        QCOMPARE(urls, (QStringList{url(m_media + QStringLiteral("/a.mp4")),
                                    url(m_media + QStringLiteral("/b c.mkv"))}));
        QCOMPARE(seen.title, i18n::t(QStringLiteral("ui.file_dialog.title.pick_media_files")));
        QCOMPARE(seen.mode, QStringLiteral("files"));
        QCOMPARE(seen.folder, m_desktop);
        QCOMPARE(seen.places.mid(0, 3), (QStringList{QDir::homePath(), m_desktop, QStringLiteral("/")}));
        // The media filter first: the subtitle is not offered, the folder is.
        QCOMPARE(shownNames, (QStringList{"sub", "a.mp4", "b c.mkv"}));
        QCOMPARE(seen.filters.size(), 2);
        QCOMPARE(seen.filters.first().toMap().value("text").toString(),
                 i18n::t(QStringLiteral("ui.file_dialog.filter.media")) + QStringLiteral(" (") +
                     media::playableWildcardPattern() + QLatin1Char(')'));
        QCOMPARE(seen.filters.last().toMap().value("patterns").toStringList(), QStringList{"*"});
        QCOMPARE(storedLastDirectory(), m_media);

        // The folder picker starts there too, and stores the chosen folder itself.
        whenPickerOpens(&seen, acceptIn(m_output, QString()));
        QCOMPARE(service.pickFolder(), url(m_output));
        QCOMPARE(seen.folder, m_media);
        QCOMPARE(seen.mode, QStringLiteral("folder"));
        QCOMPARE(seen.title, i18n::t(QStringLiteral("ui.file_dialog.title.pick_folder")));
        QCOMPARE(storedLastDirectory(), m_output);

        FileDialogService nextRun;
        QCOMPARE(nextRun.initialDirectory(), m_output);
    }

    // What the user types in the name field: a name not in the folder is refused with a word and
    // the picker stays; a folder's name, or a whole path, goes there; the all-files filter shows
    // every file.
    void typedNames()
    {
        FileDialogService service;
        wire(service);
        Seen seen;
        auto step = std::make_shared<int>(0);
        QString refusal;
        whenPickerOpens(&seen, [&, step](QQuickWindow *picker) {
            switch (*step) {
            case 0:
                call(picker, "goTo", m_media);
                ++*step;
                return false;
            case 1:
                if (!listed(picker, m_media))
                    return false;
                typeName(picker, QStringLiteral("s.srt")); // hidden by the media filter
                call(picker, "acceptChoice");
                refusal = picker->property("message").toString();
                typeName(picker, QStringLiteral("sub"));
                call(picker, "acceptChoice");
                ++*step;
                return false;
            case 2:
                if (!listed(picker, m_media + QStringLiteral("/sub")))
                    return false;
                typeName(picker, m_media);
                call(picker, "acceptChoice");
                ++*step;
                return false;
            default:
                if (!listed(picker, m_media))
                    return false;
                call(picker, "selectFilter", 1);
                if (!listed(picker, m_media) || listingOf(picker)->indexOfName("s.srt") < 0)
                    return false;
                typeName(picker, QStringLiteral("\"s.srt\" \"a.mp4\""));
                call(picker, "acceptChoice");
                return true;
            }
        });
        QCOMPARE(service.pickVideoToolMediaFiles(), (QStringList{url(m_media + QStringLiteral("/s.srt")),
                                                                 url(m_media + QStringLiteral("/a.mp4"))}));
        QVERIFY(refusal.contains(QStringLiteral("s.srt")));

        // The folder picker: a whole path typed goes there, a name not in it is refused, and the
        // folder shown is then the choice.
        auto folderStep = std::make_shared<int>(0);
        QString folderRefusal;
        whenPickerOpens(&seen, [&, folderStep](QQuickWindow *picker) {
            if (*folderStep == 0) {
                typeName(picker, m_output);
                call(picker, "acceptChoice");
                ++*folderStep;
            }
            if (!listed(picker, m_output))
                return false;
            typeName(picker, QStringLiteral("no such folder"));
            call(picker, "acceptChoice");
            folderRefusal = picker->property("message").toString();
            typeName(picker, QString());
            call(picker, "acceptChoice");
            return true;
        });
        QCOMPARE(service.pickFolder(), url(m_output));
        QVERIFY(folderRefusal.contains(QStringLiteral("no such folder")));
    }

    void cancellingLeavesEverythingAlone_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::newRow("files") << "files";
        QTest::newRow("file") << "file";
        QTest::newRow("subtitle") << "subtitle";
        QTest::newRow("folder") << "folder";
    }
    void cancellingLeavesEverythingAlone()
    {
        QFETCH(QString, picker);
        FileDialogService service;
        wire(service);
        Seen seen;
        whenPickerOpens(&seen, cancel);
        const QByteArray before = settingsBytes();
        QVariant result;
        if (picker == QLatin1String("files"))
            result = service.pickVideoToolMediaFiles();
        else if (picker == QLatin1String("file"))
            result = service.pickVideoToolMediaFile();
        else if (picker == QLatin1String("subtitle"))
            result = service.pickSubtitleFile();
        else
            result = service.pickFolder();
        QVERIFY(result.type() == QVariant::StringList ? result.toStringList().isEmpty()
                                                      : result.toString().isEmpty());
        QCOMPARE(settingsBytes(), before);
        QVERIFY(tvxtest::waitUntil([] { return !shownPicker(); }));
    }

    // One picker at a time: a second caller while one is open gets nothing, and the first
    // picker still answers its own caller.
    void secondCallerWhilePickingGetsNothing()
    {
        FileDialogService service;
        wire(service);
        Seen seen;
        QString second = QStringLiteral("<not asked>");
        auto asked = std::make_shared<bool>(false);
        const auto choose = acceptIn(m_media, QStringLiteral("a.mp4"));
        whenPickerOpens(&seen, [&, asked, choose](QQuickWindow *picker) {
            if (!*asked) {
                *asked = true;
                second = service.pickSubtitleFile();
            }
            return choose(picker);
        });
        QCOMPARE(service.pickMediaFile(), url(m_media + QStringLiteral("/a.mp4")));
        QCOMPARE(second, QString());
    }

    void subtitleTitleAndFilter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString()
                               << i18n::t(QStringLiteral("ui.file_dialog.title.pick_subtitle_file"));
        QTest::newRow("blank") << QStringLiteral("   ")
                               << i18n::t(QStringLiteral("ui.file_dialog.title.pick_subtitle_file"));
        QTest::newRow("given, untrimmed") << QStringLiteral(" 主字幕 ") << QStringLiteral(" 主字幕 ");
    }
    void subtitleTitleAndFilter()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        FileDialogService service;
        wire(service);
        Seen seen;
        whenPickerOpens(&seen, acceptIn(m_media, QStringLiteral("s.srt")));
        QCOMPARE(service.pickSubtitleFile(title), url(m_media + QStringLiteral("/s.srt")));
        QCOMPARE(seen.title, shown);
        QCOMPARE(seen.mode, QStringLiteral("file"));
        QCOMPARE(seen.filters.first().toMap().value("text").toString(),
                 i18n::t(QStringLiteral("ui.file_dialog.filter.subtitle")) + QStringLiteral(" (") +
                     media::subtitleWildcardPattern() + QLatin1Char(')'));
    }

    // Storage that stops answering as the user picks: the remembered folder on a share that went
    // away, a folder of it the user goes to, the home's syncs stalled as the choice is stored.
    // The GUI thread goes on turning and never meets the storage; the picker says the folder
    // does not answer and takes the user elsewhere, and no late listing replaces where they went.
    void heldStorageLeavesTheGuiTurning_data()
    {
        QTest::addColumn<Held>("held");
        QTest::newRow("remembered folder on a dead share") << Held::RememberedFolderOnDeadShare;
        QTest::newRow("a folder of a dead share, visited") << Held::FolderVisitedOnDeadShare;
        QTest::newRow("the home's syncs held") << Held::HomeSyncs;
    }
    void heldStorageLeavesTheGuiTurning()
    {
        QFETCH(Held, held);
        const QString films = m_share + QStringLiteral("/films");
        storeLastDirectory(held == Held::RememberedFolderOnDeadShare ? films : QString());
        FileDialogService service; // made before the window, while everything answers
        wire(service);
        Seen seen;
        QString shownWhileHeld;
        QStringList lateListing;
        {
            tvxtest::HeldDisk disk(tvxtest::scaledMs(10000));
            tvxtest::GuiGapMeter gaps;
            if (held == Held::FolderVisitedOnDeadShare) {
                auto step = std::make_shared<int>(0);
                const auto choose = acceptIn(m_media, QStringLiteral("a.mp4"));
                whenPickerOpens(&seen, [&, step, choose](QQuickWindow *picker) {
                    if (*step == 0) {
                        call(picker, "goTo", films);
                        ++*step;
                    }
                    if (*step == 1) {
                        if (listingOf(picker)->status() != QLatin1String("notAnswering"))
                            return false;
                        shownWhileHeld = picker->findChild<QObject *>(QStringLiteral("filePickerStatus"))
                                             ->property("text")
                                             .toString();
                        ++*step;
                    }
                    return choose(picker);
                });
            } else {
                whenPickerOpens(&seen, acceptIn(m_media, QStringLiteral("a.mp4")));
            }
            QCOMPARE(service.pickMediaFile(), url(m_media + QStringLiteral("/a.mp4")));
            const QString wrong =
                tvxtest::guiTurnsWhileTheDiskHolds(disk, gaps, QString::fromLatin1(QTest::currentDataTag()));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QVERIFY2(!guiThreadHeld(disk), disk.heldCalls().join(", ").constData());
            // The remembered folder did not answer in time, or there was none: the desktop.
            QCOMPARE(seen.folder, m_desktop);
        }
        if (held == Held::FolderVisitedOnDeadShare)
            QCOMPARE(shownWhileHeld, m_i18n.t(QStringLiteral("ui.file_dialog.status.not_answering")));
        QCOMPARE(storedLastDirectory(), m_media);

        if (held == Held::RememberedFolderOnDeadShare) {
            // Away is not gone: the share answers again, and the picker opens there again once
            // the choice above is forgotten.
            storeLastDirectory(films);
            FileDialogService again;
            wire(again);
            QCOMPARE(again.initialDirectory(), films);
            QVERIFY(tvxtest::waitUntil([&] {
                whenPickerOpens(&seen, cancel);
                again.pickFolder();
                return seen.folder == films;
            }));
        }
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(30000)));
    }

    // A listing that comes after the user went elsewhere never replaces where they went.
    void lateListingIsDropped()
    {
        const QString films = m_share + QStringLiteral("/films");
        tvxtest::writeFile(films + QStringLiteral("/late.mp4"), "x");
        FolderListing listing;
        {
            tvxtest::HeldDisk disk(tvxtest::scaledMs(10000));
            listing.setFolder(films);
            QVERIFY(tvxtest::waitUntil([&] { return !disk.heldCalls().isEmpty(); }));
            // A quit now would not wait for the share.
            QVERIFY(pooljob::waitForOwedJobs(0));
            listing.setFolder(m_media);
            QVERIFY(tvxtest::waitUntil([&] { return listing.status() == QLatin1String("ready"); }));
        }
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(30000)));
        QCoreApplication::processEvents();
        QCOMPARE(listing.folder(), m_media);
        QVERIFY(listing.indexOfName(QStringLiteral("a.mp4")) >= 0);
        QCOMPARE(listing.indexOfName(QStringLiteral("late.mp4")), -1);
        QCOMPARE(listing.status(), QStringLiteral("ready"));
        // And a folder that is gone says so.
        listing.setFolder(m_media + QStringLiteral("/gone"));
        QVERIFY(tvxtest::waitUntil([&] { return listing.status() == QLatin1String("unreadable"); }));
        QCOMPARE(listing.rowCount(), 0);
    }

    void deletedFolderFallsBack()
    {
        const QString gone = tvxtest::scratchPath(QStringLiteral("gone"));
        QDir().mkpath(gone);
        storeLastDirectory(gone + QStringLiteral("  "));
        QCOMPARE(FileDialogService().initialDirectory(), gone);
        QDir(gone).removeRecursively();
        FileDialogService service;
        QCOMPARE(service.initialDirectory(), m_desktop);
        QVERIFY(storedLastDirectory().startsWith(gone)); // ignored, not erased
        // Decided as the service is made, before the window: opening a picker looks at no folder.
        QDir(m_desktop).removeRecursively();
        QCOMPARE(service.initialDirectory(), m_desktop);
        QCOMPARE(FileDialogService().initialDirectory(), QDir::homePath());
        QDir().mkpath(m_desktop);
    }

    void nativeDialogSwitch()
    {
        FileDialogService service;
        QSignalSpy spy(&service, &FileDialogService::useNativeDialogChanged);
        service.setUseNativeDialog(true);
        QCOMPARE(spy.count(), 0);
        service.setUseNativeDialog(false);
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_MAIN(FileDialogsTest)
#include "tst_filedialogs.moc"
