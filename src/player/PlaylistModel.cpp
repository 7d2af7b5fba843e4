// The persistent play list: its rows, editing and the judgement of what it takes. The playback-mode
// advances are in PlaylistModelAdvance.cpp, "playlist.ini" in PlaylistModelStore.cpp.
#include "player/PlaylistModel.h"

#include "core/FileUrl.h"
#include "core/Log.h"
#include "core/StateFile.h"
#include "media/MediaFormats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

const QString kVideoTag = QStringLiteral("VIDEO");
const QString kAudioTag = QStringLiteral("AUDIO");

// What the entries may take of the file: the reader's bound less room for the other keys.
constexpr qint64 kEntriesBytesBudget = app::kPlaylistStateFileMaxBytes - 1024 * 1024;

QString absoluteForwardSlashPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

QUrl PlaylistModel::urlOfEntry(const QVariant &entry)
{
    return entry.userType() == QMetaType::QString ? QUrl(entry.toString()) : entry.toUrl();
}

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant PlaylistModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const PlaylistItem &item = m_items.at(index.row());
    switch (role) {
    case TitleRole:
        return item.title;
    case MetaRole:
        return item.meta;
    case TagRole:
        return item.tag;
    case SourcePathRole:
        return item.sourcePath;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PlaylistModel::roleNames() const
{
    return {
        {TitleRole, QByteArrayLiteral("title")},
        {MetaRole, QByteArrayLiteral("meta")},
        {TagRole, QByteArrayLiteral("tag")},
        {SourcePathRole, QByteArrayLiteral("sourcePath")},
    };
}

const PlaylistModel::PlaylistItem *PlaylistModel::currentItem() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_items.size())
        return nullptr;
    return &m_items.at(m_currentIndex);
}

QUrl PlaylistModel::currentFileUrl() const
{
    const PlaylistItem *item = currentItem();
    return item ? QUrl::fromLocalFile(item->sourcePath) : QUrl();
}

QString PlaylistModel::currentTitle() const
{
    const PlaylistItem *item = currentItem();
    return item ? item->title : QString();
}

QString PlaylistModel::currentSourcePath() const
{
    const PlaylistItem *item = currentItem();
    return item ? item->sourcePath : QString();
}

QStringList PlaylistModel::sourcePaths() const
{
    QStringList paths;
    paths.reserve(m_items.size());
    for (const PlaylistItem &item : m_items) {
        if (!item.sourcePath.isEmpty())
            paths.append(item.sourcePath);
    }
    return paths;
}

QString PlaylistModel::normalizedSourcePath(const QUrl &fileUrl)
{
    if (!fileUrl.isValid() || fileUrl.isEmpty())
        return QString();
    if (fileUrl.isLocalFile())
        return absoluteForwardSlashPath(fileUrl.toLocalFile());

    const QString text = fileUrl.toString().trimmed();
    if (text.isEmpty())
        return QString(); // a blank text would otherwise name the working folder
    if (text.startsWith(QLatin1String("file:/"))) {
        const QUrl reparsed(text, QUrl::TolerantMode);
        return reparsed.isLocalFile() ? absoluteForwardSlashPath(reparsed.toLocalFile()) : QString();
    }
    return absoluteForwardSlashPath(text);
}

