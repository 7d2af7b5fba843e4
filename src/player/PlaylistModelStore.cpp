// "playlist.ini": the list is read once at construction and followed on the disk by a writer
// thread of its own.
#include "player/PlaylistModel.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/DeferredFileWriter.h"
#include "core/Log.h"
#include "core/StateFile.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kPlaylistFileName = QStringLiteral("playlist.ini");

// The saved list as the disk holds it: empty when there is none; false when a file is there that
// cannot be read, which is then left as it is.
bool readSavedText(const QString &path, QByteArray *text)
{
    text->clear();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return app::readStateFile(path, app::kPlaylistStateFileMaxBytes, text);
}

} // namespace

QString PlaylistModel::savedListPath()
{
    return app::appDataFilePath(kPlaylistFileName);
}

PlaylistModel::PlaylistModel(QObject *parent)
    : QAbstractListModel(parent),
      m_writer(std::make_unique<app::DeferredFileWriter>(savedListPath(), QStringLiteral("[Playlist]")))
{
    load();
}

// The last change reaches the disk before the model is gone.
PlaylistModel::~PlaylistModel()
{
    m_lookAbandoned->store(true);
    flushSaves();
}

void PlaylistModel::flushSaves()
{
    m_writer->flush();
    if (savedOrSaving())
        return;
    // The last write failed, but the disk may have room again or the folder in the way may be
    // gone. One more try only: a disk that still fails is not tried in a loop.
    saveUnsaved();
    m_writer->flush();
}

app::DeferredFileWriter::Outcome PlaylistModel::finishSaves(int timeoutMs)
{
    using Outcome = app::DeferredFileWriter::Outcome;
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    if (m_writer->flushFor(int(deadline.remainingTime())) && !savedOrSaving())
        saveUnsaved(); // the one more try of flushSaves
    m_writer->takeNoMoreChanges(finishAdding({}));
    if (!m_writer->flushFor(int(deadline.remainingTime())))
        return Outcome::Waiting;
    return savedOrSaving() ? Outcome::OnDisk : Outcome::Failed;
}

bool PlaylistModel::waitForHandedSaves(int timeoutMs) const
{
    return m_writer->flushFor(timeoutMs);
}

bool PlaylistModel::finishSavesWith(const QStringList &fileUrls, int timeoutMs)
{
    m_writer->takeNoMoreChanges(finishAdding(fileUrls));
    return m_writer->flushFor(timeoutMs);
}

app::DeferredFileWriter::Finish PlaylistModel::finishAdding(const QStringList &fileUrls) const
{
    // The hand-overs still waiting for their names' answer came before these files. Their names
    // are judged on the writer's thread, as the end's other files are.
    const QStringList added = owedHandOvers() + fileUrls;
    if (added.isEmpty())
        return {};
    return [path = m_writer->path(), added](const QByteArray *latest) {
        QByteArray onDisk;
        if (!latest && !readSavedText(path, &onDisk))
            return QByteArray();
        const QByteArray text = savedTextWith(latest ? *latest : onDisk, path, added);
        return text.isNull() && latest ? *latest : text;
    };
}

bool PlaylistModel::addToSavedList(const QStringList &fileUrls)
{
    if (fileUrls.isEmpty())
        return true;
    const QString path = savedListPath();
    QByteArray text;
    if (!readSavedText(path, &text))
        return false;
    const QByteArray saved = savedTextWith(text, path, fileUrls);
    return saved.isNull() || app::writeFileAtomically(path, saved);
}

QByteArray PlaylistModel::savedTextWith(const QByteArray &text, const QString &path,
                                        const QStringList &fileUrls)
{
    PlaylistFileContents contents;
    if (!playlistfile::read(text, &contents))
        playlistfile::readWithSettings(path, &contents);
    // The stored entries stay as they are; only what the list lacks is added.
    QVector<PlaylistItem> items;
    items.reserve(contents.entries.size() + fileUrls.size());
    QSet<QString> listed;
    qint64 bytesBound = 0;
    for (const PlaylistFileContents::Stored &stored : qAsConst(contents.entries)) {
        items.append(stored.entry);
        listed.insert(stored.entry.sourcePath.trimmed());
        bytesBound += savedBytesBound(stored.entry);
    }
    int added = 0;
    for (const QString &url : fileUrls) {
        const QString sourcePath = normalizedSourcePath(QUrl(url));
        // Not looked at on the disk again: the start was told the file was taken, and a disk
        // that does not answer would spend the end's bound on the look and lose the file.
        if (listed.contains(sourcePath) || !nameTakenWhenHandedOver(sourcePath))
            continue;
        const PlaylistItem item = newItem(sourcePath, QString());
        if (!roomFor(items.size(), bytesBound, item))
            continue;
        items.append(item);
        listed.insert(sourcePath);
        bytesBound += savedBytesBound(item);
        ++added;
    }
    TVX_LOG_INFO << "[Playlist] files handed over added at the end:" << added;
    if (added == 0)
        return QByteArray();
    bool modeIsNumber = false;
    const int mode = contents.mode.toInt(&modeIsNumber);
    return playlistfile::text(items, modeIsNumber ? mode : int(SequentialPlayback),
                              contents.modeExplicit.toBool(), contents.foreign);
}

