// The engine's share of the files beside the playing one: the search on the pool, then mpv's own
// way of adding them, one at a time, once the file has loaded.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"
#include "player/mpv/MpvNode.h"
#include "tasks/PoolJob.h"

#include <QFutureWatcher>

namespace {

// The user data of an add's reply: this bit, and the add's number below it.
constexpr quint64 kBesideReplyBit = quint64(1) << 62;

QString textOf(const mpv_node *map, const char *key)
{
    const mpv_node *value = mpvnode::mapValue(map, key);
    return value && value->format == MPV_FORMAT_STRING ? QString::fromUtf8(value->u.string) : QString();
}

bool flagOf(const mpv_node *map, const char *key)
{
    const mpv_node *value = mpvnode::mapValue(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag;
}

} // namespace

void MpvEngine::findBesideFiles(const QString &mediaPath)
{
    dropBesideFiles();
    if (mediaPath.isEmpty()) {
        // Nothing to find, but an earlier file's add may still land in this one.
        m_besideStage = BesideStage::Found;
        return;
    }
    m_besideStage = BesideStage::Searching;
    const quint64 search = m_besideSearch;
    auto *watcher = new QFutureWatcher<QVector<mpvbeside::File>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, search] {
        watcher->deleteLater();
        besideFilesFound(search, watcher->future().resultCount() > 0 ? watcher->result()
                                                                     : QVector<mpvbeside::File>());
    });
    watcher->setFuture(startPoolJob([mediaPath] { return mpvbeside::find(mediaPath); }));
}

void MpvEngine::dropBesideFiles()
{
    // Answers of an earlier search or add no longer count.
    ++m_besideSearch;
    m_besideStage = BesideStage::None;
    m_besideFiles.clear();
    m_besideSubtitleAdded = false;
    m_besidePictureAdded = false;
    m_trackListForBeside = false;
}

void MpvEngine::besideFilesFound(quint64 search, const QVector<mpvbeside::File> &files)
{
    if (search != m_besideSearch || m_besideStage != BesideStage::Searching)
        return;
    m_besideFiles = files;
    m_besideStage = BesideStage::Found;
    continueBesideFiles();
}

void MpvEngine::continueBesideFiles()
{
    if (m_besideStage != BesideStage::Found || !m_core || !m_currentFileLoaded ||
        !ownsEntry(m_startedEntryId))
        return;
    // An add of an earlier file still on its way may yet land in this one: its answer is
    // awaited (handleCommandReply comes back here).
    if (besideAddsOfEarlierFilesPending())
        return;
    const bool pictures = std::any_of(m_besideFiles.cbegin(), m_besideFiles.cend(),
                                      [](const mpvbeside::File &f) { return f.picture; });
    if (!pictures && m_strayBesideFiles.isEmpty()) {
        m_besideStage = BesideStage::Adding;
        addNextBesideFile();
        return;
    }
    // The loaded file's tracks tell which strays landed here, and mpv shows a cover beside a
    // song only.
    m_besideStage = BesideStage::AwaitingTracks;
    if (m_poll.requestTrackList(m_core->handle())) {
        m_trackListEntryId = m_startedEntryId;
        m_trackListForBeside = true;
    } else {
        keepBesideFilesFor(nullptr);
    }
}

bool MpvEngine::besideAddsOfEarlierFilesPending() const
{
    return std::any_of(m_besideAddsSent.cbegin(), m_besideAddsSent.cend(),
                       [this](const SentBesideAdd &add) { return add.search != m_besideSearch; });
}

void MpvEngine::removeStrayBesideFiles(const mpv_node *trackList)
{
    QVector<mpvbeside::File> strays;
    strays.swap(m_strayBesideFiles);
    if (strays.isEmpty() || !trackList || trackList->format != MPV_FORMAT_NODE_ARRAY)
        return;
    for (int i = 0; i < trackList->u.list->num && !strays.isEmpty(); ++i) {
        const mpv_node *track = &trackList->u.list->values[i];
        const mpv_node *id = mpvnode::mapValue(track, mpvname::kIdKey);
        if (!flagOf(track, mpvname::kExternalKey) || !id || id->format != MPV_FORMAT_INT64)
            continue;
        const QString type = textOf(track, mpvname::kTypeKey);
        const QString path = textOf(track, mpvname::kExternalFilenameKey);
        const auto stray = std::find_if(strays.begin(), strays.end(), [&](const mpvbeside::File &f) {
            return f.path == path && type == QLatin1String(f.picture ? "video" : "sub");
        });
        if (stray == strays.end())
            continue;
        const bool picture = stray->picture;
        strays.erase(stray);
        TVX_LOG_INFO << "[mpv] file beside an earlier file removed from this one:" << path;
        const QByteArray number = QByteArray::number(qint64(id->u.int64));
        const char *args[] = {picture ? mpvname::kVideoRemove : mpvname::kSubRemove, number.constData(),
                              nullptr};
        const int rc = mpv_command_async(m_core->handle(), 0, args);
        if (rc < 0)
            TVX_LOG_WARN << "[mpv] file beside an earlier file not removed:" << path << rc;
    }
}

