// Modal pickers of the program's own, with the remembered folder in "file_dialog.ini".
#include "system/FileDialogService.h"

#include "core/AppPaths.h"
#include "core/FileUrl.h"
#include "core/Log.h"
#include "core/SettingsFileWrites.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"

#include "system/FolderListing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>

namespace {

const char kLastDirectoryKey[] = "file_dialog/last_directory";

// The text before the first parenthesis, trimmed: "Subtitles (*.srt *.ass)" gives "Subtitles".
// When that part is empty ("(*)" or "  (x)"), the whole text is kept.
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

// "label (patterns)" as the picker's filter list gets it: the label, and the patterns apart.
QVariantMap filterEntry(const QString &filter)
{
    // The last pair of parentheses is used, so parentheses inside the label do not split the
    // patterns. "Media (*.mp4 *.mkv)" gives ["*.mp4", "*.mkv"]. A filter with no parentheses, or
    // with empty ones, falls back to ["*"].
    const int open = filter.lastIndexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    QStringList patterns;
    if (open >= 0 && close > open)
        patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {{QStringLiteral("label"), filterLabel(filter)},
            {QStringLiteral("text"), filter},
            {QStringLiteral("patterns"), patterns.isEmpty() ? QStringList{QStringLiteral("*")} : patterns}};
}

QVariantMap place(const QString &name, const QString &path, const QString &kind)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}};
}

// The mount table's names carry blanks and the like as octal escapes ("\040").
QString unescapeMountPath(const QByteArray &field)
{
    QByteArray out;
    // Each backslash followed by three octal digits becomes one byte: "/media/usb\040stick" reads
    // "/media/usb stick". A backslash without three valid digits after it is copied as it is.
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    // The mount table holds raw bytes, so they are decoded with the local file-name encoding.
    return QFile::decodeName(out);
}

} // namespace

FileDialogService::FileDialogService(QObject *parent) : QObject(parent)
{
    loadLastDirectory();
    const QString desktop = QDir::fromNativeSeparators(app::desktopPath());
    // Fallback is the Desktop when it exists, otherwise the home; fixedPlaces lists a Desktop
    // place only when the two differ.
    m_fallbackDirectory = !desktop.isEmpty() && QFileInfo::exists(desktop) ? desktop : app::homePath();
}

FileDialogService::~FileDialogService() = default;

void FileDialogService::setPicking(bool picking)
{
    if (picking == m_picking)
        return;
    m_picking = picking;
    emit pickingChanged();
}

void FileDialogService::setEngine(QQmlEngine *engine)
{
    m_engine = engine;
}

// Home first, then the Desktop only when the fallback is not the home itself, then the root; the
// order is the order the picker shows.
QVariantList FileDialogService::fixedPlaces() const
{
    const QString home = app::homePath();
    QVariantList places{place(catalogText("ui.file_dialog.place.home"), home, QStringLiteral("home"))};
    if (m_fallbackDirectory != home)
        places << place(catalogText("ui.file_dialog.place.desktop"), m_fallbackDirectory,
                        QStringLiteral("desktop"));
    places << place(catalogText("ui.file_dialog.place.root"), QDir::rootPath(), QStringLiteral("root"));
    return places;
}

