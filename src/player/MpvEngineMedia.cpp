// The engine's read side: tracks, audio devices, media information, folder scan.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "media/MediaFormats.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"

// Reads the track cache that handlePropertyChange fills from mpv's track list, filtered to one mpv
// type such as "audio" or "sub"; with no core it gives an empty list instead of whatever the cache
// still holds.
QVariantList MpvEngine::availableTracksByType(const QString &type) const
{
    if (!m_core)
        return QVariantList();
    return m_tracks.tracksByType(type);
}

QVariantList MpvEngine::availableAudioTracks() const
{
    return availableTracksByType(QStringLiteral("audio"));
}

QVariantList MpvEngine::availableSubtitleTracks() const
{
    return availableTracksByType(QStringLiteral("sub"));
}

// True only while a core exists and the cached track list has an album-art track; mediaInfo
// publishes this as "hasAlbumArt".
bool MpvEngine::hasAlbumArtTrack() const
{
    return m_core && m_tracks.hasAlbumArt();
}

QVariantList MpvEngine::availableAudioOutputDevices() const
{
    if (!m_core)
        return QVariantList();
    return MpvTrackList::audioOutputDevices(observed(mpvname::kAudioDeviceList));
}

// Builds one snapshot map for the page, empty when there is no core. Duration comes from
// m_duration, which the pump keeps at zero for ended or replaced files, rather than from mpv's
// property.
QVariantMap MpvEngine::mediaInfo() const
{
    QVariantMap info;
    if (!m_core)
        return info;
    const int width = observed(mpvname::kWidth).toInt();
    const int height = observed(mpvname::kHeight).toInt();
    // The codec name is preferred; the plainer codec property is used only when the name is empty.
    QString audioCodec = observed(mpvname::kAudioCodecName).toString();
    if (audioCodec.isEmpty())
        audioCodec = observed(mpvname::kAudioCodec).toString();
    info.insert(QStringLiteral("path"), observed(mpvname::kPath).toString());
    info.insert(QStringLiteral("mediaTitle"), observed(mpvname::kMediaTitle).toString());
    info.insert(QStringLiteral("fileFormat"), observed(mpvname::kFileFormat).toString());
    info.insert(QStringLiteral("duration"), m_duration);
    info.insert(QStringLiteral("width"), width);
    info.insert(QStringLiteral("height"), height);
    // Filled only when both sides are positive: 1920 and 1080 give "1920x1080", while a height of
    // 0, as for audio alone, gives an empty string.
    info.insert(QStringLiteral("resolution"),
                width > 0 && height > 0 ? QStringLiteral("%1x%2").arg(width).arg(height) : QString());
    info.insert(QStringLiteral("fps"), observed(mpvname::kEstimatedFps).toDouble());
    info.insert(QStringLiteral("videoCodec"), observed(mpvname::kVideoCodec).toString());
    info.insert(QStringLiteral("audioCodec"), audioCodec);
    info.insert(QStringLiteral("hasAlbumArt"), hasAlbumArtTrack());
    info.insert(QStringLiteral("audioTracks"), availableAudioTracks());
    info.insert(QStringLiteral("subtitleTracks"), availableSubtitleTracks());
    info.insert(QStringLiteral("audioOutputDevices"), availableAudioOutputDevices());
    info.insert(QStringLiteral("metadata"), observed(mpvname::kMetadata));
    info.insert(QStringLiteral("videoParams"), observed(mpvname::kVideoParams));
    info.insert(QStringLiteral("audioParams"), observed(mpvname::kAudioParams));
    info.insert(QStringLiteral("trackList"), m_tracks.tracks());
    info.insert(QStringLiteral("chapterList"), observed(mpvname::kChapterList));
    // These are the setting values that polled replies write back: audio 0 stands for "auto", and
    // a subtitle id of -1 stands for "no".
    info.insert(QStringLiteral("selectedAudioTrackId"), m_settings.audioTrackId);
    info.insert(QStringLiteral("selectedSubtitleTrackId"), m_settings.subtitleTrackId);
    info.insert(QStringLiteral("selectedSecondarySubtitleTrackId"), m_settings.secondarySubtitleTrackId);
    return info;
}

QVariantList MpvEngine::collectMediaFilesInFolder(const QUrl &folderUrl) const
{
    // A local file URL becomes a filesystem path; any other URL is passed on as its full string.
    const QString path = folderUrl.isLocalFile() ? folderUrl.toLocalFile() : folderUrl.toString();
    QVariantList result;
    for (const QString &url : media::playableFileUrlsInFolder(path))
        result.append(url);
    return result;
}