QString PlaylistModel::fileNameFromPath(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString PlaylistModel::baseNameFromFileName(const QString &fileName)
{
    return QFileInfo(fileName).completeBaseName();
}

QString PlaylistModel::mediaTagFromPath(const QString &path)
{
    return media::isVideoPath(path) ? kVideoTag : kAudioTag;
}

bool PlaylistModel::isSupportedMediaFile(const QString &path)
{
    return !path.isEmpty() && media::isSupportedPlayablePath(path);
}

bool PlaylistModel::takesFile(const QString &path, bool handedOver)
{
    return isSupportedMediaFile(path) || (handedOver && !path.isEmpty() && media::hasClaimedMimeType(path));
}

bool PlaylistModel::takesHere(const QString &path, bool handedOver) const
{
    return isSupportedMediaFile(path) || (handedOver && m_takenByJudgement.contains(path));
}

bool PlaylistModel::listedAndTakenByName(const QString &path) const
{
    // Only a playable name, or a handed-over one of a claimed type, joins the list.
    return m_listedPaths.contains(path) && !media::isSupportedSubtitlePath(path);
}

qint64 PlaylistModel::savedBytesBound(const PlaylistItem &item)
{
    // QSettings writes a UTF-16 unit as at most six bytes ("\xffff"), quotes a value and
    // spends a key of at most 40 bytes ("items\100000\source_path=") on each of four values.
    const qint64 units = item.title.size() + item.meta.size() + item.tag.size() + item.sourcePath.size();
    return 6 * units + 4 * (40 + 2 + 1);
}

PlaylistModel::PlaylistItem PlaylistModel::newItem(const QString &sourcePath, const QString &title)
{
    PlaylistItem item;
    item.meta = fileNameFromPath(sourcePath);
    item.title = title.trimmed();
    if (item.title.isEmpty())
        item.title = baseNameFromFileName(item.meta);
    item.tag = mediaTagFromPath(sourcePath);
    item.sourcePath = sourcePath;
    return item;
}

bool PlaylistModel::hasRoomFor(const PlaylistItem &item) const
{
    return roomFor(m_items.size(), m_savedBytesBound, item);
}

bool PlaylistModel::roomFor(int entries, qint64 bytesBound, const PlaylistItem &item)
{
    return entries < kMaxEntries && bytesBound + savedBytesBound(item) <= kEntriesBytesBudget;
}

int PlaylistModel::rowOfPath(const QString &sourcePath) const
{
    if (sourcePath.isEmpty() || !m_listedPaths.contains(sourcePath))
        return -1;
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).sourcePath == sourcePath)
            return row;
    }
    return -1;
}

void PlaylistModel::announceCurrentFile()
{
    // Whatever made another file current was chosen after the hand-over that waits for its disk,
    // and after the openings still judged.
    m_currentOnceJudged.clear();
    ++m_currentChanges;
    emit currentFileUrlChanged();
    // What the file stores did not change, but a write of it that failed is tried again here:
    // the list never waits for the next edit or the quit to reach the disk once it has room.
    // A list on the disk writes nothing.
    saveUnsaved();
}

void PlaylistModel::setCurrentIndex(int index)
{
    settlePendingMoves();
    moveCurrentTo(index);
}

void PlaylistModel::moveCurrentTo(int index)
{
    if (index < 0 || index >= m_items.size())
        index = -1;
    if (index == m_currentIndex)
        return;
    const QUrl previousFileUrl = currentFileUrl();
    m_currentIndex = index;
    emit currentIndexChanged();
    if (currentFileUrl() != previousFileUrl)
        announceCurrentFile();
}

int PlaylistModel::addFile(const QUrl &fileUrl, const QString &title, bool makeCurrent)
{
    return addFile(fileUrl, title, makeCurrent, false);
}

int PlaylistModel::addFile(const QUrl &fileUrl, const QString &title, bool makeCurrent, bool handedOver)
{
    const QString path = normalizedSourcePath(fileUrl);
    if (!takesHere(path, handedOver))
        return -1;

    const int existingRow = rowOfPath(path);
    if (existingRow >= 0) {
        if (makeCurrent)
            setCurrentIndex(existingRow);
        return existingRow;
    }

    const PlaylistItem item = newItem(path, title);
    if (!hasRoomFor(item)) {
        TVX_LOG_WARN << "[Playlist] full at" << m_items.size() << "entries; not added:" << path;
        return -1;
    }

    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    m_listedPaths.insert(item.sourcePath);
    m_savedBytesBound += savedBytesBound(item);
    storedStateChanged();
    endInsertRows();
    emit countChanged();
    if (makeCurrent)
        setCurrentIndex(row);
    return row;
}

