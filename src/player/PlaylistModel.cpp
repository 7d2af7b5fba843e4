// The persistent play list: its rows, editing and the judgement of what it takes. The playback-mode
// advances are in PlaylistModelAdvance.cpp, "playlist.ini" in PlaylistModelStore.cpp.
#include "player/PlaylistModel.h"

#include "core/FilePresence.h"
#include "core/FileUrl.h"
#include "core/Log.h"
#include "core/StateFile.h"
#include "media/MediaFormats.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QString kVideoTag = QStringLiteral("VIDEO");
const QString kAudioTag = QStringLiteral("AUDIO");

// What the entries may take of the file: the reader's bound less room for the other keys.
constexpr qint64 kEntriesBytesBudget = app::kPlaylistStateFileMaxBytes - 1024 * 1024;

// An entry of a list QML hands over: a URL, or its text.
QUrl urlOfEntry(const QVariant &entry)
{
    return entry.userType() == QMetaType::QString ? QUrl(entry.toString()) : entry.toUrl();
}

QString absoluteForwardSlashPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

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
    if (!takesFile(path, handedOver))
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
    QVariantList taken;
    QStringList unjudged;
    for (const QString &url : fileUrls) {
        const QString path = normalizedSourcePath(QUrl(url));
        // A name this system's encoding cannot read is no name to list: the page asks the disk
        // why (it tells "encoding" apart from "missing"), as it did before names were taken.
        if (!nameTakenWhenHandedOver(path) ||
            app::nameIsUnreadableInSystemEncoding(app::localPathBytesFromUrl(QUrl(url))))
            continue;
        taken << url;
        if (!m_listedPaths.contains(path))
            unjudged << path;
    }
    if (taken.isEmpty())
        return;
    appendFiles(taken, true);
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

void PlaylistModel::judgeHandOvers(const QStringList &paths)
{
    ++m_judgementsRunning;
    // The user waits to see the file play: a worker of the interactive lane, one for each
    // hand-over, so that a share that holds one holds no other, nor any look at the whole list.
    startPoolJob(
        pooljob::Lane::Interactive, this,
        [paths, abandoned = m_lookAbandoned] {
            LookAnswer answer;
            app::FilePresenceJudge judge;
            for (const QString &path : paths) {
                if (abandoned->load())
                    break;
                const QUrl url = QUrl::fromLocalFile(path);
                const QString reason = fileRefusalReason(url, true);
                // Listed already, it stays while its storage is away, as every entry does; the
                // player's failure to open it tells the user meanwhile.
                if (reason == QLatin1String("missing") && judge.presenceOf(path) == app::FilePresence::Away)
                    continue;
                if (!reason.isEmpty()) {
                    answer.gone << path;
                    answer.refusedHandOvers.append(QVariantMap{{QStringLiteral("url"), url.toString()},
                                                               {QStringLiteral("reason"), reason}});
                }
            }
            return answer;
        },
        [this, paths](const LookAnswer &answer) {
            --m_judgementsRunning;
            handOversJudged(paths, answer);
        });
}

void PlaylistModel::handOversJudged(const QStringList &paths, const LookAnswer &answer)
{
    for (const QString &path : paths) {
        auto it = m_unjudged.find(path);
        if (it != m_unjudged.end() && --it.value() <= 0)
            m_unjudged.erase(it);
    }
    removeGonePaths(answer.gone);
    if (!answer.refusedHandOvers.isEmpty())
        emit handedOverFilesRefused(answer.refusedHandOvers);
    if (m_currentOnceJudged.isEmpty() || m_unjudged.contains(m_currentOnceJudged) ||
        !paths.contains(m_currentOnceJudged))
        return;
    const int row = rowOfPath(std::exchange(m_currentOnceJudged, QString()));
    if (row < 0)
        return;
    const quint64 changesBefore = m_currentChanges;
    moveCurrentTo(row);
    keepLaterChoices(changesBefore);
}

int PlaylistModel::judgeFiles(const QVariantList &fileUrls, bool handedOver)
{
    Judgement judgement;
    judgement.request = ++m_lastJudgement;
    judgement.fileUrls = fileUrls;
    judgement.handedOver = handedOver;
    judgement.currentChanges = m_currentChanges;
    judgement.judged = std::make_shared<JudgedSoFar>();
    QVector<QUrl> asked; // an empty URL: known without its disk
    asked.reserve(fileUrls.size());
    for (const QVariant &entry : fileUrls) {
        const QUrl url = urlOfEntry(entry);
        const QString path = normalizedSourcePath(url);
        judgement.paths << path;
        // A file handed over is listed when it is taken (addHandedOverFiles), and its disk is
        // asked then.
        const bool listedWhenTaken =
            handedOver && m_listedPaths.contains(path) && nameTakenWhenHandedOver(path);
        judgement.listedWhenTaken << listedWhenTaken;
        asked << (listedWhenTaken ? QUrl() : url);
    }
    const int request = judgement.request;
    m_judgements.append(judgement);
    ++m_judgementsRunning;
    startPoolJob(
        pooljob::Lane::Interactive, this,
        [asked, handedOver, judged = judgement.judged, abandoned = m_lookAbandoned] {
            for (const QUrl &url : asked) {
                if (abandoned->load())
                    return;
                const QString reason = url.isEmpty() ? QString() : fileRefusalReason(url, handedOver);
                std::lock_guard<std::mutex> lock(judged->mutex);
                judged->reasons << reason;
            }
        },
        [this, request] { judgementAnswered(request); });
    QTimer::singleShot(kJudgementBoundMs, this, [this, request] { judgementBounded(request); });
    return request;
}

