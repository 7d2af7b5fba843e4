// The player engine's handle, its commands and the typed access to mpv properties.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"
#include "player/mpv/MpvNode.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

bool isZero(double v)
{
    return std::fabs(v) <= 1e-12;
}

QByteArray envOrEmpty(const char *name)
{
    return qgetenv(name).trimmed();
}

// The player opens local files only, and a local file must not make it open anything else: a
// play list, an EDL or an HLS list behind a media name, a stream description or a reference in
// a container would have mpv fetch the addresses they name, telling their servers that the file
// was opened. No references are followed, ffmpeg may open local files only (what it allows a
// local file itself), and no address is handed to a downloader. Such a file then fails like any
// file that cannot be played. A player that cannot be held to this does not start.
bool keepPlaybackLocal(mpv_handle *h)
{
    static const char kLocalProtocols[] = "protocol_whitelist=[file,crypto,data]";
    const struct
    {
        const char *name;
        const char *value;
    } options[] = {{mpvname::kAccessReferences, mpvname::kNo},
                   {mpvname::kDemuxerLavfOptions, kLocalProtocols},
                   {mpvname::kStreamLavfOptions, kLocalProtocols},
                   {mpvname::kYtdl, mpvname::kNo},
                   {mpvname::kSubAuto, mpvname::kNo},
                   {mpvname::kAudioFileAuto, mpvname::kNo},
                   {mpvname::kCoverArtAuto, mpvname::kNo}};
    for (const auto &option : options) {
        const int rc = mpv_set_option_string(h, option.name, option.value);
        if (rc < 0) {
            TVX_LOG_WARN << "[mpv] option refused:" << option.name << "=" << option.value << "result:" << rc;
            return false;
        }
    }
    return true;
}

// mpv's own scripts (its statistics page, console and automatic profiles, and the user's from
// its configuration folder) serve its own window, which the program has not: left on, the core's
// start looks each up on the disk, relative to the working folder, on the thread that starts it
// (the GUI thread, once the window is up). An mpv without one of these options still plays.
void skipOwnScripts(mpv_handle *h)
{
    for (const char *name : {mpvname::kLoadScripts, mpvname::kLoadStatsOverlay, mpvname::kLoadOsdConsole,
                             mpvname::kLoadAutoProfiles}) {
        const int rc = mpv_set_option_string(h, name, mpvname::kNo);
        if (rc < 0)
            TVX_LOG_WARN << "[mpv] option refused:" << name << "= no result:" << rc;
    }
}

// What the media information shows besides the tracks; mpv announces each as it changes.
constexpr const char *kObservedInfo[] = {
    mpvname::kWidth,       mpvname::kHeight,         mpvname::kAudioCodecName, mpvname::kAudioCodec,
    mpvname::kPath,        mpvname::kMediaTitle,     mpvname::kFileFormat,     mpvname::kEstimatedFps,
    mpvname::kVideoCodec,  mpvname::kMetadata,       mpvname::kVideoParams,    mpvname::kAudioParams,
    mpvname::kChapterList, mpvname::kAudioDeviceList};

} // namespace

MpvEngine::MpvEngine(QObject *parent) : QObject(parent)
{
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(160);
    connect(m_saveTimer, &QTimer::timeout, this, &MpvEngine::saveSettings);
    loadSettings();
}

MpvEngine::~MpvEngine()
{
    // What is still read for it is of no use to anyone now.
    m_besideJob.abandon();
    for (PoolJob &check : m_subtitleCheckJobs)
        check.abandon();
    // The engine ends with the quit: its last change goes to the file's writer, which the quit
    // waits for within its bound, never the GUI thread here.
    if (m_saveTimer && m_saveTimer->isActive()) {
        m_saveTimer->stop();
        m_settings.saveInBackground();
    }
    if (m_saveTimer)
        m_saveTimer->stop();
    if (m_eventTimer)
        m_eventTimer->stop();
    if (m_core) {
        // Nobody is left to let mpv go on from a hook.
        if (m_heldHook != Hook::None)
            releaseHook(m_heldHook);
        // A renderer may still hold the core until the render thread frees its render
        // context; the orphaned player must fall silent meanwhile. The core itself ends on a
        // thread of its own (MpvCore), however long mpv takes.
        if (m_core.use_count() > 1) {
            const char *args[] = {mpvname::kStop, nullptr};
            mpv_command_async(m_core->handle(), 0, args);
        }
        m_core.reset();
    }
}

mpv_handle *MpvEngine::handle() const
{
    return m_core ? m_core->handle() : nullptr;
}