void PlaylistModel::addFiles(const QVariantList &fileUrls, bool preserveCurrent, bool handedOver)
{
    if (fileUrls.isEmpty())
        return;
    SaveBatch batch(*this);
    const bool keepCurrent = preserveCurrent && m_currentIndex >= 0;
    const int firstRow = appendFiles(fileUrls, handedOver);
    if (keepCurrent || firstRow < 0)
        return;
    settlePendingMoves();
    const QString &path = m_items.at(firstRow).sourcePath;
    if (m_unjudged.contains(path)) {
        // Listed by its name, its disk not asked yet: the player's load of a FIFO or a device
        // never ends, so it plays once the disk has said it is a file.
        m_currentOnceJudged = path;
        return;
    }
    m_currentOnceJudged.clear();
    setCurrentIndex(firstRow);
}

bool PlaylistModel::currentAwaitsLook() const
{
    return !m_currentOnceJudged.isEmpty();
}

bool PlaylistModel::nameTakenWhenHandedOver(const QString &sourcePath)
{
    return takesFile(sourcePath, true) && !media::isSupportedSubtitlePath(sourcePath);
}

void PlaylistModel::addHandedOverFiles(const QStringList &fileUrls)
{
    HandOver handOver;
    for (const QString &url : fileUrls) {
        const QString path = normalizedSourcePath(QUrl(url));
        // A name this system's encoding cannot read is no name to list: the page asks the disk
        // why (it tells "encoding" apart from "missing"), as it did before names were taken.
        if (path.isEmpty() || media::isSupportedSubtitlePath(path) ||
            app::nameIsUnreadableInSystemEncoding(app::localPathBytesFromUrl(QUrl(url))))
            continue;
        const bool playable = isSupportedMediaFile(path);
        if (!playable)
            handOver.asked << handOver.paths.size();
        handOver.fileUrls << url;
        handOver.paths << path;
        handOver.taken << playable;
    }
    if (handOver.paths.isEmpty())
        return;
    handOver.serial = ++m_lastHandOver;
    handOver.answered = handOver.asked.isEmpty();
    if (!handOver.answered)
        judgeHandedOverNames(handOver);
    m_handOvers.append(handOver);
    listJudgedHandOvers();
    oweWaitingHandOvers();
}

void PlaylistModel::listJudgedHandOvers()
{
    while (!m_handOvers.isEmpty() && m_handOvers.first().answered)
        listHandOver(m_handOvers.takeFirst());
}

void PlaylistModel::listHandOver(const HandOver &handOver)
{
    QVariantList taken;
    QStringList unjudged;
    QSet<QString> takenByWorker;
    for (int index = 0; index < handOver.paths.size(); ++index) {
        if (!handOver.taken.at(index))
            continue;
        const QString &path = handOver.paths.at(index);
        taken << handOver.fileUrls.at(index);
        takenByWorker.insert(path);
        if (!m_listedPaths.contains(path))
            unjudged << path;
    }
    if (taken.isEmpty())
        return;
    // Taken for this listing alone: an answer being delivered meanwhile keeps the names it took.
    const QSet<QString> delivered = m_takenByJudgement;
    m_takenByJudgement.unite(takenByWorker);
    appendFiles(taken, true);
    m_takenByJudgement = delivered;
    QStringList listed;
    for (const QString &path : qAsConst(unjudged)) {
        if (m_listedPaths.contains(path)) {
            listed << path;
            ++m_unjudged[path];
        }
    }
    if (!listed.isEmpty())
        judgeHandOvers(listed);
}

void PlaylistModel::oweWaitingHandOvers()
{
    QStringList owed;
    for (const HandOver &handOver : qAsConst(m_handOvers))
        owed += handOver.fileUrls;
    std::lock_guard<std::mutex> lock(m_owedMutex);
    m_owedHandOvers = owed;
}

QStringList PlaylistModel::owedHandOvers() const
{
    std::lock_guard<std::mutex> lock(m_owedMutex);
    return m_owedHandOvers;
}

