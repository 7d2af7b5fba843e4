// Subtitle files chosen by hand: checked, read by mpv while the window goes on, then selected in their
// role; the latest choice of a role and the file playing now win over anything still being read.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "player/MpvSubtitleFile.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"
#include "player/mpv/MpvNode.h"
#include "tasks/PoolJob.h"

#include <QFileInfo>

#include <algorithm>

bool MpvEngine::addSubtitleFile(const QUrl &fileUrl, bool selectAsSecondary)
{
    if (!m_core && !initialize())
        return false;
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    if (path.isEmpty()) {
        TVX_LOG_WARN << "[mpv] invalid subtitle URL:" << fileUrl;
        return false;
    }
    return commandAddSubtitleFile(path, selectAsSecondary);
}

bool MpvEngine::commandAddSubtitleFile(const QString &rawPath, bool selectAsSecondary)
{
    const QString path = rawPath.trimmed();
    if (path.isEmpty()) {
        TVX_LOG_WARN << "[mpv] sub-add skipped: empty path";
        return false;
    }
    if (!m_core)
        return false;
    supersedeChosenSubtitles(!selectAsSecondary, selectAsSecondary);
    // Made absolute without a look at the disk (QFileInfo reads nothing for it).
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const ChosenSubtitle chosen{QUrl::fromLocalFile(absolute), absolute, selectAsSecondary,
                                m_subtitleChoices[selectAsSecondary ? 1 : 0]};
    // What the file is, and whether it is a VobSub index, is read from the disk, which a share
    // that went away may hold: never on the window's thread. A refusal comes as a failure.
    ++m_subtitleChecks;
    const QString checked = chosen.path;
    m_subtitleCheckJobs.erase(std::remove_if(m_subtitleCheckJobs.begin(), m_subtitleCheckJobs.end(),
                                             [](const PoolJob &job) { return job.isFinished(); }),
                              m_subtitleCheckJobs.end());
    m_subtitleCheckJobs.append(startPoolJob(
        this, [checked] { return mpvsubtitle::chosenSubtitleRefusalOf(checked); },
        [this, chosen](const QString &found) { chosenSubtitleChecked(chosen, found); }));
    return true;
}

bool MpvEngine::isLatestChoice(const ChosenSubtitle &chosen) const
{
    return chosen.choice == m_subtitleChoices[chosen.secondary ? 1 : 0];
}

void MpvEngine::supersedeChosenSubtitles(bool primary, bool secondary)
{
    if (primary)
        ++m_subtitleChoices[0];
    if (secondary)
        ++m_subtitleChoices[1];
    if (!m_core)
        return;
    for (auto it = m_subtitleAddsSent.cbegin(); it != m_subtitleAddsSent.cend(); ++it) {
        if (!isLatestChoice(it.value()))
            mpv_abort_async_command(m_core->handle(), it.key());
    }
}

void MpvEngine::chosenSubtitleChecked(const ChosenSubtitle &chosen, const QString &refusal)
{
    --m_subtitleChecks;
    if (!isLatestChoice(chosen)) {
        TVX_LOG_INFO << "[mpv] subtitle file replaced by a later choice before it was read:" << chosen.path;
        return;
    }
    if (!refusal.isEmpty()) {
        TVX_LOG_WARN << "[mpv] subtitle file refused:" << chosen.path << refusal;
        emit subtitleFileFailed(chosen.url, chosen.secondary);
        return;
    }
    if (!m_core)
        return;
    // Added without a choice: mpv would select the file it finishes reading, which need not be
    // the latest one, and in whatever file plays by then.
    const QByteArray path = chosen.path.toUtf8();
    const char *args[] = {mpvname::kSubAdd, path.constData(), mpvname::kAuto, nullptr};
    const quint64 reply = kCoverAddReply + ++m_subtitleAddCount;
    const int rc = mpv_command_async(m_core->handle(), reply, args);
    if (rc < 0) {
        TVX_LOG_WARN << "[mpv] sub-add failed. ret=" << rc << "error=" << mpv_error_string(rc)
                     << "path=" << chosen.path;
        emit subtitleFileFailed(chosen.url, chosen.secondary);
        return;
    }
    m_subtitleAddsSent.insert(reply, chosen);
}

void MpvEngine::chosenSubtitleAdded(const mpv_event *event)
{
    const ChosenSubtitle chosen = m_subtitleAddsSent.take(event->reply_userdata);
    if (!isLatestChoice(chosen)) {
        TVX_LOG_INFO << "[mpv] subtitle file read after a later choice, left unselected:" << chosen.path
                     << mpv_error_string(event->error);
        return;
    }
    if (event->error < 0) {
        TVX_LOG_WARN << "[mpv] sub-add failed. ret=" << event->error
                     << "error=" << mpv_error_string(event->error) << "path=" << chosen.path;
        emit subtitleFileFailed(chosen.url, chosen.secondary);
        return;
    }
    // mpv 0.35 does not answer with the new track's id: the track list names it.
    if (requestTrackList({TrackListUse::ChosenSubtitle, m_startedEntryId, chosen}))
        ++m_subtitleSelections;
    else
        emit subtitleFileFailed(chosen.url, chosen.secondary);
}

void MpvEngine::selectChosenSubtitle(const ChosenSubtitle &chosen, const mpv_node *trackList)
{
    --m_subtitleSelections;
    if (!isLatestChoice(chosen))
        return;
    qint64 id = -1;
    const QByteArray path = chosen.path.toUtf8();
    if (trackList && trackList->format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < trackList->u.list->num; ++i) {
            const mpv_node *track = &trackList->u.list->values[i];
            const mpv_node *type = mpvnode::mapValue(track, mpvname::kTypeKey);
            const mpv_node *file = mpvnode::mapValue(track, mpvname::kExternalFilenameKey);
            const mpv_node *trackId = mpvnode::mapValue(track, mpvname::kIdKey);
            if (type && type->format == MPV_FORMAT_STRING && qstrcmp(type->u.string, "sub") == 0 && file &&
                file->format == MPV_FORMAT_STRING && path == file->u.string && trackId &&
                trackId->format == MPV_FORMAT_INT64)
                id = std::max<qint64>(id, trackId->u.int64);
        }
    }
    if (id < 0) {
        TVX_LOG_WARN << "[mpv] subtitle file read but its track is gone:" << chosen.path;
        emit subtitleFileFailed(chosen.url, chosen.secondary);
        return;
    }
    // Those who list the tracks when told of the file find it there, before mpv's own
    // announcement of the list arrives.
    m_tracks.setTracks(mpvnode::toVariant(trackList));
    chooseSubtitleTrack(int(id), chosen.secondary);
    emit mediaInfoChanged();
    emit subtitleFileAdded(chosen.url, int(id), chosen.secondary);
}
