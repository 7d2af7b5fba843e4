// Modal pickers with the remembered folder in "file_dialog.ini".
#include "system/FileDialogService.h"

#include "core/AppPaths.h"
#include "core/FileUrl.h"
#include "core/Log.h"
#include "core/SettingsFileWrites.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QProxyStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleOption>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

const char kLastDirectoryKey[] = "file_dialog/last_directory";
// The group Qt's file dialog writes its state to, whole, at each end of a dialog.
const char kToolkitDialogGroup[] = "FileDialog";

QString filterLabel(const QString &text)
{
    const int paren = text.indexOf(QLatin1Char('('));
    const QString label = (paren > 0 ? text.left(paren) : text).trimmed();
    return label.isEmpty() ? text : label;
}

QString catalogText(const char *key)
{
    return i18n::t(QString::fromLatin1(key));
}

// Qt's style looks up every standard icon of its widgets (a dialog's buttons, its side bar, its
// files and folders) in the user's icon theme: a search of every folder of the theme, the home's
// among them (~/.icons, ~/.local/share/icons), tens of thousands of look-ups on the GUI thread as
// the first dialog shows and again after any change of theme. This style answers them all with
// the images compiled into Qt, taken once as it is made, before the window: nothing of the theme
// is asked afterwards. Application-wide, for a dialog's children ask the application's style.
class CompiledInIconStyle : public QProxyStyle
{
public:
    explicit CompiledInIconStyle(const QString &baseKey) : QProxyStyle(baseKey)
    {
        // Qt's styles take their own images in place of the theme's when told to leave the
        // desktop's settings alone: told so only while the icons are taken.
        const bool desktopAware = QApplication::desktopSettingsAware();
        QApplication::setDesktopSettingsAware(false);
        QStyleOption leftToRight;
        leftToRight.direction = Qt::LeftToRight;
        QStyleOption rightToLeft;
        rightToLeft.direction = Qt::RightToLeft;
        for (int pixmap = 0; pixmap <= int(SP_LineEditClearButton); ++pixmap) {
            const auto standard = StandardPixmap(pixmap);
            m_leftToRight.insert(pixmap, baseStyle()->standardIcon(standard, &leftToRight));
            m_rightToLeft.insert(pixmap, baseStyle()->standardIcon(standard, &rightToLeft));
        }
        QApplication::setDesktopSettingsAware(desktopAware);
    }

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        const bool rightToLeft =
            option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const QHash<int, QIcon> &icons = rightToLeft ? m_rightToLeft : m_leftToRight;
        const auto found = icons.constFind(int(pixmap));
        return found != icons.constEnd() ? *found : QProxyStyle::standardIcon(pixmap, option, widget);
    }

private:
    QHash<int, QIcon> m_leftToRight;
    QHash<int, QIcon> m_rightToLeft;
};

// The icons of a dialog's files and folders, told apart as Qt's own provider does, from the
// application's style, without the platform theme's icon for each file's type (a search of the
// user's icon theme by the type's name).
class DialogIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override
    {
        const QStyle *style = QApplication::style();
        // The dialog's model hands over what its own thread found out: nothing here looks again,
        // but for the entries it already holds as it takes the provider (below).
        const QString path = info.absoluteFilePath();
        if (path.isEmpty() || path == QDir::rootPath())
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        if (QThread::currentThread() == QCoreApplication::instance()->thread() && m_handingOver)
            return style->standardIcon(path == m_home ? QStyle::SP_DirHomeIcon : QStyle::SP_DirIcon);
        if (info.isFile())
            return style->standardIcon(info.isSymLink() ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
        if (!info.isDir())
            return QIcon();
        if (info.isSymLink())
            return style->standardIcon(QStyle::SP_DirLinkIcon);
        return style->standardIcon(path == m_home ? QStyle::SP_DirHomeIcon : QStyle::SP_DirIcon);
    }

    // While a dialog takes the provider, its model asks again for the icon of every entry it
    // holds, each through a QFileInfo made anew, on the GUI thread: a look at each. Those entries
    // are the folders the dialog was made with (the one it opens in, the side bar's, their
    // parents; the model has taken in no listing yet), so they are told apart by their paths.
    // Set and read on the GUI thread only.
    void setHandingOver(bool handingOver) { m_handingOver = handingOver; }

private:
    const QString m_home = QDir::homePath();
    bool m_handingOver = false;
};

} // namespace