QString MpvEngine::version() const
{
    return QString::number(mpv_client_api_version());
}

bool MpvEngine::initialize()
{
    if (m_core)
        return true;
    std::shared_ptr<MpvCore> core = MpvCore::create();
    if (!core) {
        TVX_LOG_WARN << "[mpv] Failed to create handle.";
        return false;
    }
    mpv_handle *h = core->handle();
    QByteArray vo = envOrEmpty("TVX_MPV_VO");
    if (vo.isEmpty())
        vo = "libmpv";
    mpv_set_option_string(h, mpvname::kVideoOutput, vo.constData());
    mpv_set_option_string(h, mpvname::kHwdec, m_settings.hwdecMode.toUtf8().constData());
    mpv_set_option_string(h, mpvname::kKeepOpen, "yes");
    // "gpu-hwdec-interop" stays mpv's choice: on a machine without a GPU its probe only prints
    // that no CUDA library loads, and forcing it off would defeat hardware decoding where
    // there is one.
    const QByteArray ao = envOrEmpty("TVX_MPV_AO");
    if (!ao.isEmpty())
        mpv_set_option_string(h, mpvname::kAudioOutput, ao.constData());
    if (!keepPlaybackLocal(h))
        return false; // the core's destructor destroys the handle
    skipOwnScripts(h);
    const int rc = mpv_initialize(h);
    if (rc < 0) {
        TVX_LOG_WARN << "[mpv] initialize failed:" << rc;
        return false; // the core's destructor destroys the handle
    }
    m_core = std::move(core);
    // The one read that waits: the core has just started, has no file, and lists its properties
    // from its own table.
    m_core->probeCapabilities();
    // The track lists and the media information QML reads come from mpv's announcements, never
    // from a read that waits.
    mpv_observe_property(h, 0, mpvname::kTrackList, MPV_FORMAT_NODE);
    for (const char *name : kObservedInfo)
        mpv_observe_property(h, 0, name, MPV_FORMAT_NODE);
    registerHooks();

    const int logRc = mpv_request_log_messages(h, "warn");
    TVX_LOG_INFO << "[mpv] request log level=warn result:" << logRc;
    TVX_LOG_INFO << "[mpv] hwdec mode:" << m_settings.hwdecMode;

    setVolume(m_settings.volume);
    setPlaybackSpeed(m_settings.playbackSpeed);
    setAspectMode(m_settings.aspectMode);
    setVideoRotation(m_settings.videoRotation);
    setCropBlackBars(m_settings.cropBlackBars);
    setVideoBrightness(m_settings.videoBrightness);
    setVideoSaturation(m_settings.videoSaturation);
    setVideoContrast(m_settings.videoContrast);
    setVideoHue(m_settings.videoHue);
    setVideoEnhancementEnabled(m_settings.videoEnhancementEnabled);
    setAudioChannelMode(m_settings.audioChannelMode);
    setAudioOutputDevice(m_settings.audioOutputDevice);
    setAudioDelayMs(m_settings.audioDelayMs);
    sendTrackSelectionForNextFile();
    setSubtitleDelayMs(m_settings.subtitleDelayMs);
    setSecondarySubtitleDelayMs(m_settings.secondarySubtitleDelayMs);
    applySubtitlePositionsAsync();

    if (!m_eventTimer) {
        m_eventTimer = new QTimer(this);
        m_eventTimer->setInterval(kPumpIntervalMs);
        connect(m_eventTimer, &QTimer::timeout, this, &MpvEngine::pollEvents);
        m_eventTimer->start();
    }
    emit initializedChanged();
    TVX_LOG_INFO << "[mpv] initialized, API version:" << mpv_client_api_version();
    return true;
}

