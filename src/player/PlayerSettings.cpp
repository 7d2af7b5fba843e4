// Domains of the player settings and their file "player.ini".
#include "player/PlayerSettings.h"

#include "core/AppPaths.h"
#include "core/DeferredFileWriter.h"
#include "core/StateFile.h"

#include <QHash>
#include <QSettings>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// The file's own writer thread, made at the first save handed to it. Never destroyed: an end of
// the process that runs no teardown waits for it from whatever thread ends the process.
std::mutex g_backgroundMutex;
app::DeferredFileWriter *g_background = nullptr;
// The latest settings handed to the writer and not written yet: what the file will hold. A load
// in this process (another engine) takes them from here instead of waiting for the disk.
std::optional<PlayerSettings> g_unwritten;
quint64 g_handedOver = 0; // which handing-over g_unwritten is

// How long a process that returns without the quit's own wait (a test) gives the last save.
constexpr int kExitWaitMs = 5000;

app::DeferredFileWriter *backgroundWriterLocked(bool make)
{
    if (!g_background && make) {
        g_background =
            new app::DeferredFileWriter(PlayerSettings::filePath(), QStringLiteral("[PlayerSettings]"));
        // Before the static objects that QSettings uses go, which were made before this.
        std::atexit([] { PlayerSettings::finishBackgroundSaves(kExitWaitMs, true); });
    }
    return g_background;
}

app::DeferredFileWriter *backgroundWriter(bool make)
{
    std::lock_guard<std::mutex> lock(g_backgroundMutex);
    return backgroundWriterLocked(make);
}

// A synchronous save in this process comes after what was handed to the writer before it.
void waitForBackgroundSave()
{
    if (app::DeferredFileWriter *writer = backgroundWriter(false))
        writer->flush();
}

// The one place the settings file is opened, for reading and for writing alike.
std::unique_ptr<QSettings> openSettingsFile()
{
    return std::make_unique<QSettings>(
        app::checkedStateFile(PlayerSettings::filePath(), app::kSettingsStateFileMaxBytes),
        QSettings::IniFormat);
}