FileDialogService::FileDialogService(QObject *parent)
    : QObject(parent), m_iconProvider(std::make_unique<DialogIconProvider>())
{
    // Set by the first service, which the program makes before the window.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        !dynamic_cast<CompiledInIconStyle *>(QApplication::style()))
        QApplication::setStyle(new CompiledInIconStyle(QApplication::style()->objectName()));
    loadLastDirectory();
    const QString desktop = QDir::fromNativeSeparators(app::desktopPath());
    m_fallbackDirectory = !desktop.isEmpty() && QFileInfo::exists(desktop) ? desktop : app::homePath();

    // Qt's file dialog reads its own state from "QtProject.conf" in the user's configuration
    // folder as it is made, and writes it back there as it is destroyed, with a lock file and two
    // syncs, on the GUI thread; nothing in Qt turns that off. Its user-scope settings point at a
    // copy in the runtime folder (memory, or a private folder at worst), and the state goes
    // between the copy and the user's file on the pool: in once now, out after each dialog. Only
    // the file dialog's own group goes either way; the program shows no other dialog of Qt's.
    const QString copy = m_toolkitStateCopy;
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFileInfo(copy).absolutePath());
    startPoolJob(pooljob::Lane::Bulk, [copy, file = m_toolkitStateFile] {
        QVariantMap stored;
        {
            QSettings user(file, QSettings::IniFormat);
            user.beginGroup(QString::fromLatin1(kToolkitDialogGroup));
            for (const QString &key : user.allKeys())
                stored.insert(key, user.value(key));
        }
        // What a dialog wrote meanwhile is newer than the file's.
        QSettings state(copy, QSettings::IniFormat);
        state.beginGroup(QString::fromLatin1(kToolkitDialogGroup));
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            if (!state.contains(it.key()))
                state.setValue(it.key(), it.value());
    });
}

FileDialogService::~FileDialogService() = default;

QString FileDialogService::toolkitStateCopyPath()
{
    return QDir(app::runtimeDirPath()).filePath(QStringLiteral("toolkit/QtProject.conf"));
}

QString FileDialogService::toolkitStateFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("QtProject.conf"));
}

void FileDialogService::keepToolkitState()
{
    // The quit waits for it: the dialog's folders and history would be lost without it.
    startPoolJob(pooljob::Where(pooljob::Lane::Bulk).awaitedAtQuit(true),
                 [copy = m_toolkitStateCopy, file = m_toolkitStateFile] {
                     QVariantMap state;
                     {
                         QSettings dialogs(copy, QSettings::IniFormat);
                         dialogs.beginGroup(QString::fromLatin1(kToolkitDialogGroup));
                         for (const QString &key : dialogs.allKeys())
                             state.insert(key, dialogs.value(key));
                     }
                     if (state.isEmpty())
                         return;
                     // As the dialog itself would: its group's keys set, the rest of the file as others left
                     // it.
                     QSettings user(file, QSettings::IniFormat);
                     user.beginGroup(QString::fromLatin1(kToolkitDialogGroup));
                     for (auto it = state.constBegin(); it != state.constEnd(); ++it)
                         user.setValue(it.key(), it.value());
                 });
}

void FileDialogService::setUseNativeDialog(bool value)
{
    if (m_useNativeDialog == value)
        return;
    m_useNativeDialog = value;
    emit useNativeDialogChanged();
}

QString FileDialogService::settingsFilePath()
{
    return app::appDataFilePath(QStringLiteral("file_dialog.ini"));
}

QStringList FileDialogService::nameFilters(const QString &filterKey, const QString &pattern)
{
    const QString label = filterLabel(i18n::t(filterKey));
    // Qt's dialog reads the patterns from the parentheses; without " (*)" the all-files entry
    // would match nothing at all.
    return {QStringLiteral("%1 (%2)").arg(label, pattern),
            catalogText("ui.file_dialog.filter.all") + QStringLiteral(" (*)")};
}

QStringList FileDialogService::pickPlayableMediaFiles()
{
    return openFiles(
        catalogText("ui.file_dialog.title.pick_media_files"),
        nameFilters(QStringLiteral("ui.file_dialog.filter.media"), media::playableWildcardPattern()));
}

QStringList FileDialogService::pickMediaFiles()
{
    return pickPlayableMediaFiles();
}

QStringList FileDialogService::pickTranscodeMediaFiles()
{
    return openFiles(
        catalogText("ui.file_dialog.title.pick_media_files"),
        nameFilters(QStringLiteral("ui.file_dialog.filter.media"), media::transcodeInputWildcardPattern()));
}

QStringList FileDialogService::pickVideoToolMediaFiles()
{
    return openFiles(
        catalogText("ui.file_dialog.title.pick_media_files"),
        nameFilters(QStringLiteral("ui.file_dialog.filter.media"), media::videoToolInputWildcardPattern()));
}

