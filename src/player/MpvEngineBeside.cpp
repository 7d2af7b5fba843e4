// The engine's share of the files beside the playing one: the search on the pool, then mpv's own
// loading of what the search passed, while mpv holds the file at its hooks.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"
#include "player/mpv/MpvNode.h"
#include "tasks/PoolJob.h"

#include <vector>

namespace {

bool flagOf(const mpv_node *map, const char *key)
{
    const mpv_node *value = mpvnode::mapValue(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag;
}

bool isType(const mpv_node *map, const char *type)
{
    const mpv_node *value = mpvnode::mapValue(map, mpvname::kTypeKey);
    return value && value->format == MPV_FORMAT_STRING && qstrcmp(value->u.string, type) == 0;
}

} // namespace

void MpvEngine::findBesideFiles(const QString &mediaPath)
{
    // Answers of an earlier search no longer count, nor does the quit wait for it.
    ++m_besideSearch;
    m_besideJob.abandon();
    m_besideFiles.clear();
    m_tracks.setLanguages({});
    m_besideFound = mediaPath.isEmpty();
    if (m_besideFound)
        return;
    const quint64 search = m_besideSearch;
    m_besideJob = startPoolJob(
        this, [mediaPath] { return mpvbeside::find(mediaPath); },
        [this, search](QVector<mpvbeside::File> files) { besideFilesFound(search, files); });
}

void MpvEngine::besideFilesFound(quint64 search, const QVector<mpvbeside::File> &files)
{
    if (search != m_besideSearch)
        return;
    m_besideFiles = files;
    m_besideFound = true;
    if (m_heldHook == Hook::Load)
        handOverBesideSubtitles();
}

void MpvEngine::handOverBesideSubtitles()
{
    std::vector<QByteArray> paths;
    QHash<QString, QString> languages;
    for (const mpvbeside::File &file : qAsConst(m_besideFiles)) {
        if (file.picture)
            continue;
        paths.push_back(file.path.toUtf8());
        if (!file.lang.isEmpty())
            languages.insert(file.path, file.lang);
    }
    m_tracks.setLanguages(languages);
    if (!paths.empty() && m_core) {
        std::vector<mpv_node> values(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            values[i].format = MPV_FORMAT_STRING;
            values[i].u.string = paths[i].data();
        }
        mpv_node_list list{int(values.size()), values.data(), nullptr};
        mpv_node node;
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        // mpv copies the list at once; the file goes on from its load once mpv has taken it.
        const int rc = mpv_set_property_async(m_core->handle(), kBesideSubtitlesReply,
                                              mpvname::kFileSubtitleFiles, MPV_FORMAT_NODE, &node);
        if (rc >= 0) {
            m_besideSubtitlesHookId = m_heldHookId;
            return;
        }
        TVX_LOG_WARN << "[mpv] subtitles beside the media not handed over:" << mpv_error_string(rc);
    }
    releaseHook(Hook::Load);
}

void MpvEngine::addBesideCovers(const mpv_node *trackList)
{
    bool video = false;
    bool audio = false;
    if (trackList && trackList->format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < trackList->u.list->num; ++i) {
            const mpv_node *track = &trackList->u.list->values[i];
            if (isType(track, "video") && !flagOf(track, mpvname::kAlbumArtKey))
                video = true;
            else if (isType(track, "audio"))
                audio = true;
        }
    }
    // mpv puts covers beside a song only, and chooses among them and a song's own cover once they
    // are added. Added without a choice, a cover ranks as mpv's own search ranks it: after the
    // song's own cover, and among the others in the order added, one at a time, as found.
    m_coversToAdd.clear();
    if (audio && !video) {
        for (const mpvbeside::File &file : qAsConst(m_besideFiles)) {
            if (file.picture)
                m_coversToAdd.append(file.path);
        }
    }
    addNextCover();
}

void MpvEngine::addNextCover()
{
    while (!m_coversToAdd.isEmpty() && m_core) {
        const QString cover = m_coversToAdd.takeFirst();
        const QByteArray path = cover.toUtf8();
        const char *args[] = {mpvname::kVideoAdd, path.constData(), mpvname::kAuto, "", "",
                              mpvname::kAlbumArt, nullptr};
        const int rc = mpv_command_async(m_core->handle(), kCoverAddReply, args);
        if (rc >= 0) {
            ++m_coverAddsInFlight;
            return;
        }
        TVX_LOG_WARN << "[mpv] cover beside the song not added:" << cover << rc;
    }
    releaseHook(Hook::Preloaded);
}

void MpvEngine::handleCommandReply(const mpv_event *event)
{
    if (event->reply_userdata >= kCommandReplyBase) {
        const quint64 tag = event->reply_userdata - kCommandReplyBase;
        const QByteArray name = tag < quint64(m_sentNames.size()) ? m_sentNames.at(int(tag)) : QByteArray();
        const bool seek = name == mpvname::kSeek;
        if (seek && m_seeksInFlight > 0)
            --m_seeksInFlight;
        if (event->error >= 0)
            return;
        if (seek) {
            TVX_LOG_WARN << "[mpv] seek failed:" << mpv_error_string(event->error)
                         << "seconds:" << m_seekTarget;
            // No restart follows a refused seek, unless a later one comes.
            if (m_seeksInFlight == 0)
                m_seekPending = false;
        } else {
            TVX_LOG_WARN << "[mpv] command failed:" << name.constData() << mpv_error_string(event->error);
        }
        return;
    }
    if (event->reply_userdata == kCoverAddReply) {
        if (m_coverAddsInFlight > 0)
            --m_coverAddsInFlight;
        if (event->error < 0)
            TVX_LOG_WARN << "[mpv] a cover beside the song was not added:" << mpv_error_string(event->error);
        // The rest are added while the song still waits for them; a song that stopped waiting (a
        // new file, the bound) gets none of them.
        if (m_heldHook == Hook::Preloaded)
            addNextCover();
        else
            m_coversToAdd.clear();
    } else if (m_subtitleAddsSent.contains(event->reply_userdata)) {
        chosenSubtitleAdded(event);
    }
    if (m_heldHook == Hook::Unload && !addsInFlight())
        releaseHook(Hook::Unload);
}
