// The engine's player settings: the setters and their mapping to mpv.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"

#include <QTimer>

#include <cmath>

namespace {

// Audio filter text in which %1 is replaced by the source channel, c0 or c1, so that one side
// feeds both stereo outputs.
const char kChannelFilter[] = "@tvxchannel:lavfi=[pan=stereo|c0=%1|c1=%1]";

// Nothing to hand to mpv: the setting is the engine's or the page's own.
bool engineOnly()
{
    // Given to updateSetting as its mpv step, so that step always succeeds and only the stored
    // value, the save and the signal are involved.
    return true;
}

} // namespace

// The value goes to mpv first, and only when a core exists; if mpv refuses it, the field stays as
// it was, nothing is saved and false is returned. It is sent even when equal to the stored value.
template <typename T, typename SendToMpv>
bool MpvEngine::updateSetting(T &field, const T &value, SendToMpv sendToMpv, void (MpvEngine::*changed)(),
                              SaveTiming timing)
{
    if (m_core && !sendToMpv())
        return false;
    // An unchanged value returns true without saving or emitting, although mpv has already been
    // sent it.
    if (!PlayerSettings::differs(field, value))
        return true;
    field = value;
    // Braced: with "emit" expanding to nothing, clang reads the next line as part of the else.
    if (timing == SaveTiming::Deferred) {
        // Restarting the save timer folds a run of slider moves into one write; with no timer, the
        // save happens at once.
        scheduleSettingsSave();
    } else {
        saveSettings();
    }
    // The signal comes only after the save is handed off, so listeners see the field already
    // updated.
    emit(this->*changed)();
    return true;
}

void MpvEngine::loadSettings()
{
    m_settings.load();
}

void MpvEngine::saveSettings() const
{
    // The change is handed over now; the disk is waited for on the writer's thread.
    m_settings.saveInBackground();
}

void MpvEngine::scheduleSettingsSave()
{
    if (m_saveTimer)
        m_saveTimer->start();
    else
        saveSettings();
}

// Does something only while a deferred save is pending: it stops the timer and saves now, so the
// waiting change is not lost.
void MpvEngine::flushScheduledSettingsSave()
{
    if (m_saveTimer && m_saveTimer->isActive()) {
        m_saveTimer->stop();
        saveSettings();
    }
}

QStringList MpvEngine::supportedHwdecModes() const
{
    return PlayerSettings::supportedHwdecModes();
}

// Unlike updateSetting, this stores and announces the mode before mpv is told, so a refused mode
// is still the published one.
bool MpvEngine::setHwdecMode(const QString &mode)
{
    if (!PlayerSettings::isSupportedHwdecMode(mode)) {
        TVX_LOG_WARN << "[mpv] unsupported hwdec mode:" << mode;
        return false;
    }
    // The same mode returns true without touching mpv or saving.
    if (mode == m_settings.hwdecMode)
        return true;
    m_settings.hwdecMode = mode;
    emit hwdecModeChanged();
    TVX_LOG_INFO << "[mpv] hwdec mode changed to:" << mode;
    if (m_core && !setMpvStringProperty(mpvname::kHwdec, mode))
        return false; // stays stored and published; the next save of any setting writes it
    saveSettings();
    return true;
}

bool MpvEngine::setVolume(double value)
{
    const double v = PlayerSettings::clampVolume(value);
    if (m_core) {
        // The user's scale is perceived loudness; mpv's is linear in amplitude.
        const double mpvVolume = v == 0.0 ? 0.0 : 100.0 * std::sqrt(v / 100.0);
        // For example, 25 becomes 100 * sqrt(0.25) = 50, and 100 stays 100.
        if (!setMpvDoubleProperty(mpvname::kVolume, mpvVolume))
            return false;
    }
    // The new volume is stored even when the comparison finds no change; only the signal depends
    // on it.
    const bool changed = PlayerSettings::differs(v, m_settings.volume);
    m_settings.volume = v;
    saveSettings(); // also when unchanged
    if (changed)
        emit volumeChanged();
    return true;
}