bool FileDialogService::isVideoToolMediaFile(const QString &path) const
{
    return media::isSupportedVideoToolInputPath(path);
}

QString FileDialogService::pickPlayableMediaFile()
{
    return openFile(
        catalogText("ui.file_dialog.title.pick_media_file"),
        nameFilters(QStringLiteral("ui.file_dialog.filter.media"), media::playableWildcardPattern()));
}

QString FileDialogService::pickMediaFile()
{
    return pickPlayableMediaFile();
}

QString FileDialogService::pickVideoToolMediaFile()
{
    return openFile(
        catalogText("ui.file_dialog.title.pick_media_file"),
        nameFilters(QStringLiteral("ui.file_dialog.filter.media"), media::videoToolInputWildcardPattern()));
}

QString FileDialogService::pickSubtitleFile(const QString &title)
{
    const QString shown =
        title.trimmed().isEmpty() ? catalogText("ui.file_dialog.title.pick_subtitle_file") : title;
    return openFile(shown, nameFilters(QStringLiteral("ui.file_dialog.filter.subtitle"),
                                       media::subtitleWildcardPattern()));
}

QString FileDialogService::pickFolder()
{
    return openFolder(catalogText("ui.file_dialog.title.pick_folder"));
}

QFileDialog::Options FileDialogService::buildDialogOptions() const
{
    return m_useNativeDialog ? QFileDialog::Options()
                             : QFileDialog::Options(QFileDialog::DontUseNativeDialog);
}

QString FileDialogService::initialDirectory() const
{
    return m_lastDirectory.isEmpty() ? m_fallbackDirectory : m_lastDirectory;
}

FileDialogService::FolderLook FileDialogService::lookAt(const QString &folder)
{
    for (auto it = m_looks.begin(); it != m_looks.end();)
        it = it->job.isFinished() ? m_looks.erase(it) : std::next(it);
    const auto waiting = m_looks.constFind(folder);
    if (waiting != m_looks.constEnd())
        return *waiting;
    FolderLook look{PoolJob(), std::make_shared<std::atomic_bool>(false)};
    look.job = startPoolJob(pooljob::Lane::Interactive,
                            [folder, answer = look.folder] { answer->store(QFileInfo(folder).isDir()); });
    // It only reads: the quit does not wait for a share that went away.
    look.job.abandon();
    m_looks.insert(folder, look);
    return look;
}

FileDialogService::DialogStart FileDialogService::prepareDialog()
{
    // Qt's dialog looks on this thread, as it is made, at the folder it is handed, and at the
    // folders its saved state names (the last one visited, the side bar's, the history): one on a
    // share that went away would hold the window for as long as the share is gone. Every look
    // starts at once, so that the fallback's answer is there when the remembered folder has none.
    // The home itself may be on a network, so the last resort needs no look: the root of the
    // system's disk, which holds the program's own code and so answers whenever it runs at all.
    const QDeadlineTimer deadline(kStartFolderLookMs);
    QStringList candidates;
    if (!m_lastDirectory.isEmpty())
        candidates << m_lastDirectory;
    candidates << m_fallbackDirectory;
    QList<FolderLook> looks;
    for (const QString &folder : qAsConst(candidates))
        looks << lookAt(folder);

    DialogStart start;
    QSettings copy(m_toolkitStateCopy, QSettings::IniFormat);
    copy.beginGroup(QString::fromLatin1(kToolkitDialogGroup));
    QStringList named;
    for (const QString &key : copy.allKeys())
        start.keptState.insert(key, copy.value(key));
    QStringList urls{copy.value(QStringLiteral("lastVisited")).toString()};
    urls << copy.value(QStringLiteral("shortcuts")).toStringList()
         << copy.value(QStringLiteral("history")).toStringList();
    QList<FolderLook> stateLooks;
    for (const QString &url : qAsConst(urls)) {
        const QString folder = QUrl(url).toLocalFile();
        if (!folder.isEmpty() && !named.contains(folder)) {
            named << folder;
            stateLooks << lookAt(folder);
        }
    }

    start.folder = QDir::rootPath();
    for (int i = 0; i < looks.size(); ++i) {
        if (looks.at(i).job.waitForFinished(int(deadline.remainingTime())) && looks.at(i).folder->load()) {
            start.folder = candidates.at(i);
            break;
        }
    }
    // A folder that answers, even "not there", costs the dialog nothing; one that does not
    // answer keeps the whole state from it (Qt would look at the last folder visited first).
    start.stateKept =
        std::any_of(stateLooks.cbegin(), stateLooks.cend(), [&deadline](const FolderLook &look) {
            return !look.job.waitForFinished(int(deadline.remainingTime()));
        });
    if (start.stateKept) {
        TVX_LOG_WARN << "[FileDialog] a folder of the dialog's saved state does not answer: the dialog"
                     << "opens without it";
        copy.remove(QString());
    } else {
        start.keptState.clear();
    }
    return start;
}