int PlaylistModel::appendFiles(const QVariantList &fileUrls, bool handedOver)
{
    SaveBatch batch(*this);
    int firstRow = -1;
    // The new entries go in as one block: a folder of thousands of files is one insertion for
    // the views, not thousands.
    QVector<PlaylistItem> fresh;
    QString firstRefused;
    int refused = 0;
    for (const QVariant &entry : fileUrls) {
        const QString path = normalizedSourcePath(urlOfEntry(entry));
        if (!takesHere(path, handedOver))
            continue;
        if (m_listedPaths.contains(path)) {
            // Until the first new entry is taken, a listed path can only be an earlier row.
            if (firstRow < 0)
                firstRow = rowOfPath(path);
            continue;
        }
        const PlaylistItem item = newItem(path, QString());
        if (!roomFor(m_items.size() + fresh.size(), m_savedBytesBound, item)) {
            if (refused++ == 0)
                firstRefused = path;
            continue;
        }
        if (firstRow < 0)
            firstRow = m_items.size() + fresh.size();
        m_listedPaths.insert(path);
        m_savedBytesBound += savedBytesBound(item);
        fresh.append(item);
    }
    if (refused > 0)
        TVX_LOG_WARN << "[Playlist] full at" << m_items.size() + fresh.size()
                     << "entries; not added:" << firstRefused << "and" << refused - 1 << "more";
    if (!fresh.isEmpty()) {
        const int row = m_items.size();
        beginInsertRows(QModelIndex(), row, row + fresh.size() - 1);
        m_items.append(fresh);
        storedStateChanged();
        endInsertRows();
        emit countChanged();
    }
    return firstRow;
}

bool PlaylistModel::removeRowInternal(int index)
{
    if (index < 0 || index >= m_items.size())
        return false;

    const int oldIndex = m_currentIndex;
    // Taken before the row goes: afterwards the old index may name the following file, and
    // comparing against that would replay the current file when an earlier row is removed.
    const QUrl oldFileUrl = currentFileUrl();
    const bool removedCurrent = index == oldIndex;
    const CurrentRemovalPolicy policy = m_playbackMode == SinglePlayback ? StopPlayback : AdvanceToNextItem;

    int newIndex = oldIndex;
    const int remaining = m_items.size() - 1;
    if (remaining == 0)
        newIndex = -1;
    else if (removedCurrent)
        newIndex = policy == StopPlayback ? -1 : std::min(index, remaining - 1);
    else if (oldIndex > index)
        newIndex = oldIndex - 1;

    beginRemoveRows(QModelIndex(), index, index);
    m_listedPaths.remove(m_items.at(index).sourcePath);
    m_savedBytesBound -= savedBytesBound(m_items.at(index));
    m_items.removeAt(index);
    storedStateChanged();
    // Set before any listener runs, so nobody reads an index that points at the wrong row.
    m_currentIndex = newIndex;
    endRemoveRows();
    emit countChanged();
    if (newIndex != oldIndex)
        emit currentIndexChanged();
    if (removedCurrent || currentFileUrl() != oldFileUrl)
        announceCurrentFile();
    return true;
}

bool PlaylistModel::removeAt(int index)
{
    return removeRowInternal(index);
}

void PlaylistModel::clear()
{
    if (!m_items.isEmpty() || m_currentIndex != -1) {
        beginResetModel();
        const bool hadEntries = !m_items.isEmpty();
        m_items.clear();
        m_listedPaths.clear();
        m_savedBytesBound = 0;
        m_currentIndex = -1;
        if (hadEntries)
            storedStateChanged();
        endResetModel();
        ++m_currentChanges;
        emit countChanged();
        emit currentIndexChanged();
        emit currentFileUrlChanged();
    }
}

bool PlaylistModel::containsFile(const QUrl &fileUrl) const
{
    return rowOfPath(normalizedSourcePath(fileUrl)) >= 0;
}

bool PlaylistModel::isSupportedFileUrl(const QUrl &fileUrl) const
{
    return isSupportedMediaFile(normalizedSourcePath(fileUrl));
}