bool MpvEngine::setChromeAutoHideMs(int value)
{
    return updateSetting(m_settings.chromeAutoHideMs, PlayerSettings::clampChromeAutoHideMs(value),
                         engineOnly, &MpvEngine::chromeAutoHideMsChanged);
}

bool MpvEngine::setPlaybackSpeed(double value)
{
    const double v = PlayerSettings::clampSpeed(value);
    return updateSetting(
        m_settings.playbackSpeed, v, [&] { return setMpvDoubleProperty(mpvname::kSpeed, v); },
        &MpvEngine::playbackSpeedChanged);
}

bool MpvEngine::setPreferredPlaybackSpeed(double value)
{
    return updateSetting(m_settings.preferredPlaybackSpeed, PlayerSettings::clampSpeed(value), engineOnly,
                         &MpvEngine::preferredPlaybackSpeedChanged);
}

bool MpvEngine::setAlwaysApplyPreferredPlaybackSpeed(bool enabled)
{
    return updateSetting(m_settings.alwaysApplyPreferredPlaybackSpeed, enabled, engineOnly,
                         &MpvEngine::alwaysApplyPreferredPlaybackSpeedChanged);
}

// Rotations of 90 and 270 give a sideways picture (the rotation modulo 180 is not zero), while 0
// and 180 do not. The write count is the one setAspectMode increases each time it sends.
MpvPictureShape MpvEngine::pictureShape() const
{
    MpvPictureShape shape;
    shape.fill = m_settings.aspectMode == QLatin1String("fill");
    shape.sideways = m_settings.videoRotation % 180 != 0;
    shape.writes = m_aspectWrites;
    return shape;
}

bool MpvEngine::setAspectMode(const QString &mode)
{
    const QString v = PlayerSettings::sanitizeAspectMode(mode);
    return updateSetting(
        m_settings.aspectMode, v,
        [&] {
            // The count goes up on every send, even for an unchanged mode or one mpv then refuses,
            // and only when a core exists, since only then does updateSetting run this step.
            ++m_aspectWrites;
            // "fill" turns keepaspect off; every other mode keeps it on. The override value is
            // whatever PlayerSettings maps the mode to.
            const QString keep = v == QLatin1String("fill") ? QStringLiteral("no") : QStringLiteral("yes");
            // Short-circuit: if keepaspect is refused, the override is not sent and the setting is
            // not stored.
            return setMpvStringProperty(mpvname::kKeepAspect, keep) &&
                   setMpvStringProperty(mpvname::kVideoAspectOverride,
                                        PlayerSettings::aspectModeToMpvValue(v));
        },
        &MpvEngine::aspectModeChanged);
}

bool MpvEngine::setVideoRotation(int degrees)
{
    const int v = PlayerSettings::normalizeRotation(degrees);
    return updateSetting(
        m_settings.videoRotation, v, [&] { return setMpvIntProperty(mpvname::kVideoRotate, v); },
        &MpvEngine::videoRotationChanged);
}

bool MpvEngine::setCropBlackBars(bool enabled)
{
    // A panscan of 1.0 crops the picture to fill the window; 0.0 shows it whole.
    return updateSetting(
        m_settings.cropBlackBars, enabled,
        [&] { return setMpvDoubleProperty(mpvname::kPanscan, enabled ? 1.0 : 0.0); },
        &MpvEngine::cropBlackBarsChanged);
}

// The picture equaliser is dragged as a slider: its file is written once the slider rests.
bool MpvEngine::setVideoBrightness(int value)
{
    const int v = PlayerSettings::clampPicture(value);
    return updateSetting(
        m_settings.videoBrightness, v, [&] { return setMpvIntProperty(mpvname::kBrightness, v); },
        &MpvEngine::videoBrightnessChanged, SaveTiming::Deferred);
}

bool MpvEngine::setVideoSaturation(int value)
{
    const int v = PlayerSettings::clampPicture(value);
    return updateSetting(
        m_settings.videoSaturation, v, [&] { return setMpvIntProperty(mpvname::kSaturation, v); },
        &MpvEngine::videoSaturationChanged, SaveTiming::Deferred);
}

