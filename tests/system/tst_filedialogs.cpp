// File and folder pickers driven by a timer that accepts or cancels the modal dialog.
#include "HeldDisk.h"
#include "TestSupport.h"
#include "core/SettingsFileWrites.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"
#include "system/FileDialogService.h"
#include "tasks/PoolJob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QIcon>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Seen
{
    QString title;
    QString directory;
    QStringList filters;
    bool nonNative = false;
    QStringList shownFilters; // the file model's filters once the last name filter is chosen
};

// Waits for the modal file dialog, records what it shows, then runs the action on it.
void whenDialogOpens(Seen *seen, std::function<void(QFileDialog *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, action] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        seen->title = dialog->windowTitle();
        seen->directory = dialog->directory().absolutePath();
        seen->filters = dialog->nameFilters();
        seen->nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        if (!seen->filters.isEmpty()) {
            dialog->selectNameFilter(seen->filters.last());
            if (auto *model = dialog->findChild<QFileSystemModel *>())
                seen->shownFilters = model->nameFilters();
        }
        action(dialog);
    });
    timer->start();
}

void acceptFiles(QFileDialog *dialog, const QString &folder, const QStringList &names)
{
    dialog->setDirectory(folder);
    QStringList quoted;
    for (const QString &n : names)
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
        ->setText(names.size() == 1 ? names.first() : quoted.join(QLatin1Char(' ')));
    static_cast<QDialog *>(dialog)->accept();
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

enum class Held { RememberedFolderOnDeadShare, VisitedFolderOnDeadShare, HomeSyncs };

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

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        m_media = tvxtest::scratchPath(QStringLiteral("media in/片"));
        tvxtest::writeFile(m_media + QStringLiteral("/a.mp4"), "x");
        tvxtest::writeFile(m_media + QStringLiteral("/b c.mkv"), "x");
        tvxtest::writeFile(m_media + QStringLiteral("/s.srt"), "x");
        m_output = tvxtest::scratchPath(QStringLiteral("out folder"));
        QDir().mkpath(m_output);
        // A share that stops answering and the configuration folder of the home, whose syncs
        // and renames stall, both while the flag exists (tests/support/preload_shim.c, linked in).
        // Set before any worker runs: the shim reads them at every call, from every thread.
        m_share = tvxtest::scratchPath(QStringLiteral("share"));
        QDir().mkpath(m_share);
        qputenv("TVX_SHIM_DEAD_SHARE_DIR", QFile::encodeName(m_share));
        qputenv("TVX_SHIM_HOLD_DIR", qgetenv("XDG_CONFIG_HOME"));
        qputenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(tvxtest::scratchPath(QStringLiteral("held"))));
        qputenv("TVX_SHIM_HELD_LOG", QFile::encodeName(tvxtest::scratchPath(QStringLiteral("held.log"))));
    }

    // Storage that stops answering as the user picks: the remembered folder, or the folder the
    // dialog was last in, on a share that went away; the home's syncs stalled as the dialog ends.
    // The GUI thread goes on turning and never meets the storage; the dialog opens on the
    // fallback meanwhile, and in the remembered folder again once the share answers; Qt's own
    // state of the dialog reaches the home's file once its syncs go on.
    void heldStorageLeavesTheGuiTurning_data()
    {
        QTest::addColumn<Held>("held");
        QTest::newRow("remembered folder on a dead share") << Held::RememberedFolderOnDeadShare;
        QTest::newRow("folder last visited on a dead share") << Held::VisitedFolderOnDeadShare;
        QTest::newRow("the home's syncs held") << Held::HomeSyncs;
    }
    void heldStorageLeavesTheGuiTurning()
    {
        QFETCH(Held, held);
        const QString remembered = m_share + QStringLiteral("/films");
        QDir().mkpath(remembered);
        waitForSettingsWrites();
        {
            QSettings s(FileDialogService::settingsFilePath(), QSettings::IniFormat);
            if (held == Held::RememberedFolderOnDeadShare)
                s.setValue(QStringLiteral("file_dialog/last_directory"), remembered);
            else
                s.remove(QStringLiteral("file_dialog/last_directory"));
        }
        app::settingswrites::rereadForTests(FileDialogService::settingsFilePath());
        // Where Qt keeps its dialogs' state for the user.
        const QString toolkitState =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                .filePath(QStringLiteral("QtProject.conf"));
        QFile::remove(toolkitState);
        FileDialogService service; // made before the window, while everything answers
        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
        Seen seen;
        // The dialog was last in a folder of the share, or in a healthy one, while it answered.
        const QString visited = held == Held::VisitedFolderOnDeadShare ? remembered : m_media;
        whenDialogOpens(&seen, [&](QFileDialog *d) {
            d->setDirectory(visited);
            d->reject();
        });
        service.pickFolder();
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(5000)));

        {
            tvxtest::HeldDisk disk(tvxtest::scaledMs(10000));
            tvxtest::GuiGapMeter gaps;
            if (held != Held::HomeSyncs) {
                whenDialogOpens(&seen, [](QFileDialog *d) { d->reject(); });
                QCOMPARE(service.pickFolder(), QString());
            } else {
                whenDialogOpens(&seen,
                                [&](QFileDialog *d) { acceptFiles(d, m_media, {QStringLiteral("a.mp4")}); });
                QCOMPARE(service.pickMediaFile(),
                         QUrl::fromLocalFile(m_media + QStringLiteral("/a.mp4")).toString());
            }
            const QString wrong =
                tvxtest::guiTurnsWhileTheDiskHolds(disk, gaps, QString::fromLatin1(QTest::currentDataTag()));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QVERIFY2(!guiThreadHeld(disk), disk.heldCalls().join(", ").constData());
            // The remembered folder did not answer in time, or there was none: the desktop.
            QCOMPARE(seen.directory, desktop);
        }

        if (held == Held::RememberedFolderOnDeadShare) {
            // Away is not gone: the share answers again, and so does the folder.
            QCOMPARE(service.initialDirectory(), remembered);
            QVERIFY(tvxtest::waitUntil([&] {
                whenDialogOpens(&seen, [](QFileDialog *d) { d->reject(); });
                service.pickFolder();
                return seen.directory == remembered;
            }));
        } else {
            if (held == Held::VisitedFolderOnDeadShare) {
                // The share answers again: the dialog gets its state, and gives it back.
                whenDialogOpens(&seen,
                                [&](QFileDialog *d) { acceptFiles(d, m_media, {QStringLiteral("a.mp4")}); });
                QVERIFY(!service.pickMediaFile().isEmpty());
            }
            QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(30000)));
            const QSettings stored(toolkitState, QSettings::IniFormat);
            QCOMPARE(stored.value(QStringLiteral("FileDialog/lastVisited")).toString(),
                     QUrl::fromLocalFile(m_media).toString());
        }
    }

    // The user's icon theme on storage that stops answering (a network home's ~/.icons and
    // ~/.local/share/icons): Qt's widgets look up their icons there on the GUI thread, as each
    // kind of dialog first shows and again after the theme changes. No dialog looks there once
    // the window is up, and each still shows its buttons', files' and folders' icons.
    void iconsNeedNoLookUpInTheUsersTheme_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::newRow("files") << "files";
        QTest::newRow("file") << "file";
        QTest::newRow("folder") << "folder";
    }
    void iconsNeedNoLookUpInTheUsersTheme()
    {
        QFETCH(QString, picker);
        // The offscreen platform names no theme: the one a desktop names, searched in the home
        // first, then in the system's folder, as Qt does.
        const QString homeIcons = m_share + QStringLiteral("/icons");
        QDir().mkpath(homeIcons + QStringLiteral("/hicolor"));
        const auto restoreTheme = qScopeGuard([paths = QIcon::themeSearchPaths(), name = QIcon::themeName()] {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(name);
        });
        QIcon::setThemeSearchPaths({homeIcons, QStringLiteral("/usr/share/icons")});
        // Set anew for every row, as at a change of theme: what an earlier dialog looked up is
        // looked up again.
        QIcon::setThemeName(QStringLiteral("hicolor"));
        FileDialogService service; // made before the window, while everything answers
        service.setUseNativeDialog(false);

        bool iconsShown = false;
        Seen seen;
        {
            tvxtest::HeldDisk disk(tvxtest::scaledMs(5000));
            whenDialogOpens(&seen, [&](QFileDialog *d) {
                const auto *back = d->findChild<QToolButton *>(QStringLiteral("backButton"));
                const QFileIconProvider *icons = d->iconProvider();
                iconsShown = back && !back->icon().isNull() && icons &&
                             !icons->icon(QFileInfo(m_media)).isNull() &&
                             !icons->icon(QFileInfo(m_media + QStringLiteral("/a.mp4"))).isNull();
                d->reject();
            });
            if (picker == QLatin1String("files"))
                QVERIFY(service.pickPlayableMediaFiles().isEmpty());
            else if (picker == QLatin1String("file"))
                QVERIFY(service.pickSubtitleFile().isEmpty());
            else
                QVERIFY(service.pickFolder().isEmpty());
            QVERIFY2(!guiThreadHeld(disk), disk.heldCalls().join(", ").constData());
        }
        QVERIFY(iconsShown);
    }

    void chosenFolderIsRememberedAcrossPickersAndRuns()
    {
        QFile::remove(FileDialogService::settingsFilePath());
        app::settingswrites::rereadForTests(FileDialogService::settingsFilePath());
        FileDialogService service;
        Seen seen;
        whenDialogOpens(&seen, [&](QFileDialog *d) {
            acceptFiles(d, m_media, {QStringLiteral("a.mp4"), QStringLiteral("b c.mkv")});
        });
        const QStringList urls = service.pickPlayableMediaFiles();
        QCOMPARE(urls, (QStringList{QUrl::fromLocalFile(m_media + QStringLiteral("/a.mp4")).toString(),
                                    QUrl::fromLocalFile(m_media + QStringLiteral("/b c.mkv")).toString()}));
        QCOMPARE(seen.title, i18n::t(QStringLiteral("ui.file_dialog.title.pick_media_files")));
        QCOMPARE(seen.directory, QDir::homePath() + QStringLiteral("/Desktop"));
        QCOMPARE(
            seen.filters,
            (QStringList{i18n::t(QStringLiteral("ui.file_dialog.filter.media")) + QStringLiteral(" (") +
                             media::playableWildcardPattern() + QLatin1Char(')'),
                         i18n::t(QStringLiteral("ui.file_dialog.filter.all")) + QStringLiteral(" (*)")}));
        QCOMPARE(seen.shownFilters, QStringList{QStringLiteral("*")}); // the all-files entry shows files
        QCOMPARE(storedLastDirectory(), m_media);

        // The folder picker starts there too, and stores the chosen folder itself.
        whenDialogOpens(&seen, [&](QFileDialog *d) {
            d->setDirectory(m_output);
            static_cast<QDialog *>(d)->accept();
        });
        QCOMPARE(service.pickFolder(), QUrl::fromLocalFile(m_output).toString());
        QCOMPARE(seen.directory, m_media);
        QCOMPARE(seen.title, i18n::t(QStringLiteral("ui.file_dialog.title.pick_folder")));
        QCOMPARE(storedLastDirectory(), m_output);

        FileDialogService nextRun;
        QCOMPARE(nextRun.initialDirectory(), m_output);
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
        Seen seen;
        whenDialogOpens(&seen, [](QFileDialog *d) { d->reject(); });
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
        Seen seen;
        whenDialogOpens(&seen, [&](QFileDialog *d) { acceptFiles(d, m_media, {QStringLiteral("s.srt")}); });
        QCOMPARE(service.pickSubtitleFile(title),
                 QUrl::fromLocalFile(m_media + QStringLiteral("/s.srt")).toString());
        QCOMPARE(seen.title, shown);
        QCOMPARE(seen.filters.first(), i18n::t(QStringLiteral("ui.file_dialog.filter.subtitle")) +
                                           QStringLiteral(" (") + media::subtitleWildcardPattern() +
                                           QLatin1Char(')'));
    }

    void deletedFolderFallsBack()
    {
        const QString gone = tvxtest::scratchPath(QStringLiteral("gone"));
        QDir().mkpath(gone);
        waitForSettingsWrites(); // an earlier pick's, which would write over what follows
        {
            QSettings s(FileDialogService::settingsFilePath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("file_dialog/last_directory"), gone + QStringLiteral("  "));
        }
        app::settingswrites::rereadForTests(FileDialogService::settingsFilePath());
        QCOMPARE(FileDialogService().initialDirectory(), gone);
        QDir(gone).removeRecursively();
        FileDialogService service;
        QCOMPARE(service.initialDirectory(), QDir::homePath() + QStringLiteral("/Desktop"));
        QVERIFY(storedLastDirectory().startsWith(gone)); // ignored, not erased
        // Decided as the service is made, before the window: opening a dialog looks at no folder.
        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
        QDir(desktop).removeRecursively();
        QCOMPARE(service.initialDirectory(), desktop);
        QCOMPARE(FileDialogService().initialDirectory(), QDir::homePath());
        QDir().mkpath(desktop);
    }

    void nativeDialogSwitch()
    {
        FileDialogService service;
        QSignalSpy spy(&service, &FileDialogService::useNativeDialogChanged);
        service.setUseNativeDialog(true);
        QCOMPARE(spy.count(), 0);
        service.setUseNativeDialog(false);
        QCOMPARE(spy.count(), 1);
        Seen seen;
        whenDialogOpens(&seen, [](QFileDialog *d) { d->reject(); });
        service.pickFolder();
        QVERIFY(seen.nonNative);
        whenDialogOpens(&seen, [](QFileDialog *d) { d->reject(); });
        service.pickTranscodeMediaFiles();
        QVERIFY(seen.nonNative);
    }
};

QTEST_MAIN(FileDialogsTest)
#include "tst_filedialogs.moc"