bool MpvEngine::playFile(const QUrl &fileUrl)
{
    if (!m_core && !initialize()) {
        TVX_LOG_WARN << "[mpv] not initialized, cannot play.";
        return false;
    }
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    if (path.isEmpty()) {
        TVX_LOG_WARN << "[mpv] invalid file URL:" << fileUrl;
        return false;
    }
    const QByteArray pathBytes = path.toUtf8();
    const char *args[] = {mpvname::kLoadFile, pathBytes.constData(), nullptr};
    m_poll.discardPending();
    // The entry mpv starts for it is named in the answer, which comes to the pump before any
    // event of that entry; until then no entry's events count as ours.
    const quint64 load = ++m_loads;
    const int rc = mpv_command_async(m_core->handle(), kLoadReplyBase + load, args);
    if (rc < 0)
        TVX_LOG_INFO << "[mpv] loadfile result:" << rc << "path:" << path;
    if (rc >= 0) {
        m_loadsSent.insert(load, path);
        m_expectedEntryId = kEntryAwaited;
        m_currentFileLoaded = false;
        m_seekPending = false;
        m_currentPath = path;
        // What the replaced file waited for, or was still reading, is no longer wanted; the
        // chosen subtitles were chosen for it.
        if (m_heldHook == Hook::Load || m_heldHook == Hook::Preloaded)
            releaseHook(m_heldHook);
        supersedeChosenSubtitles(true, true);
        findBesideFiles(fileUrl.isLocalFile() || fileUrl.scheme().isEmpty() ? path : QString());

        // The file is already loading: a preference mpv refuses is worth a log line, not a
        // failed play.
        if (!applyPlaybackStartupPreferences())
            TVX_LOG_WARN << "[mpv] start-up preferences not fully applied, path:" << path;
        setPause(false);
        m_ended = false;
        m_endOfFileHandled = false;
        if (!isZero(m_position)) {
            m_position = 0.0;
            emit positionChanged();
        }
        if (m_paused) {
            m_paused = false;
            emit pausedChanged();
        }
    }
    pollEvents();
    return rc >= 0;
}

bool MpvEngine::applyPlaybackStartupPreferences()
{
    if (!resetPlaybackSpeedForNextPlayback())
        return false;
    if (!setAspectMode(m_settings.aspectMode))
        return false;
    if (!setVideoRotation(m_settings.videoRotation) || !setCropBlackBars(m_settings.cropBlackBars))
        return false;
    if (!setVideoBrightness(m_settings.videoBrightness) || !setVideoSaturation(m_settings.videoSaturation) ||
        !setVideoContrast(m_settings.videoContrast) || !setVideoHue(m_settings.videoHue))
        return false;
    if (!setAudioChannelMode(m_settings.audioChannelMode) ||
        !setAudioOutputDevice(m_settings.audioOutputDevice) || !setAudioDelayMs(m_settings.audioDelayMs))
        return false;
    if (!sendTrackSelectionForNextFile())
        return false;
    if (!setSubtitleDelayMs(m_settings.subtitleDelayMs))
        return false;
    // A setting this libmpv has no property for is not a failed start.
    if (!supportsProperty(QLatin1String(mpvname::kSecondarySubtitleDelay)))
        return true;
    return setSecondarySubtitleDelayMs(m_settings.secondarySubtitleDelayMs);
}

bool MpvEngine::resetPlaybackSpeedForNextPlayback()
{
    return setPlaybackSpeed(m_settings.alwaysApplyPreferredPlaybackSpeed ? m_settings.preferredPlaybackSpeed
                                                                         : 1.0);
}

bool MpvEngine::togglePause()
{
    if (!m_core && !initialize())
        return false;
    const bool atEnd =
        (m_duration > 0 && m_position >= std::max(m_duration - 0.6, 0.0)) || m_ended || m_endOfFileHandled;
    if (!atEnd) {
        const char *args[] = {mpvname::kCycle, mpvname::kPause, nullptr};
        m_poll.discardPending();
        if (!sendCommand(args))
            return false;
        m_paused = !m_paused;
        m_ended = false;
        m_endOfFileHandled = false;
        emit pausedChanged();
        return true;
    }
    if (!resetPlaybackSpeedForNextPlayback())
        return false;
    if (!seekTo(0.0))
        return false;
    if (!setPause(false))
        return false;
    m_endOfFileHandled = false;
    m_ended = false;
    if (m_paused) {
        m_paused = false;
        emit pausedChanged();
    }
    return true;
}

bool MpvEngine::setPause(bool paused)
{
    if (!m_core)
        return false;
    int flag = paused ? 1 : 0;
    return sendProperty(mpvname::kPause, MPV_FORMAT_FLAG, &flag);
}

bool MpvEngine::stopPlayback()
{
    if (!m_core && !initialize())
        return false;
    const char *args[] = {mpvname::kStop, nullptr};
    m_poll.discardPending();
    if (!sendCommand(args))
        return false;
    enterIdle();
    emit mediaInfoChanged();
    return true;
}

bool MpvEngine::seekTo(double seconds)
{
    if (!m_core && !initialize())
        return false;
    const QByteArray target = QByteArray::number(std::max(seconds, 0.0), 'f', 3);
    const char *args[] = {mpvname::kSeek, target.constData(), mpvname::kAbsolute, mpvname::kExact, nullptr};
    return sendSeek(args, target);
}