bool MpvEngine::setVideoContrast(int value)
{
    const int v = PlayerSettings::clampPicture(value);
    return updateSetting(
        m_settings.videoContrast, v, [&] { return setMpvIntProperty(mpvname::kContrast, v); },
        &MpvEngine::videoContrastChanged, SaveTiming::Deferred);
}

bool MpvEngine::setVideoHue(int value)
{
    const int v = PlayerSettings::clampPicture(value);
    return updateSetting(
        m_settings.videoHue, v, [&] { return setMpvIntProperty(mpvname::kHue, v); },
        &MpvEngine::videoHueChanged, SaveTiming::Deferred);
}

// Without a core this returns false, but setVideoEnhancementEnabled only calls it when a core
// exists.
bool MpvEngine::applyVideoEnhancementPreset(bool enabled)
{
    if (!m_core)
        return false;
    struct Step
    {
        const char *name;
        const char *on;
        const char *off;
    };
    // Each row holds an option with its enabled and disabled values; the deband range is 16 in
    // both.
    static const Step steps[] = {
        {mpvname::kDeband, "yes", "no"},
        {mpvname::kDebandIterations, "2", "1"},
        {mpvname::kDebandThreshold, "48", "64"},
        {mpvname::kDebandRange, "16", "16"},
        {mpvname::kDebandGrain, "6", "0"},
        {mpvname::kScale, "ewa_lanczossharp", "bilinear"},
        {mpvname::kChromaScale, "ewa_lanczossharp", "bilinear"},
        {mpvname::kDownScale, "mitchell", "bilinear"},
        {mpvname::kSigmoidUpscaling, "yes", "no"},
        {mpvname::kCorrectDownscaling, "yes", "no"},
    };
    // Written in table order and stopped at the first refusal, so the rows before it stay set and
    // the later ones are not sent.
    for (const Step &step : steps) {
        if (!setMpvStringProperty(step.name, QString::fromLatin1(enabled ? step.on : step.off)))
            return false;
    }
    return true;
}

bool MpvEngine::setVideoEnhancementEnabled(bool enabled)
{
    return updateSetting(
        m_settings.videoEnhancementEnabled, enabled, [&] { return applyVideoEnhancementPreset(enabled); },
        &MpvEngine::videoEnhancementEnabledChanged);
}

bool MpvEngine::applyAudioChannelMode(const QString &mode)
{
    const QString &value = mode; // mpv names the channel modes as we do
    if (value == QLatin1String("stereo")) {
        if (!setMpvStringProperty(mpvname::kAudioChannels, value))
            return false;
        // The filter property is emptied only when this engine installed the pan filter; otherwise
        // stereo leaves the filter alone.
        if (m_channelFilterActive) {
            if (!setMpvStringProperty(mpvname::kAudioFilter, QString()))
                return false;
            m_channelFilterActive = false;
        }
        return true;
    }
    // libmpv 0.35 refuses the mono modes as a channel layout; a pan filter that copies one side
    // to both gives the same sound on every libmpv, without waiting for mpv's answer.
    if (!setMpvStringProperty(mpvname::kAudioChannels, QStringLiteral("stereo")))
        return false;
    // Any mode other than "mono-left" takes c1. For "mono-left" the filter becomes
    // "@tvxchannel:lavfi=[pan=stereo|c0=c0|c1=c0]".
    const QString source = value == QLatin1String("mono-left") ? QStringLiteral("c0") : QStringLiteral("c1");
    if (!setMpvStringProperty(mpvname::kAudioFilter, QString::fromLatin1(kChannelFilter).arg(source)))
        return false;
    // Set only after mpv has accepted the filter, so a refused filter is never later cleared as if
    // it were installed.
    m_channelFilterActive = true;
    return true;
}

bool MpvEngine::setAudioChannelMode(const QString &mode)
{
    const QString v = PlayerSettings::sanitizeAudioChannelMode(mode);
    return updateSetting(
        m_settings.audioChannelMode, v, [&] { return applyAudioChannelMode(v); },
        &MpvEngine::audioChannelModeChanged);
}

bool MpvEngine::setAudioOutputDevice(const QString &deviceId)
{
    const QString v = PlayerSettings::sanitizeAudioOutputDevice(deviceId);
    return updateSetting(
        m_settings.audioOutputDevice, v, [&] { return setMpvStringProperty(mpvname::kAudioDevice, v); },
        &MpvEngine::audioOutputDeviceChanged);
}