void PlaylistModel::saveUnsaved()
{
    if (m_saveBatchDepth > 0) {
        m_savePending = true;
        return;
    }
    writeSettings();
}

bool PlaylistModel::savedOrSaving() const
{
    return m_submittedRevision == m_storedRevision && !m_writer->failed(m_submittedChange);
}

void PlaylistModel::writeSettings()
{
    if (savedOrSaving())
        return; // the file holds this list and mode, or is being written with them
    m_submittedRevision = m_storedRevision;
    // What did not load is still in the file: it is kept beside it before the first rewrite.
    const bool keepCopy = !m_loadedWhole;
    m_loadedWhole = true;
    // The render owns a vector of its own: sharing the list's would let the list's next change
    // move entries out of a buffer that the writer may still be reading (implicit sharing tells
    // a vector it is no longer shared without ordering the other thread's reads before that).
    // The texts themselves stay shared; they are never changed in place.
    QVector<PlaylistItem> items(m_items.constBegin(), m_items.constEnd());
    m_submittedChange = m_writer->submit(
        [items = std::move(items), mode = m_playbackMode, modeExplicit = m_playbackModeExplicit,
         foreign = m_foreignLines] { return playlistfile::text(items, mode, modeExplicit, foreign); },
        keepCopy);
}

void PlaylistModel::load()
{
    const QString path = m_writer->path();
    PlaylistFileContents contents;
    // One read of the file serves both the check and the list. Text that only QSettings reads
    // right, or that holds what the state-file check sets aside, goes the slow way through both.
    app::clearStaleStateLock(path);
    QByteArray text;
    if (app::readStateFile(path, app::kPlaylistStateFileMaxBytes, &text) &&
        !playlistfile::read(text, &contents)) {
        app::checkedStateFile(path, app::kPlaylistStateFileMaxBytes);
        const bool readable = app::readStateFile(path, app::kPlaylistStateFileMaxBytes, &text);
        playlistfile::read(readable ? text : QByteArray(), &contents);
        playlistfile::readWithSettings(path, &contents);
    }

    beginResetModel();
    m_items.clear();
    m_listedPaths.clear();
    m_savedBytesBound = 0;
    m_currentIndex = -1;
    m_foreignLines = contents.foreign;

    // Every numbered entry the file holds is read, in number order, whatever its size line
    // says: a damaged size (missing, negative, too small or 2000000000) must neither hide
    // entries nor cost a lookup per claimed entry.
    m_items.reserve(contents.entries.size());
    int skipped = 0;
    for (PlaylistFileContents::Stored &stored : contents.entries) {
        PlaylistItem item;
        item.sourcePath = std::move(stored.entry.sourcePath).trimmed();
        // An entry of a claimed type can only have been handed over: it stays.
        if (!takesFile(item.sourcePath, true) || m_listedPaths.contains(item.sourcePath)) {
            ++skipped;
            continue;
        }
        // Names come back as they were saved: a file named " a .mp4" keeps its blanks.
        item.meta = std::move(stored.entry.meta);
        if (item.meta.trimmed().isEmpty())
            item.meta = fileNameFromPath(item.sourcePath);
        item.title = std::move(stored.entry.title);
        if (item.title.trimmed().isEmpty())
            item.title = baseNameFromFileName(item.meta);
        item.tag = std::move(stored.entry.tag).trimmed();
        if (item.tag.isEmpty())
            item.tag = mediaTagFromPath(item.sourcePath);
        m_listedPaths.insert(item.sourcePath);
        m_savedBytesBound += savedBytesBound(item);
        m_items.append(std::move(item));
    }
    const QVector<PlaylistFileContents::Stored> &entries = contents.entries;
    const bool numberedInOrder =
        entries.isEmpty() || (entries.first().number == 1 && entries.last().number == entries.size());
    bool sizeIsNumber = false;
    const int declaredSize = contents.size.toString().toInt(&sizeIsNumber);
    const bool sizeMatches =
        contents.size.isValid() ? (sizeIsNumber && declaredSize == entries.size()) : entries.isEmpty();
    m_loadedWhole = skipped == 0 && numberedInOrder && sizeMatches;
    endResetModel();

    m_playbackModeExplicit = contents.modeExplicit.isValid() && contents.modeExplicit.toBool();
    bool modeIsNumber = false;
    int mode = contents.mode.isValid() ? contents.mode.toInt(&modeIsNumber) : SequentialPlayback;
    if (!contents.mode.isValid())
        modeIsNumber = true;
    if (!modeIsNumber || static_cast<unsigned>(mode) > kLastPlaybackMode)
        mode = SequentialPlayback;
    if (mode == SinglePlayback && !m_playbackModeExplicit)
        mode = SequentialPlayback;
    m_playbackMode = mode;
}