void MpvEngine::keepBesideFilesFor(const mpv_node *trackList)
{
    removeStrayBesideFiles(trackList);
    bool video = false;
    bool ownCover = false;
    bool audio = false;
    if (trackList && trackList->format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < trackList->u.list->num; ++i) {
            const mpv_node *track = &trackList->u.list->values[i];
            const QString type = textOf(track, mpvname::kTypeKey);
            if (type == QLatin1String("video") && !flagOf(track, mpvname::kAlbumArtKey))
                video = true;
            else if (type == QLatin1String("video") && !flagOf(track, mpvname::kExternalKey))
                ownCover = true;
            else if (type == QLatin1String("audio"))
                audio = true;
        }
    }
    // mpv shows a song's own cover and adds those beside it unchosen.
    m_besidePictureAdded = ownCover;
    if (video || !audio) {
        m_besideFiles.erase(std::remove_if(m_besideFiles.begin(), m_besideFiles.end(),
                                           [](const mpvbeside::File &f) { return f.picture; }),
                            m_besideFiles.end());
    }
    m_besideStage = BesideStage::Adding;
    addNextBesideFile();
}

void MpvEngine::addNextBesideFile()
{
    if (m_besideStage != BesideStage::Adding)
        return;
    if (m_besideFiles.isEmpty()) {
        m_besideStage = BesideStage::None;
        requestRememberedTracks();
        return;
    }
    const mpvbeside::File file = m_besideFiles.takeFirst();
    // mpv chose the first of them as it loaded the file: the first picture always, the first
    // subtitle when it was free to choose one. "auto" adds without choosing.
    bool select = false;
    if (file.picture) {
        select = !m_besidePictureAdded;
        m_besidePictureAdded = true;
    } else {
        select = !m_besideSubtitleAdded && m_wantedSubtitleTrackId >= 0;
        m_besideSubtitleAdded = true;
    }
    const QByteArray path = file.path.toUtf8();
    const QByteArray lang = file.lang.toUtf8();
    const char *flag = select ? mpvname::kSelect : mpvname::kAuto;
    const char *subtitle[] = {mpvname::kSubAdd, path.constData(), flag, "", lang.constData(), nullptr};
    const char *picture[] = {mpvname::kVideoAdd, path.constData(), flag, "", "", mpvname::kAlbumArt, nullptr};
    const quint64 reply = kBesideReplyBit | (++m_besideAddCount & (kBesideReplyBit - 1));
    m_besideAddsSent.insert(reply, SentBesideAdd{m_besideSearch, file});
    const int rc = mpv_command_async(m_core->handle(), reply, file.picture ? picture : subtitle);
    if (rc < 0) {
        m_besideAddsSent.remove(reply);
        TVX_LOG_WARN << "[mpv] file beside the media not added:" << file.path << rc;
        addNextBesideFile();
    }
}

void MpvEngine::handleCommandReply(const mpv_event *event)
{
    const auto sent = m_besideAddsSent.constFind(event->reply_userdata);
    if (!(event->reply_userdata & kBesideReplyBit) || sent == m_besideAddsSent.cend())
        return;
    const SentBesideAdd add = *sent;
    m_besideAddsSent.erase(sent);
    if (add.search != m_besideSearch) {
        // Sent for an earlier file; mpv may have put it in the file playing now.
        if (event->error >= 0)
            m_strayBesideFiles.append(add.file);
        continueBesideFiles();
        return;
    }
    if (event->error < 0)
        TVX_LOG_WARN << "[mpv] file beside the media not added:" << mpv_error_string(event->error);
    addNextBesideFile();
}

void MpvEngine::handleTrackListReply(const mpv_event *event)
{
    const qint64 entryId = m_trackListEntryId;
    const bool forBeside = m_trackListForBeside;
    m_trackListEntryId = -1;
    m_trackListForBeside = false;
    const bool current =
        entryId >= 0 && entryId == m_startedEntryId && ownsEntry(entryId) && m_currentFileLoaded;
    if (forBeside) {
        if (current && m_besideStage == BesideStage::AwaitingTracks)
            keepBesideFilesFor(MpvPropertyPoll::trackListNode(event));
        return;
    }
    applyRememberedTracks(event, current);
}