void PlaylistModel::judgementBounded(int request)
{
    for (Judgement &judgement : m_judgements) {
        if (judgement.request == request && !judgement.settled) {
            settleJudgement(judgement);
            deliverJudgements();
            return;
        }
    }
}

void PlaylistModel::judgementAnswered(int request)
{
    --m_judgementsRunning;
    for (Judgement &judgement : m_judgements) {
        if (judgement.request == request && !judgement.settled) {
            settleJudgement(judgement);
            deliverJudgements();
            return;
        }
    }
    // Answered past its bound: the files listed by their names meanwhile are judged as files
    // handed over are, and the others are named now.
    const Judgement late = m_lateJudgements.take(request);
    if (!late.judged)
        return;
    QStringList reasons;
    {
        std::lock_guard<std::mutex> lock(late.judged->mutex);
        reasons = late.judged->reasons;
    }
    LookAnswer answer;
    for (const int index : late.unanswered) {
        const QString reason = reasons.value(index);
        if (reason.isEmpty())
            continue;
        const QString &path = late.paths.at(index);
        if (late.listedByName.contains(path))
            answer.gone << path;
        answer.refusedHandOvers.append(
            QVariantMap{{QStringLiteral("url"), urlOfEntry(late.fileUrls.at(index)).toString()},
                        {QStringLiteral("reason"), reason}});
    }
    handOversJudged(late.listedByName, answer);
}

void PlaylistModel::settleJudgement(Judgement &judgement)
{
    QStringList said;
    {
        std::lock_guard<std::mutex> lock(judgement.judged->mutex);
        said = judgement.judged->reasons;
    }
    judgement.settled = true;
    for (int index = 0; index < judgement.paths.size(); ++index) {
        const QString &path = judgement.paths.at(index);
        if (index < said.size()) {
            judgement.reasons << said.at(index);
            continue;
        }
        const QUrl url = urlOfEntry(judgement.fileUrls.at(index));
        const bool takenByName = takesFile(path, judgement.handedOver) && nameTakenWhenHandedOver(path) &&
                                 !app::nameIsUnreadableInSystemEncoding(app::localPathBytesFromUrl(url));
        judgement.unanswered << index;
        if (!takenByName) {
            judgement.reasons << QVariant(); // named when its disk answers
            continue;
        }
        judgement.reasons << QString();
        if (!m_listedPaths.contains(path) && !judgement.listedByName.contains(path)) {
            judgement.listedByName << path;
            ++m_unjudged[path];
        }
    }
    if (!judgement.unanswered.isEmpty()) {
        TVX_LOG_WARN << "[Playlist] no answer within" << kJudgementBoundMs << "ms from the disk of"
                     << judgement.paths.at(judgement.unanswered.first()) << "and"
                     << judgement.unanswered.size() - 1
                     << "more; taken by their names where the list takes them";
        m_lateJudgements.insert(judgement.request, judgement);
    }
}

void PlaylistModel::deliverJudgements()
{
    while (!m_judgements.isEmpty() && m_judgements.first().settled) {
        Judgement judgement = m_judgements.takeFirst();
        for (int index = 0; index < judgement.paths.size(); ++index) {
            const QVariant reason = judgement.reasons.at(index);
            const QString &path = judgement.paths.at(index);
            if (judgement.listedWhenTaken.at(index) && !m_listedPaths.contains(path)) {
                // Its own judgement refused it meanwhile, and named it (handedOverFilesRefused).
                judgement.reasons[index] = QVariant();
            } else if (reason.isValid() && reason.toString().isEmpty() && !m_listedPaths.contains(path) &&
                       !hasRoomFor(newItem(path, QString()))) {
                judgement.reasons[index] = QStringLiteral("full");
            }
        }
        const quint64 changesBefore = m_currentChanges;
        emit filesJudged(judgement.request, judgement.fileUrls, judgement.reasons,
                         judgement.currentChanges != changesBefore);
        keepLaterChoices(changesBefore);
    }
}