bool writeToFile(const PlayerSettings &settings)
{
    // QSettings keeps the groups it does not write (the play-list panel's own key) and
    // replaces the file atomically.
    const std::unique_ptr<QSettings> file = openSettingsFile();
    QSettings &s = *file;
    app::clearOwnedGroups(s, {QStringLiteral("player"), QStringLiteral("ui"), QStringLiteral("video"),
                              QStringLiteral("audio"), QStringLiteral("subtitle")});
    s.setValue(QStringLiteral("player/hwdec_mode"), settings.hwdecMode);
    s.setValue(QStringLiteral("player/volume"), settings.volume);
    s.setValue(QStringLiteral("player/playback_speed"), settings.playbackSpeed);
    s.setValue(QStringLiteral("player/preferred_playback_speed"), settings.preferredPlaybackSpeed);
    s.setValue(QStringLiteral("player/always_apply_preferred_playback_speed"),
               settings.alwaysApplyPreferredPlaybackSpeed);
    s.setValue(QStringLiteral("ui/chrome_auto_hide_ms"), settings.chromeAutoHideMs);
    s.setValue(QStringLiteral("video/aspect_mode"), settings.aspectMode);
    s.setValue(QStringLiteral("video/rotation"), settings.videoRotation);
    s.setValue(QStringLiteral("video/crop_black_bars"), settings.cropBlackBars);
    s.setValue(QStringLiteral("video/brightness"), settings.videoBrightness);
    s.setValue(QStringLiteral("video/saturation"), settings.videoSaturation);
    s.setValue(QStringLiteral("video/contrast"), settings.videoContrast);
    s.setValue(QStringLiteral("video/hue"), settings.videoHue);
    s.setValue(QStringLiteral("video/enhancement_enabled"), settings.videoEnhancementEnabled);
    s.setValue(QStringLiteral("audio/channel_mode"), settings.audioChannelMode);
    s.setValue(QStringLiteral("audio/output_device"), settings.audioOutputDevice);
    s.setValue(QStringLiteral("audio/delay_ms"), settings.audioDelayMs);
    s.setValue(QStringLiteral("audio/track_id"), settings.audioTrackId);
    s.setValue(QStringLiteral("subtitle/track_id"), settings.subtitleTrackId);
    s.setValue(QStringLiteral("subtitle/delay_ms"), settings.subtitleDelayMs);
    s.setValue(QStringLiteral("subtitle/secondary_track_id"), settings.secondarySubtitleTrackId);
    s.setValue(QStringLiteral("subtitle/secondary_delay_ms"), settings.secondarySubtitleDelayMs);
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace

QString PlayerSettings::filePath()
{
    return app::appDataFilePath(QStringLiteral("player.ini"));
}

const QStringList &PlayerSettings::supportedHwdecModes()
{
    static const QStringList modes = {QStringLiteral("no"), QStringLiteral("auto-safe"),
                                      QStringLiteral("auto"), QStringLiteral("nvdec")};
    return modes;
}

bool PlayerSettings::isSupportedHwdecMode(const QString &mode)
{
    return supportedHwdecModes().contains(mode, Qt::CaseSensitive);
}

double PlayerSettings::clampVolume(double value)
{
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
    if (!(value > 0.5))
        return 0.5;
    return value;
}

int PlayerSettings::clampChromeAutoHideMs(int value)
{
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
    int r = degrees % 360;
    if (r < 0)
        r += 360;
    return r % 90 == 0 ? r : 0;
}

QString PlayerSettings::sanitizeAspectMode(const QString &mode)
{
    const QString lower = mode.toLower();
    if (lower == QLatin1String("16:9") || lower == QLatin1String("4:3") || lower == QLatin1String("1:1") ||
        lower == QLatin1String("fill"))
        return lower;
    return QStringLiteral("default");
}

QString PlayerSettings::aspectModeToMpvValue(const QString &mode)
{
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
    return deviceId.isEmpty() ? QStringLiteral("auto") : deviceId;
}

void PlayerSettings::saveInBackground() const
{
    std::lock_guard<std::mutex> lock(g_backgroundMutex);
    g_unwritten = *this;
    const quint64 handedOver = ++g_handedOver;
    backgroundWriterLocked(true)->submitWrite([copy = *this, handedOver] {
        const bool written = writeToFile(copy);
        // Written or failed, the file is now what a load reads; a newer copy stays.
        std::lock_guard<std::mutex> unwrittenLock(g_backgroundMutex);
        if (g_handedOver == handedOver)
            g_unwritten.reset();
        return written;
    });
}

app::DeferredFileWriter::Outcome PlayerSettings::finishBackgroundSaves(int timeoutMs, bool noMore)
{
    app::DeferredFileWriter *writer = backgroundWriter(false);
    if (!writer)
        return app::DeferredFileWriter::Outcome::OnDisk;
    if (noMore)
        writer->takeNoMoreChanges();
    return writer->outcomeWithin(timeoutMs);
}

void PlayerSettings::load()
{
    {
        std::lock_guard<std::mutex> lock(g_backgroundMutex);
        if (g_unwritten) {
            *this = *g_unwritten;
            return;
        }
    }
    const std::unique_ptr<QSettings> file = openSettingsFile();
    QSettings &s = *file;
    const QString hwdec = s.value(QStringLiteral("player/hwdec_mode"), hwdecMode).toString();
    if (isSupportedHwdecMode(hwdec))
        hwdecMode = hwdec;
    volume = clampVolume(s.value(QStringLiteral("player/volume"), volume).toDouble());
    chromeAutoHideMs =
        clampChromeAutoHideMs(s.value(QStringLiteral("ui/chrome_auto_hide_ms"), chromeAutoHideMs).toInt());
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
    audioTrackId = s.value(QStringLiteral("audio/track_id"), audioTrackId).toInt();
    subtitleTrackId = s.value(QStringLiteral("subtitle/track_id"), subtitleTrackId).toInt();
    subtitleDelayMs = clampDelay(s.value(QStringLiteral("subtitle/delay_ms"), subtitleDelayMs).toInt());
    secondarySubtitleTrackId =
        s.value(QStringLiteral("subtitle/secondary_track_id"), secondarySubtitleTrackId).toInt();
    secondarySubtitleDelayMs =
        clampDelay(s.value(QStringLiteral("subtitle/secondary_delay_ms"), secondarySubtitleDelayMs).toInt());
}

bool PlayerSettings::save() const
{
    waitForBackgroundSave();
    return writeToFile(*this);
}