// Each mount-table line is "device point type ...". A mount is kept when its point lies under
// /media/, /mnt/ or /run/media/, or when its type is a network share. "/" and system mounts are
// therefore skipped. The kind is "share" whenever the type is a share, even under /mnt/. Repeated
// points appear once. The shown name is the last path segment: "/media/usb" shows "usb".
QVariantList FileDialogService::mountedPlaces(const QByteArray &mountTable)
{
    static const QStringList kShareTypes{QStringLiteral("nfs"), QStringLiteral("nfs4"),
                                         QStringLiteral("cifs"), QStringLiteral("smb3"),
                                         QStringLiteral("fuse.sshfs")};
    QVariantList places;
    QStringList seen;
    for (const QByteArray &line : mountTable.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Blank lines, such as the one after the final newline, have fewer than three fields and
        // are skipped.
        if (fields.size() < 3)
            continue;
        const QString point = unescapeMountPath(fields.at(1));
        const QString type = QString::fromLatin1(fields.at(2));
        const bool removable = point.startsWith(QLatin1String("/media/")) ||
                               point.startsWith(QLatin1String("/mnt/")) ||
                               point.startsWith(QLatin1String("/run/media/"));
        if ((!removable && !kShareTypes.contains(type)) || seen.contains(point))
            continue;
        seen << point;
        const QString name = point.mid(point.lastIndexOf(QLatin1Char('/')) + 1);
        places << place(name.isEmpty() ? point : name, point,
                        kShareTypes.contains(type) ? QStringLiteral("share") : QStringLiteral("removable"));
    }
    return places;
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

// The translated label is stripped of any pattern text of its own and given the one passed in:
// label "Subtitles" and pattern "*.srt *.ass" give "Subtitles (*.srt *.ass)", followed by the
// all-files entry.
QStringList FileDialogService::nameFilters(const QString &filterKey, const QString &pattern)
{
    const QString label = filterLabel(i18n::t(filterKey));
    // The picker reads the patterns from the parentheses; without " (*)" the all-files entry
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
    // Same picker and filter as pickPlayableMediaFiles.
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
    // Same picker and filter as pickPlayableMediaFile.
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
    // A blank or whitespace-only title falls back to the catalog's subtitle title.
    const QString shown =
        title.trimmed().isEmpty() ? catalogText("ui.file_dialog.title.pick_subtitle_file") : title;
    return openFile(shown, nameFilters(QStringLiteral("ui.file_dialog.filter.subtitle"),
                                       media::subtitleWildcardPattern()));
}

QString FileDialogService::pickFolder()
{
    return openFolder(catalogText("ui.file_dialog.title.pick_folder"));
}

QString FileDialogService::initialDirectory() const
{
    // The remembered folder wins whenever one is set.
    return m_lastDirectory.isEmpty() ? m_fallbackDirectory : m_lastDirectory;
}

FileDialogService::FolderLook FileDialogService::lookAt(const QString &folder)
{
    // Finished looks are dropped first. An unfinished look for the same folder is handed back
    // instead of a second probe, so a share that hangs is asked only once across pickers.
    for (auto it = m_looks.begin(); it != m_looks.end();)
        it = it->job.isFinished() ? m_looks.erase(it) : std::next(it);
    const auto waiting = m_looks.constFind(folder);
    if (waiting != m_looks.constEnd())
        return *waiting;
    // The flag is shared between the pool job and every caller holding this look. It starts false,
    // so a look that has not finished reads as "not a folder".
    FolderLook look{PoolJob(), std::make_shared<std::atomic_bool>(false)};
    look.job = startPoolJob(pooljob::Lane::Interactive,
                            [folder, answer = look.folder] { answer->store(QFileInfo(folder).isDir()); });
    // It only reads: the quit does not wait for a share that went away.
    look.job.abandon();
    m_looks.insert(folder, look);
    return look;
}

QString FileDialogService::startFolder()
{
    // A picker that opened on a share that went away would only say so: the user asked for the
    // files they went to last, or for the Desktop. Both looks start at once, so that the
    // fallback's answer is there when the remembered folder has none. The home itself may be on
    // a network, so the last resort needs no look: the root of the system's disk, which holds
    // the program's own code and so answers whenever it runs at all.
    const QDeadlineTimer deadline(kStartFolderLookMs);
    // The remembered folder is tried before the fallback, and both looks are started before any
    // wait.
    QStringList candidates;
    if (!m_lastDirectory.isEmpty())
        candidates << m_lastDirectory;
    candidates << m_fallbackDirectory;
    QList<FolderLook> looks;
    for (const QString &folder : qAsConst(candidates))
        looks << lookAt(folder);
    for (int i = 0; i < looks.size(); ++i)
        if (looks.at(i).job.waitForFinished(int(deadline.remainingTime())) && looks.at(i).folder->load())
            return candidates.at(i);
    TVX_LOG_WARN << "[FileDialog] neither the remembered folder nor the fallback answered: the picker"
                 << "opens at the root";
    return QDir::rootPath();
}

QStringList FileDialogService::runDialog(const QString &title, Mode mode, const QStringList &filters)
{
    // A caller in the page waits for its answer in a loop of its own, as a modal dialog makes
    // it; a second caller meanwhile (a shortcut of the page under the picker) is answered with
    // nothing rather than a picker stacked on the first.
    if (!m_engine || m_picking)
        return {};
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qml/components/FilePickerDialog.qml")));
    if (component.status() != QQmlComponent::Ready) {
        TVX_LOG_WARN << "[FileDialog] the picker cannot be made:" << component.errorString();
        return {};
    }
    // From here on every exit path calls setPicking(false), the early return after a failed create
    // included.
    setPicking(true);
    const QString folder = startFolder();
    // The listing has no parent until the window exists. It is deleted by hand if creation fails,
    // and after that it belongs to the window.
    auto *listing = new FolderListing;
    listing->setFoldersOnly(mode == Mode::Folder);
    QVariantList filterEntries;
    for (const QString &filter : filters)
        filterEntries << filterEntry(filter);
    // The picker opens on the first filter, so the listing starts with that filter's patterns.
    if (!filterEntries.isEmpty())
        listing->setNameFilters(
            filterEntries.first().toMap().value(QStringLiteral("patterns")).toStringList());

    QObject *created = component.create(m_engine->rootContext());
    auto *window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        delete created;
        delete listing;
        setPicking(false);
        return {};
    }
    listing->setParent(window);
    window->setTitle(title);
    window->setProperty("mode", mode == Mode::Files  ? QStringLiteral("files")
                                : mode == Mode::File ? QStringLiteral("file")
                                                     : QStringLiteral("folder"));
    window->setProperty("listing", QVariant::fromValue<QObject *>(listing));
    window->setProperty("filters", filterEntries);
    window->setProperty("places", fixedPlaces());
    // Tying the picker to the focused window keeps it above that window, and it is centred on that
    // window's frame.
    if (QWindow *over = QGuiApplication::focusWindow()) {
        window->setTransientParent(over);
        // Over the window it serves, as a desktop's own dialogs open.
        const QRect area = over->frameGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    listing->setFolder(folder);
    // Sticks and shares come and go: the mounts are read anew for each picker. The table is the
    // kernel's, in memory; the quit need not wait for it.
    startPoolJob(
        pooljob::Where(pooljob::Lane::Interactive).awaitedAtQuit(false), window,
        [] {
            QFile table(QStringLiteral("/proc/self/mounts"));
            return table.open(QIODevice::ReadOnly) ? mountedPlaces(table.readAll()) : QVariantList();
        },
        [window, fixed = fixedPlaces()](const QVariantList &mounted) {
            window->setProperty("places", fixed + mounted);
        });

    QStringList chosen;
    QEventLoop loop;
    // The loop ends on acceptance, on the window being hidden (a cancel or a close), or on its
    // destruction.
    connect(window, SIGNAL(accepted(QVariant)), &loop, SLOT(quit()));
    QObject::connect(window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible)
            loop.quit();
    });
    // A quit ends every loop of the GUI thread, this one too: the picker goes as cancelled.
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    QPointer<QQuickWindow> alive(window);
    window->show();
    window->requestActivate();
    loop.exec();
    // The window may already be gone when the loop returns, so it is reached only through the
    // guarded pointer. Paths are read only when its result says "accepted"; anything else returns
    // an empty list.
    if (alive) {
        if (alive->property("result").toString() == QLatin1String("accepted"))
            chosen = alive->property("chosenPaths").toStringList();
        alive->hide();
        alive->deleteLater();
    }
    setPicking(false);
    return chosen;
}

