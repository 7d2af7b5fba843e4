#include "system/FolderListing.h"

#include "core/AppPaths.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

FolderListing::FolderListing(QObject *parent) : QAbstractListModel(parent)
{
    m_slowTimer.setSingleShot(true);
    m_slowTimer.setInterval(kNotAnsweringMs);
    connect(&m_slowTimer, &QTimer::timeout, this, [this] {
        if (m_status == QLatin1String("loading"))
            setStatus(QStringLiteral("notAnswering"));
    });
}

FolderListing::~FolderListing()
{
    m_job.abandon();
}

void FolderListing::setFolder(const QString &path)
{
    QString folder = path.trimmed();
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = app::homePath() + folder.mid(1);
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return;
    // Names only: the folder's storage is asked nothing here.
    folder = QDir::cleanPath(folder);
    const bool moved = folder != m_folder;
    m_folder = folder;
    if (moved)
        emit folderChanged();
    reload();
}

QString FolderListing::parentFolder() const
{
    if (m_folder.isEmpty() || m_folder == QDir::rootPath())
        return QString();
    return QDir::cleanPath(m_folder + QStringLiteral("/.."));
}

void FolderListing::setNameFilters(const QStringList &patterns)
{
    if (patterns == m_nameFilters)
        return;
    m_nameFilters = patterns;
    emit nameFiltersChanged();
    reload();
}

void FolderListing::setFoldersOnly(bool only)
{
    if (only == m_foldersOnly)
        return;
    m_foldersOnly = only;
    emit foldersOnlyChanged();
    reload();
}

void FolderListing::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void FolderListing::reload()
{
    if (m_folder.isEmpty())
        return;
    m_job.abandon();
    beginResetModel();
    m_entries.clear();
    endResetModel();
    emit countChanged();
    setStatus(QStringLiteral("loading"));
    m_slowTimer.start();

    struct Listed
    {
        bool ok = false;
        QVector<Entry> entries;
    };
    // Jobs of one storage queue behind the one it holds: going back and forth into a share that
    // went away costs one thread, not one a visit.
    // It only reads, for the picker alone: the quit does not wait for a share that went away.
    const pooljob::Where where = pooljob::Where(pooljob::Lane::Interactive)
                                     .readsBeside(m_folder + QLatin1Char('/'))
                                     .awaitedAtQuit(false);
    m_job = startPoolJob(
        where, this,
        [folder = m_folder, patterns = m_nameFilters, only = m_foldersOnly] {
            Listed listed;
            listed.ok = list(folder, patterns, only, &listed.entries);
            return listed;
        },
        [this](Listed listed) {
            m_slowTimer.stop();
            beginResetModel();
            m_entries = std::move(listed.entries);
            endResetModel();
            emit countChanged();
            setStatus(listed.ok ? QStringLiteral("ready") : QStringLiteral("unreadable"));
        });
}

bool FolderListing::list(const QString &folder, const QStringList &patterns, bool foldersOnly,
                         QVector<Entry> *entries)
{
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return false;
    const QDir::Filters kinds =
        QDir::AllDirs | QDir::NoDotAndDotDot | (foldersOnly ? QDir::Filters() : QDir::Files);
    const QStringList matching =
        foldersOnly || patterns.contains(QStringLiteral("*")) ? QStringList() : patterns;
    const QFileInfoList infos = dir.entryInfoList(matching, kinds, QDir::Unsorted);
    entries->reserve(infos.size());
    for (const QFileInfo &info : infos)
        entries->append(
            Entry{info.fileName(), info.isDir(), info.isDir() ? 0 : info.size(), info.lastModified()});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries->begin(), entries->end(), [&collator](const Entry &a, const Entry &b) {
        if (a.folder != b.folder)
            return a.folder;
        const int order = naturalCompare(collator, a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
}

int FolderListing::naturalCompare(const QCollator &collator, const QString &a, const QString &b)
{
    // Runs of digits by their value ("clip9" before "clip10"), the rest by the collator. Qt's
    // own numeric mode is not there in every locale (the C locale compares code points).
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitsA = a.at(i).isDigit();
        const bool digitsB = b.at(j).isDigit();
        int endA = i;
        while (endA < a.size() && a.at(endA).isDigit() == digitsA)
            ++endA;
        int endB = j;
        while (endB < b.size() && b.at(endB).isDigit() == digitsB)
            ++endB;
        const QStringRef runA = a.midRef(i, endA - i);
        const QStringRef runB = b.midRef(j, endB - j);
        int order = 0;
        if (digitsA && digitsB) {
            int zerosA = 0;
            while (zerosA < runA.size() - 1 && runA.at(zerosA) == QLatin1Char('0'))
                ++zerosA;
            int zerosB = 0;
            while (zerosB < runB.size() - 1 && runB.at(zerosB) == QLatin1Char('0'))
                ++zerosB;
            const QStringRef valueA = runA.mid(zerosA);
            const QStringRef valueB = runB.mid(zerosB);
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1)
                                                   : valueA.compare(valueB);
        } else {
            order = collator.compare(runA.toString(), runB.toString());
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    return (a.size() - i) - (b.size() - j);
}

int FolderListing::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

QVariant FolderListing::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return QVariant();
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.name;
    case PathRole:
        return pathAt(index.row());
    case IsFolderRole:
        return entry.folder;
    case SizeRole:
        return entry.size;
    case ModifiedRole:
        return entry.modified;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> FolderListing::roleNames() const
{
    return {{NameRole, "name"},
            {PathRole, "path"},
            {IsFolderRole, "isFolder"},
            {SizeRole, "size"},
            {ModifiedRole, "modified"}};
}

int FolderListing::indexOfName(const QString &name) const
{
    for (int row = 0; row < m_entries.size(); ++row)
        if (m_entries.at(row).name == name)
            return row;
    return -1;
}

QString FolderListing::nameAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row).name : QString();
}

QString FolderListing::pathAt(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return QString();
    return m_folder == QDir::rootPath() ? m_folder + m_entries.at(row).name
                                        : m_folder + QLatin1Char('/') + m_entries.at(row).name;
}

bool FolderListing::isFolderAt(int row) const
{
    return row >= 0 && row < m_entries.size() && m_entries.at(row).folder;
}
