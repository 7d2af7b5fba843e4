// Domains of the player settings and their file "player.ini".
#include "player/PlayerSettings.h"

#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"

#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <climits>

namespace {

// Every key of the engine's groups with its value; the file's other groups are the play-list
// panel's.
QVariantMap keysOf(const PlayerSettings &settings)
{
    // saveInBackground compares exactly this set of keys against m_stored, so a field not listed
    // here is neither saved nor ever seen as changed.
    QVariantMap s;
    s.insert(QStringLiteral("player/hwdec_mode"), settings.hwdecMode);
    s.insert(QStringLiteral("player/volume"), settings.volume);
    s.insert(QStringLiteral("player/playback_speed"), settings.playbackSpeed);
    s.insert(QStringLiteral("player/preferred_playback_speed"), settings.preferredPlaybackSpeed);
    s.insert(QStringLiteral("player/always_apply_preferred_playback_speed"),
             settings.alwaysApplyPreferredPlaybackSpeed);
    s.insert(QStringLiteral("ui/chrome_auto_hide_ms"), settings.chromeAutoHideMs);
    s.insert(QStringLiteral("video/aspect_mode"), settings.aspectMode);
    s.insert(QStringLiteral("video/rotation"), settings.videoRotation);
    s.insert(QStringLiteral("video/crop_black_bars"), settings.cropBlackBars);
    s.insert(QStringLiteral("video/brightness"), settings.videoBrightness);
    s.insert(QStringLiteral("video/saturation"), settings.videoSaturation);
    s.insert(QStringLiteral("video/contrast"), settings.videoContrast);
    s.insert(QStringLiteral("video/hue"), settings.videoHue);
    s.insert(QStringLiteral("video/enhancement_enabled"), settings.videoEnhancementEnabled);
    s.insert(QStringLiteral("audio/channel_mode"), settings.audioChannelMode);
    s.insert(QStringLiteral("audio/output_device"), settings.audioOutputDevice);
    s.insert(QStringLiteral("audio/delay_ms"), settings.audioDelayMs);
    s.insert(QStringLiteral("audio/track_id"), settings.audioTrackId);
    s.insert(QStringLiteral("subtitle/track_id"), settings.subtitleTrackId);
    s.insert(QStringLiteral("subtitle/delay_ms"), settings.subtitleDelayMs);
    s.insert(QStringLiteral("subtitle/secondary_track_id"), settings.secondarySubtitleTrackId);
    s.insert(QStringLiteral("subtitle/secondary_delay_ms"), settings.secondarySubtitleDelayMs);
    return s;
}

} // namespace

QString PlayerSettings::filePath()
{
    // Found (and its folder made) once: every save, a volume step among them, asks for it on the
    // GUI thread, which must not look at the disk again each time.
    static const QString path = app::appDataFilePath(QStringLiteral("player.ini"));
    return path;
}

const QStringList &PlayerSettings::supportedHwdecModes()
{
    static const QStringList modes = {QStringLiteral("no"), QStringLiteral("auto-safe"),
                                      QStringLiteral("auto"), QStringLiteral("nvdec")};
    return modes;
}

bool PlayerSettings::isSupportedHwdecMode(const QString &mode)
{
    // The comparison is case-sensitive: "Auto" in the file is rejected, and load keeps the value
    // hwdecMode already had.
    return supportedHwdecModes().contains(mode, Qt::CaseSensitive);
}

double PlayerSettings::clampVolume(double value)
{
    // Values are limited to 0 through 100: 150 gives 100, and -3 gives 0.
    if (value > 100.0)
        return 100.0;
    if (!(value > 0.0)) // NaN included
        return 0.0;
    return value;
}

double PlayerSettings::clampSpeed(double value)
{
    if (value > 2.0)
        return 2.0;
    // The negated comparison also sends NaN to 0.5; for example, 3.0 gives 2.0 and 0.25 gives 0.5.
    if (!(value > 0.5))
        return 0.5;
    return value;
}