bool MpvEngine::seekRelative(double seconds)
{
    if (!m_core && !initialize())
        return false;
    const QByteArray offset = QByteArray::number(seconds, 'f', 3);
    const char *args[] = {mpvname::kSeek, offset.constData(), mpvname::kRelative, nullptr};
    return sendSeek(args, offset);
}

bool MpvEngine::sendSeek(const char **args, const QByteArray &target)
{
    // With no file mpv refuses a seek; known here, that needs no answer from it.
    if (m_ended && !m_endOfFileHandled) {
        TVX_LOG_WARN << "[mpv] seek failed: nothing loaded seconds:" << target;
        return false;
    }
    if (!sendCommand(args)) {
        TVX_LOG_WARN << "[mpv] seek failed seconds:" << target;
        return false;
    }
    m_seekTarget = target;
    ++m_seeksInFlight;
    m_seekPending = true;
    return true;
}

quint64 MpvEngine::nameTag(const char *name)
{
    const QByteArray key(name);
    int index = m_sentNames.indexOf(key);
    if (index < 0) {
        index = m_sentNames.size();
        m_sentNames.append(key);
    }
    return quint64(index);
}

bool MpvEngine::sendProperty(const char *name, mpv_format format, void *data)
{
    if (MpvPropertyPoll::isPolled(name))
        m_poll.discardPending();
    const int rc = mpv_set_property_async(m_core->handle(), nameTag(name), name, format, data);
    if (rc < 0) {
        TVX_LOG_WARN << "[mpv] set property failed:" << name << rc;
        return false;
    }
    return true;
}

bool MpvEngine::sendCommand(const char **args)
{
    const int rc = mpv_command_async(m_core->handle(), kCommandReplyBase + nameTag(args[0]), args);
    if (rc < 0) {
        TVX_LOG_WARN << "[mpv] command failed:" << args[0] << rc;
        return false;
    }
    return true;
}

bool MpvEngine::checkedProperty(const char *name)
{
    if (m_core->hasProperty(name))
        return true;
    if (m_core->noteMissingProperty(name))
        TVX_LOG_INFO << "[mpv] property not available in this libmpv:" << name;
    return false;
}

bool MpvEngine::supportsProperty(const QString &name) const
{
    const QByteArray key = name.toUtf8();
    return m_core ? m_core->hasProperty(key.constData()) : MpvCore::processHasProperty(key.constData());
}

bool MpvEngine::setMpvStringProperty(const char *name, const QString &value)
{
    if (!m_core)
        return false;
    if (!checkedProperty(name))
        return false;
    QByteArray text = value.toUtf8();
    char *data = text.data();
    return sendProperty(name, MPV_FORMAT_STRING, &data);
}

bool MpvEngine::setMpvIntProperty(const char *name, qint64 value)
{
    if (!m_core)
        return false;
    if (!checkedProperty(name))
        return false;
    int64_t v = value;
    return sendProperty(name, MPV_FORMAT_INT64, &v);
}

bool MpvEngine::setMpvDoubleProperty(const char *name, double value)
{
    if (!m_core)
        return false;
    if (!checkedProperty(name))
        return false;
    double v = value;
    return sendProperty(name, MPV_FORMAT_DOUBLE, &v);
}

QString MpvEngine::stringProperty(const char *name) const
{
    if (!m_core)
        return QString();
    char *value = nullptr;
    if (m_core->readProperty(name, MPV_FORMAT_STRING, &value) < 0 || !value)
        return QString();
    const QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}

qint64 MpvEngine::intProperty(const char *name, qint64 fallback) const
{
    if (!m_core)
        return fallback;
    int64_t v = 0;
    if (m_core->readProperty(name, MPV_FORMAT_INT64, &v) < 0)
        return fallback;
    return v;
}

double MpvEngine::doubleProperty(const char *name, double fallback) const
{
    if (!m_core)
        return fallback;
    double v = 0;
    if (m_core->readProperty(name, MPV_FORMAT_DOUBLE, &v) < 0)
        return fallback;
    return v;
}

QVariant MpvEngine::nodeProperty(const char *name) const
{
    if (!m_core)
        return QVariant();
    mpv_node node;
    if (m_core->readProperty(name, MPV_FORMAT_NODE, &node) < 0)
        return QVariant();
    const QVariant value = mpvnode::toVariant(&node);
    mpv_free_node_contents(&node);
    return value;
}