void FileDialogService::endDialog(const DialogStart &start)
{
    if (!start.stateKept) {
        keepToolkitState();
        return;
    }
    QSettings copy(m_toolkitStateCopy, QSettings::IniFormat);
    copy.beginGroup(QString::fromLatin1(kToolkitDialogGroup));
    // Where the dialog ended is where Qt's next dialog goes first, whatever the state says.
    const QVariant lastVisited = copy.value(QStringLiteral("lastVisited"));
    copy.remove(QString());
    for (auto it = start.keptState.constBegin(); it != start.keptState.constEnd(); ++it)
        copy.setValue(it.key(), it.value());
    if (lastVisited.isValid())
        copy.setValue(QStringLiteral("lastVisited"), lastVisited);
}

QStringList FileDialogService::runDialog(const QString &title, const QString &folder,
                                         QFileDialog::FileMode mode, const QStringList &filters)
{
    QFileDialog dialog(nullptr, title, folder);
    QFileDialog::Options options = buildDialogOptions();
    if (mode == QFileDialog::Directory)
        options |= QFileDialog::ShowDirsOnly;
    dialog.setOptions(options);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // Once its widgets exist: Qt hands a provider to the dialog's model, which is made with them.
    auto *icons = static_cast<DialogIconProvider *>(m_iconProvider.get());
    icons->setHandingOver(true);
    dialog.setIconProvider(icons);
    icons->setHandingOver(false);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QStringList FileDialogService::openFiles(const QString &title, const QStringList &filters)
{
    const DialogStart start = prepareDialog();
    const QStringList selection = runDialog(title, start.folder, QFileDialog::ExistingFiles, filters);
    endDialog(start);
    rememberDirectoryFromSelection(selection, false);
    return toFileUrls(selection);
}

QString FileDialogService::openFile(const QString &title, const QStringList &filters)
{
    const DialogStart start = prepareDialog();
    const QString chosen = runDialog(title, start.folder, QFileDialog::ExistingFile, filters).value(0);
    endDialog(start);
    rememberDirectoryFromSelection(chosen.isEmpty() ? QStringList() : QStringList{chosen}, false);
    return toFileUrl(chosen);
}

QString FileDialogService::openFolder(const QString &title)
{
    const DialogStart start = prepareDialog();
    const QString chosen = runDialog(title, start.folder, QFileDialog::Directory, {}).value(0);
    endDialog(start);
    rememberDirectoryFromSelection(chosen.isEmpty() ? QStringList() : QStringList{chosen}, true);
    return toFileUrl(chosen);
}

void FileDialogService::rememberDirectoryFromSelection(const QStringList &selection, bool folderChosen)
{
    if (selection.isEmpty())
        return;
    const QString first = selection.first().trimmed();
    if (first.isEmpty())
        return;
    const QFileInfo info(first);
    m_lastDirectory =
        QDir::fromNativeSeparators(folderChosen ? info.absoluteFilePath() : info.absolutePath());
    saveLastDirectory();
}

void FileDialogService::loadLastDirectory()
{
    const QString stored = QDir::fromNativeSeparators(app::settingswrites::values(m_settingsFile)
                                                          .value(QString::fromLatin1(kLastDirectoryKey))
                                                          .toString()
                                                          .trimmed());
    m_lastDirectory = (!stored.isEmpty() && QFileInfo::exists(stored)) ? stored : QString();
}

void FileDialogService::saveLastDirectory()
{
    // Chosen in a dialog once the window is up: the file's writer thread waits for the disk.
    app::settingswrites::change(m_settingsFile, QStringLiteral("[FileDialog]"),
                                [folder = m_lastDirectory](QVariantMap &values) {
                                    if (folder.isEmpty())
                                        values.remove(QString::fromLatin1(kLastDirectoryKey));
                                    else
                                        values.insert(QString::fromLatin1(kLastDirectoryKey), folder);
                                });
}

QString FileDialogService::toFileUrl(const QString &path)
{
    if (path.trimmed().isEmpty())
        return QString();
    return app::fileUrlFromLocalPath(path);
}

QStringList FileDialogService::toFileUrls(const QStringList &paths)
{
    QStringList urls;
    for (const QString &path : paths) {
        const QString url = toFileUrl(path);
        if (!url.isEmpty())
            urls << url;
    }
    return urls;
}