int PlayerSettings::clampChromeAutoHideMs(int value)
{
    // With these bounds, 100 gives 400 and 60000 gives 10000.
    return std::clamp(value, 400, 10000);
}

int PlayerSettings::clampPicture(int value)
{
    return std::clamp(value, -100, 100);
}

int PlayerSettings::clampDelay(int value)
{
    return std::clamp(value, -10000, 10000);
}

int PlayerSettings::normalizeRotation(int degrees)
{
    // The C++ % operator keeps the sign of the dividend, so -90 % 360 is -90, which the next step
    // moves to 270. After wrapping, 450 gives 90, while an angle that is not a multiple of 90,
    // such as 45, gives 0.
    int r = degrees % 360;
    if (r < 0)
        r += 360;
    return r % 90 == 0 ? r : 0;
}

QString PlayerSettings::sanitizeAspectMode(const QString &mode)
{
    // The comparison is done in lower case, so "FILL" is kept as "fill"; any other text, the empty
    // string included, becomes "default".
    const QString lower = mode.toLower();
    if (lower == QLatin1String("16:9") || lower == QLatin1String("4:3") || lower == QLatin1String("1:1") ||
        lower == QLatin1String("fill"))
        return lower;
    return QStringLiteral("default");
}

QString PlayerSettings::aspectModeToMpvValue(const QString &mode)
{
    // Both "default" and "fill" map to "-1", and a mode missing from the table also gives "-1".
    static const QHash<QString, QString> table = {
        {QStringLiteral("default"), QStringLiteral("-1")}, {QStringLiteral("16:9"), QStringLiteral("16:9")},
        {QStringLiteral("4:3"), QStringLiteral("4:3")},    {QStringLiteral("1:1"), QStringLiteral("1:1")},
        {QStringLiteral("fill"), QStringLiteral("-1")},
    };
    return table.value(mode, QStringLiteral("-1"));
}

QString PlayerSettings::sanitizeAudioChannelMode(const QString &mode)
{
    const QString lower = mode.toLower();
    if (lower == QLatin1String("mono-left") || lower == QLatin1String("mono-right"))
        return lower;
    return QStringLiteral("stereo");
}

QString PlayerSettings::sanitizeAudioOutputDevice(const QString &deviceId)
{
    // An empty id becomes "auto", the same id that audioOutputDevices gives its system-default
    // entry.
    return deviceId.isEmpty() ? QStringLiteral("auto") : deviceId;
}

void PlayerSettings::saveInBackground() const
{
    // Only what this copy changed: another engine's copy, loaded at the same time, has made changes
    // of its own since, which this copy's older values must not undo.
    const QVariantMap now = keysOf(*this);
    QVariantMap changed;
    // Diffs key by key against the last values saved or loaded; a key missing from m_stored, as
    // happens before load, counts as changed. If only the volume moved from 50 to 60, changed
    // holds just player/volume.
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        const auto was = m_stored.constFind(it.key());
        if (was == m_stored.constEnd() || was.value() != it.value())
            changed.insert(it.key(), it.value());
    }
    // m_stored is updated before the change is queued, so a second call with nothing new returns
    // at once.
    m_stored = now;
    if (changed.isEmpty())
        return;
    // The lambda holds its own copy of changed and merges it into the file's current values, which
    // leaves every other key and group as it was.
    app::settingswrites::change(filePath(), QStringLiteral("[PlayerSettings]"),
                                [changed](QVariantMap &values) {
                                    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it)
                                        values.insert(it.key(), it.value());
                                });
}

app::DeferredFileWriter::Outcome PlayerSettings::finishBackgroundSaves(int timeoutMs, bool noMore)
{
    return app::settingswrites::finish(filePath(), timeoutMs, noMore);
}