QStringList FileDialogService::openFiles(const QString &title, const QStringList &filters)
{
    // A cancelled picker gives an empty selection, which leaves the remembered folder unchanged
    // and returns no URLs.
    const QStringList selection = runDialog(title, Mode::Files, filters);
    rememberDirectoryFromSelection(selection, false);
    return toFileUrls(selection);
}

QString FileDialogService::openFile(const QString &title, const QStringList &filters)
{
    // value(0) is empty when nothing was chosen.
    const QString chosen = runDialog(title, Mode::File, filters).value(0);
    rememberDirectoryFromSelection(chosen.isEmpty() ? QStringList() : QStringList{chosen}, false);
    return toFileUrl(chosen);
}

QString FileDialogService::openFolder(const QString &title)
{
    const QString chosen = runDialog(title, Mode::Folder, {}).value(0);
    rememberDirectoryFromSelection(chosen.isEmpty() ? QStringList() : QStringList{chosen}, true);
    return toFileUrl(chosen);
}

// For files, the folder holding the first one is remembered: "/data/films/a.mkv" gives
// "/data/films". For a chosen folder, the folder itself is remembered. An empty or blank selection
// changes nothing and saves nothing.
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
    // A stored folder that no longer exists is dropped, so initialDirectory and startFolder fall
    // back to the Desktop or the home.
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
                                    // An empty folder removes the key rather than storing an empty
                                    // value.
                                    if (folder.isEmpty())
                                        values.remove(QString::fromLatin1(kLastDirectoryKey));
                                    else
                                        values.insert(QString::fromLatin1(kLastDirectoryKey), folder);
                                });
}

QString FileDialogService::toFileUrl(const QString &path)
{
    // Blank paths map to an empty string rather than a URL.
    if (path.trimmed().isEmpty())
        return QString();
    return app::fileUrlFromLocalPath(path);
}

QStringList FileDialogService::toFileUrls(const QStringList &paths)
{
    QStringList urls;
    // Blank paths are left out, so the list can be shorter than its input.
    for (const QString &path : paths) {
        const QString url = toFileUrl(path);
        if (!url.isEmpty())
            urls << url;
    }
    return urls;
}