void PlaylistModel::keepLaterChoices(quint64 changesBefore)
{
    for (Judgement &judgement : m_judgements) {
        if (judgement.currentChanges == changesBefore)
            judgement.currentChanges = m_currentChanges;
    }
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
        if (!takesFile(path, handedOver))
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

int PlaylistModel::pruneMissingFiles()
{
    askForWholeLook();
    return 0;
}

void PlaylistModel::askForWholeLook()
{
    m_wholeLookWanted = true;
    startLook();
}

void PlaylistModel::startLook()
{
    if (m_lookRunning || !m_wholeLookWanted)
        return;
    QStringList paths;
    paths.reserve(m_items.size());
    for (const PlaylistItem &item : qAsConst(m_items))
        paths << item.sourcePath;
    m_wholeLookWanted = false;
    m_lookRunning = true;
    // Bulk work: nobody waits for the answer, and a share that does not answer holds one of the
    // pool's threads, not one of those the user waits for.
    startPoolJob(
        pooljob::Lane::Bulk, this,
        [paths = std::move(paths), abandoned = m_lookAbandoned] {
            LookAnswer answer;
            app::FilePresenceJudge judge;
            for (const QString &path : paths) {
                if (abandoned->load())
                    break;
                // Only a file gone from storage that answers leaves: an entry whose stick or share
                // is away stays listed, and plays again once the storage is back.
                if (judge.presenceOf(path) == app::FilePresence::Gone)
                    answer.gone << path;
            }
            return answer;
        },
        [this](const LookAnswer &answer) { lookAnswered(answer); });
}

int PlaylistModel::removeGonePaths(const QStringList &paths, GoneCurrent current)
{
    if (paths.isEmpty())
        return 0;
    const QSet<QString> gone(paths.cbegin(), paths.cend());
    QVector<int> rows;
    for (int row = 0; row < m_items.size(); ++row) {
        if (current == GoneCurrent::Stays && row == m_currentIndex)
            continue;
        if (gone.contains(m_items.at(row).sourcePath))
            rows.append(row);
    }
    SaveBatch batch(*this);
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        removeRowInternal(*it);
    return rows.size();
}

void PlaylistModel::lookAnswered(const LookAnswer &answer)
{
    m_lookRunning = false;
    emit missingFilesPruned(removeGonePaths(answer.gone, GoneCurrent::Stays));
    startLook();
}

bool PlaylistModel::isLookingAtFiles() const
{
    return m_lookRunning || m_searchRunning || !m_searchSettled || m_wholeLookWanted ||
           m_judgementsRunning > 0;
}

bool PlaylistModel::containsFile(const QUrl &fileUrl) const
{
    return rowOfPath(normalizedSourcePath(fileUrl)) >= 0;
}

bool PlaylistModel::isSupportedFileUrl(const QUrl &fileUrl) const
{
    return isSupportedMediaFile(normalizedSourcePath(fileUrl));
}

QString PlaylistModel::fileRefusalReason(const QUrl &fileUrl, bool handedOver)
{
    const QString path = normalizedSourcePath(fileUrl);
    const app::PathKind kind = app::pathKindOf(QFile::encodeName(path));
    if (kind == app::PathKind::Missing)
        return app::urlNamesUnreadableExistingFile(fileUrl) ? QStringLiteral("encoding")
                                                            : QStringLiteral("missing");
    if (kind == app::PathKind::Folder)
        return QStringLiteral("folder");
    // A FIFO would hold the player's load forever, a device has no end: neither is a medium.
    if (kind != app::PathKind::RegularFile)
        return QStringLiteral("special");
    if (media::isSupportedSubtitlePath(path))
        return QStringLiteral("subtitle");
    if (!takesFile(path, handedOver))
        return QStringLiteral("unsupported");
    return QString();
}

QString PlaylistModel::refusalReason(const QUrl &fileUrl, bool handedOver) const
{
    // A file handed over is listed when it is taken (addHandedOverFiles), and its disk is asked
    // on a worker then: the page that opens it asks nothing the disk could hold.
    const QString path = normalizedSourcePath(fileUrl);
    if (handedOver && m_listedPaths.contains(path) && nameTakenWhenHandedOver(path))
        return QString();
    const QString reason = fileRefusalReason(fileUrl, handedOver);
    if (!reason.isEmpty())
        return reason;
    if (!m_listedPaths.contains(path) && !hasRoomFor(newItem(path, QString())))
        return QStringLiteral("full");
    return QString();
}

QStringList PlaylistModel::refusalReasons(const QVariantList &fileUrls, bool handedOver) const
{
    QStringList reasons;
    reasons.reserve(fileUrls.size());
    for (const QVariant &entry : fileUrls)
        reasons << refusalReason(urlOfEntry(entry), handedOver);
    return reasons;
}