// mpv takes delays in seconds.
bool MpvEngine::setAudioDelayMs(int value)
{
    // The setting keeps milliseconds; 250 is sent as 0.25.
    const int v = PlayerSettings::clampDelay(value);
    return updateSetting(
        m_settings.audioDelayMs, v, [&] { return setMpvDoubleProperty(mpvname::kAudioDelay, v / 1000.0); },
        &MpvEngine::audioDelayMsChanged);
}

bool MpvEngine::setSubtitleDelayMs(int value)
{
    const int v = PlayerSettings::clampDelay(value);
    return updateSetting(
        m_settings.subtitleDelayMs, v,
        [&] { return setMpvDoubleProperty(mpvname::kSubtitleDelay, v / 1000.0); },
        &MpvEngine::subtitleDelayMsChanged);
}

bool MpvEngine::setSecondarySubtitleDelayMs(int value)
{
    const int v = PlayerSettings::clampDelay(value);
    return updateSetting(
        m_settings.secondarySubtitleDelayMs, v,
        [&] { return setMpvDoubleProperty(mpvname::kSecondarySubtitleDelay, v / 1000.0); },
        &MpvEngine::secondarySubtitleDelayMsChanged);
}

// Maps ids to mpv text: for audio, 0 or below is "auto"; for subtitles, below 0 is "no", while 0
// and up are sent as numbers. For example, audio 0 gives "auto", subtitle -1 gives "no" and
// subtitle 3 gives "3". The field stores the raw id.
bool MpvEngine::setTrackSetting(int &field, int id, const char *mpvName, bool audio,
                                void (MpvEngine::*changed)())
{
    const auto send = [&] {
        QString value;
        if (audio)
            value = id <= 0 ? QStringLiteral("auto") : QString::number(id);
        else
            value = id < 0 ? QStringLiteral("no") : QString::number(id);
        return setMpvStringProperty(mpvName, value);
    };
    return updateSetting(field, id, send, changed);
}

void MpvEngine::chooseSubtitleTrack(int id, bool secondary)
{
    // Told without waiting: mpv prepares a subtitle as it selects it, which for a large file takes
    // its core a while.
    const char *name = secondary ? mpvname::kSecondarySubtitleId : mpvname::kSubtitleId;
    // The async send cannot fail from here, so the setting is always stored; setPropertyAsync
    // sends nothing if the core lacks the property.
    const auto send = [&] {
        setPropertyAsync(name, QByteArray::number(id));
        return true;
    };
    if (secondary) {
        // The wanted id is what applyRememberedTracks selects again once the next file's track
        // list arrives. It is recorded before the send, and the result of updateSetting is
        // ignored.
        m_wantedSecondarySubtitleTrackId = id;
        updateSetting(m_settings.secondarySubtitleTrackId, id, send,
                      &MpvEngine::secondarySubtitleTrackIdChanged);
    } else {
        m_wantedSubtitleTrackId = id;
        updateSetting(m_settings.subtitleTrackId, id, send, &MpvEngine::subtitleTrackIdChanged);
    }
}

bool MpvEngine::setAudioTrackId(int id)
{
    // Recorded even if mpv refuses the set, so the next file still asks for this audio track.
    m_wantedAudioTrackId = id;
    return setTrackSetting(m_settings.audioTrackId, id, mpvname::kAudioId, true,
                           &MpvEngine::audioTrackIdChanged);
}

bool MpvEngine::setSubtitleTrackId(int id)
{
    m_wantedSubtitleTrackId = id;
    return setTrackSetting(m_settings.subtitleTrackId, id, mpvname::kSubtitleId, false,
                           &MpvEngine::subtitleTrackIdChanged);
}

bool MpvEngine::setSecondarySubtitleTrackId(int id)
{
    m_wantedSecondarySubtitleTrackId = id;
    return setTrackSetting(m_settings.secondarySubtitleTrackId, id, mpvname::kSecondarySubtitleId, false,
                           &MpvEngine::secondarySubtitleTrackIdChanged);
}