void PlayerSettings::load()
{
    // The process's one copy of the file: read from the disk once, then kept with every change.
    const QVariantMap s = app::settingswrites::values(filePath());
    // Each read falls back to the field's current value, so a missing key keeps it; an unsupported
    // hwdec value is discarded rather than corrected.
    const QString hwdec = s.value(QStringLiteral("player/hwdec_mode"), hwdecMode).toString();
    if (isSupportedHwdecMode(hwdec))
        hwdecMode = hwdec;
    volume = clampVolume(s.value(QStringLiteral("player/volume"), volume).toDouble());
    chromeAutoHideMs =
        clampChromeAutoHideMs(s.value(QStringLiteral("ui/chrome_auto_hide_ms"), chromeAutoHideMs).toInt());
    // A non-number reads as 0 here, and clampSpeed raises it to 0.5.
    playbackSpeed = clampSpeed(s.value(QStringLiteral("player/playback_speed"), playbackSpeed).toDouble());
    preferredPlaybackSpeed = clampSpeed(
        s.value(QStringLiteral("player/preferred_playback_speed"), preferredPlaybackSpeed).toDouble());
    alwaysApplyPreferredPlaybackSpeed =
        s.value(QStringLiteral("player/always_apply_preferred_playback_speed"),
                alwaysApplyPreferredPlaybackSpeed)
            .toBool();
    aspectMode = sanitizeAspectMode(s.value(QStringLiteral("video/aspect_mode"), aspectMode).toString());
    videoRotation = normalizeRotation(s.value(QStringLiteral("video/rotation"), videoRotation).toInt());
    cropBlackBars = s.value(QStringLiteral("video/crop_black_bars"), cropBlackBars).toBool();
    videoBrightness = clampPicture(s.value(QStringLiteral("video/brightness"), videoBrightness).toInt());
    videoSaturation = clampPicture(s.value(QStringLiteral("video/saturation"), videoSaturation).toInt());
    videoContrast = clampPicture(s.value(QStringLiteral("video/contrast"), videoContrast).toInt());
    videoHue = clampPicture(s.value(QStringLiteral("video/hue"), videoHue).toInt());
    videoEnhancementEnabled =
        s.value(QStringLiteral("video/enhancement_enabled"), videoEnhancementEnabled).toBool();
    audioChannelMode =
        sanitizeAudioChannelMode(s.value(QStringLiteral("audio/channel_mode"), audioChannelMode).toString());
    audioOutputDevice = sanitizeAudioOutputDevice(
        s.value(QStringLiteral("audio/output_device"), audioOutputDevice).toString());
    audioDelayMs = clampDelay(s.value(QStringLiteral("audio/delay_ms"), audioDelayMs).toInt());
    // Track ids are taken as stored, without clamping, and a non-number reads as 0.
    audioTrackId = s.value(QStringLiteral("audio/track_id"), audioTrackId).toInt();
    subtitleTrackId = s.value(QStringLiteral("subtitle/track_id"), subtitleTrackId).toInt();
    subtitleDelayMs = clampDelay(s.value(QStringLiteral("subtitle/delay_ms"), subtitleDelayMs).toInt());
    secondarySubtitleTrackId =
        s.value(QStringLiteral("subtitle/secondary_track_id"), secondarySubtitleTrackId).toInt();
    secondarySubtitleDelayMs =
        clampDelay(s.value(QStringLiteral("subtitle/secondary_delay_ms"), secondarySubtitleDelayMs).toInt());
    // The snapshot holds the corrected values, so a value that load corrected is written back only
    // once that field itself changes: stored 150 loads as 100, and the file keeps 150 until the
    // volume moves.
    m_stored = keysOf(*this);
}

bool PlayerSettings::save() const
{
    saveInBackground();
    // save waits without a time limit and succeeds only when the outcome is OnDisk.
    return finishBackgroundSaves(INT_MAX, false) == app::DeferredFileWriter::Outcome::OnDisk;
}
