// The player engine: one libmpv handle driven through options, properties, commands and a 10 ms event pump.
// The settings' domains and file live in PlayerSettings, the track lists in MpvTrackList, subtitle
// loading in MpvSubtitleFile and the pump's reads in MpvPropertyPoll; the engine ties them to mpv.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include <mpv/client.h>

#include "core/LiveCount.h"
#include "player/MpvBesideFiles.h"
#include "player/MpvTrackList.h"
#include "player/PlayerSettings.h"
#include "player/mpv/MpvPropertyPoll.h"
#include "player/mpv/MpvVideoSource.h"
#include "tasks/PoolJob.h"

class MpvCore;
class QTimer;

// Test seam: the environment variables TVX_MPV_AO and TVX_MPV_VO, when set, replace the audio
// output (mpv's default otherwise) and the video output ("libmpv" otherwise) of every handle
// created afterwards. Machines without a sound card run the tests with TVX_MPV_AO=null, and
// engine-only tests without a render context with TVX_MPV_VO=null.
class MpvEngine : public QObject, public MpvVideoSource, private app::LiveCount<MpvEngine>
{
    Q_OBJECT
    Q_INTERFACES(MpvVideoSource)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString hwdecMode READ hwdecMode WRITE setHwdecMode NOTIFY hwdecModeChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(
        int chromeAutoHideMs READ chromeAutoHideMs WRITE setChromeAutoHideMs NOTIFY chromeAutoHideMsChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed WRITE setPlaybackSpeed NOTIFY playbackSpeedChanged)
    Q_PROPERTY(double preferredPlaybackSpeed READ preferredPlaybackSpeed WRITE setPreferredPlaybackSpeed
                   NOTIFY preferredPlaybackSpeedChanged)
    Q_PROPERTY(bool alwaysApplyPreferredPlaybackSpeed READ alwaysApplyPreferredPlaybackSpeed WRITE
                   setAlwaysApplyPreferredPlaybackSpeed NOTIFY alwaysApplyPreferredPlaybackSpeedChanged)
    Q_PROPERTY(QString aspectMode READ aspectMode WRITE setAspectMode NOTIFY aspectModeChanged)
    Q_PROPERTY(int videoRotation READ videoRotation WRITE setVideoRotation NOTIFY videoRotationChanged)
    Q_PROPERTY(bool cropBlackBars READ cropBlackBars WRITE setCropBlackBars NOTIFY cropBlackBarsChanged)
    Q_PROPERTY(
        int videoBrightness READ videoBrightness WRITE setVideoBrightness NOTIFY videoBrightnessChanged)
    Q_PROPERTY(
        int videoSaturation READ videoSaturation WRITE setVideoSaturation NOTIFY videoSaturationChanged)
    Q_PROPERTY(int videoContrast READ videoContrast WRITE setVideoContrast NOTIFY videoContrastChanged)
    Q_PROPERTY(int videoHue READ videoHue WRITE setVideoHue NOTIFY videoHueChanged)
    Q_PROPERTY(bool videoEnhancementEnabled READ videoEnhancementEnabled WRITE setVideoEnhancementEnabled
                   NOTIFY videoEnhancementEnabledChanged)
    Q_PROPERTY(QString audioChannelMode READ audioChannelMode WRITE setAudioChannelMode NOTIFY
                   audioChannelModeChanged)
    Q_PROPERTY(QString audioOutputDevice READ audioOutputDevice WRITE setAudioOutputDevice NOTIFY
                   audioOutputDeviceChanged)
    Q_PROPERTY(int audioDelayMs READ audioDelayMs WRITE setAudioDelayMs NOTIFY audioDelayMsChanged)
    Q_PROPERTY(
        int subtitleTrackId READ subtitleTrackId WRITE setSubtitleTrackId NOTIFY subtitleTrackIdChanged)
    Q_PROPERTY(
        int subtitleDelayMs READ subtitleDelayMs WRITE setSubtitleDelayMs NOTIFY subtitleDelayMsChanged)
    Q_PROPERTY(int secondarySubtitleTrackId READ secondarySubtitleTrackId WRITE setSecondarySubtitleTrackId
                   NOTIFY secondarySubtitleTrackIdChanged)
    Q_PROPERTY(int secondarySubtitleDelayMs READ secondarySubtitleDelayMs WRITE setSecondarySubtitleDelayMs
                   NOTIFY secondarySubtitleDelayMsChanged)
    Q_PROPERTY(int audioTrackId READ audioTrackId WRITE setAudioTrackId NOTIFY audioTrackIdChanged)
    Q_PROPERTY(QVariantMap currentMediaInfo READ currentMediaInfo NOTIFY mediaInfoChanged)

public:
    explicit MpvEngine(QObject *parent = nullptr);
    ~MpvEngine() override;

    bool initialize() override;
    mpv_handle *handle() const;
    // The shared owner of the handle, for the renderer that attaches a render context to it.
    std::shared_ptr<MpvCore> core() const override { return m_core; }
    void pollEvents();

    bool initialized() const { return m_core != nullptr; }
    QString version() const;
    QString hwdecMode() const { return m_settings.hwdecMode; }
    double volume() const { return m_settings.volume; }
    bool paused() const { return m_paused; }
    int chromeAutoHideMs() const { return m_settings.chromeAutoHideMs; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    double playbackSpeed() const { return m_settings.playbackSpeed; }
    double preferredPlaybackSpeed() const { return m_settings.preferredPlaybackSpeed; }
    bool alwaysApplyPreferredPlaybackSpeed() const { return m_settings.alwaysApplyPreferredPlaybackSpeed; }
    QString aspectMode() const { return m_settings.aspectMode; }
    int videoRotation() const { return m_settings.videoRotation; }
    // The aspect mode and rotation as a surface that reshapes the picture (drawing into the
    // window) needs them, with the count of the engine's writes of the shape to mpv, so that the
    // surface knows when to do so again.
    MpvPictureShape pictureShape() const override;
    bool cropBlackBars() const { return m_settings.cropBlackBars; }
    int videoBrightness() const { return m_settings.videoBrightness; }
    int videoSaturation() const { return m_settings.videoSaturation; }
    int videoContrast() const { return m_settings.videoContrast; }
    int videoHue() const { return m_settings.videoHue; }
    bool videoEnhancementEnabled() const { return m_settings.videoEnhancementEnabled; }
    QString audioChannelMode() const { return m_settings.audioChannelMode; }
    QString audioOutputDevice() const { return m_settings.audioOutputDevice; }
    int audioDelayMs() const { return m_settings.audioDelayMs; }
    int subtitleTrackId() const { return m_settings.subtitleTrackId; }
    int subtitleDelayMs() const { return m_settings.subtitleDelayMs; }
    int secondarySubtitleTrackId() const { return m_settings.secondarySubtitleTrackId; }
    int secondarySubtitleDelayMs() const { return m_settings.secondarySubtitleDelayMs; }
    int audioTrackId() const { return m_settings.audioTrackId; }
    QVariantMap currentMediaInfo() const { return mediaInfo(); }

    // Playback state of the two flags: Idle (ended, not handled), Active, AtEnd (both set).
    bool isEnded() const { return m_ended; }
    bool isEndOfFileHandled() const { return m_endOfFileHandled; }
    // Subtitle files chosen by hand that are still being checked or read by mpv.
    int subtitleFilesInFlight() const
    {
        return m_subtitleChecks + m_subtitleAddsSent.size() + m_subtitleSelections;
    }

    bool setPause(bool paused);
    // Typed property access. The reads wait for the core and are for tests and diagnosis only;
    // the program reads what mpv announces. The setters hand the value to mpv without waiting
    // and report false when this libmpv lacks the property or mpv takes no more requests; a
    // value mpv refuses later is logged.
    QString stringProperty(const char *name) const;
    qint64 intProperty(const char *name, qint64 fallback) const;
    double doubleProperty(const char *name, double fallback) const;
    QVariant nodeProperty(const char *name) const;
    bool setMpvStringProperty(const char *name, const QString &value);
    bool setMpvIntProperty(const char *name, qint64 value);
    bool setMpvDoubleProperty(const char *name, double value);

    void loadSettings();
    void saveSettings() const;
    void scheduleSettingsSave();
    void flushScheduledSettingsSave();
    bool applyVideoEnhancementPreset(bool enabled);

    QVariantList availableTracksByType(const QString &type) const;
    // Checks the file as a subtitle may be checked on this thread (its status) and, when it
    // passes, has it read and selected without waiting: the outcome is subtitleFileAdded or
    // subtitleFileFailed. False when it is refused at once.
    bool commandAddSubtitleFile(const QString &path, bool selectAsSecondary);
    bool hasAlbumArtTrack() const;

    Q_INVOKABLE bool setHwdecMode(const QString &mode);
    Q_INVOKABLE QStringList supportedHwdecModes() const;
    Q_INVOKABLE bool setVolume(double value);
    Q_INVOKABLE bool setChromeAutoHideMs(int value);
    Q_INVOKABLE bool seekTo(double seconds);
    Q_INVOKABLE bool togglePause();
    Q_INVOKABLE bool stopPlayback();
    Q_INVOKABLE bool seekRelative(double seconds);
    Q_INVOKABLE QVariantList collectMediaFilesInFolder(const QUrl &folderUrl) const;
    Q_INVOKABLE bool setPlaybackSpeed(double value);
    Q_INVOKABLE bool setPreferredPlaybackSpeed(double value);
    Q_INVOKABLE bool setAlwaysApplyPreferredPlaybackSpeed(bool enabled);
    Q_INVOKABLE bool resetPlaybackSpeedForNextPlayback();
    Q_INVOKABLE bool applyPlaybackStartupPreferences();
    Q_INVOKABLE bool setAspectMode(const QString &mode);
    Q_INVOKABLE bool setVideoRotation(int degrees);
    Q_INVOKABLE bool setCropBlackBars(bool enabled);
    Q_INVOKABLE bool setVideoBrightness(int value);
    Q_INVOKABLE bool setVideoSaturation(int value);
    Q_INVOKABLE bool setVideoContrast(int value);
    Q_INVOKABLE bool setVideoHue(int value);
    Q_INVOKABLE bool setVideoEnhancementEnabled(bool enabled);
    Q_INVOKABLE bool setAudioChannelMode(const QString &mode);
    Q_INVOKABLE bool setAudioOutputDevice(const QString &deviceId);
    Q_INVOKABLE bool setAudioDelayMs(int value);
    Q_INVOKABLE bool setSubtitleTrackId(int id);
    Q_INVOKABLE bool setSubtitleDelayMs(int value);
    Q_INVOKABLE bool setSecondarySubtitleTrackId(int id);
    Q_INVOKABLE bool setSecondarySubtitleDelayMs(int value);
    Q_INVOKABLE bool setAudioTrackId(int id);
    Q_INVOKABLE bool addSubtitleFile(const QUrl &fileUrl, bool selectAsSecondary = false);
    Q_INVOKABLE QVariantList availableAudioTracks() const;
    Q_INVOKABLE QVariantList availableSubtitleTracks() const;
    Q_INVOKABLE QVariantList availableAudioOutputDevices() const;
    Q_INVOKABLE QVariantMap mediaInfo() const;
    Q_INVOKABLE bool playFile(const QUrl &fileUrl);
    // True when the mpv property exists on this libmpv (before the first handle of the
    // process exists, nothing is known to be missing).
    Q_INVOKABLE bool supportsProperty(const QString &name) const;

    // GUI thread: the bound video surface has a new frame to draw. Progress read between two
    // frames is announced with the next one, so that the page and the picture change in the same
    // pass of the window: under a software rasteriser every pass costs a whole window's drawing.
    void videoFrameArrived() override;

signals:
    void initializedChanged();
    void hwdecModeChanged();
    void volumeChanged();
    void pausedChanged();
    void chromeAutoHideMsChanged();
    void positionChanged();
    void durationChanged();
    void endOfFileReached();
    void playbackSpeedChanged();
    void preferredPlaybackSpeedChanged();
    void alwaysApplyPreferredPlaybackSpeedChanged();
    void aspectModeChanged();
    void videoRotationChanged();
    void cropBlackBarsChanged();
    void videoBrightnessChanged();
    void videoSaturationChanged();
    void videoContrastChanged();
    void videoHueChanged();
    void videoEnhancementEnabledChanged();
    void audioChannelModeChanged();
    void audioOutputDeviceChanged();
    void audioDelayMsChanged();
    void subtitleTrackIdChanged();
    void subtitleDelayMsChanged();
    void secondarySubtitleTrackIdChanged();
    void secondarySubtitleDelayMsChanged();
    void audioTrackIdChanged();
    void mediaInfoChanged();
    // The file that was being played (path as given to mpv) could not be loaded or ended with
    // an error; the engine is Idle again.
    void playbackFailed(const QString &path, const QString &error);
    // A subtitle file that addSubtitleFile took: mpv has read it and its track is selected in its
    // role, or it could not be loaded. A choice that a later one of its role or a new file
    // replaced before mpv had read it ends in neither.
    void subtitleFileAdded(const QUrl &fileUrl, int trackId, bool secondary);
    void subtitleFileFailed(const QUrl &fileUrl, bool secondary);

private:
    enum class SaveTiming { Now, Deferred };
    // The shape every plain setter shares: hand the normalised value to mpv when there is a
    // handle (a refusal keeps the old value), then store, save and announce it if it changed.
    template <typename T, typename SendToMpv>
    bool updateSetting(T &field, const T &value, SendToMpv sendToMpv, void (MpvEngine::*changed)(),
                       SaveTiming timing = SaveTiming::Now);
    bool setTrackSetting(int &field, int id, const char *mpvName, bool audio, void (MpvEngine::*changed)());

    // Playback state changes of the pump (MpvEnginePump.cpp).
    bool ownsEntry(qint64 entryId) const;
    bool markEndOfFile(const char *reason);
    void enterIdle();
    void enterIdleAfterError(const QString &path, int error);
    void handleEndFile(const mpv_event_end_file *data, bool &mediaInfoDirty);
    void handleFileEvent(bool loaded, bool &mediaInfoDirty);
    void handlePolledReply(const MpvPropertyPoll::Reply &reply, bool &mediaInfoDirty);
    void handlePropertyChange(const mpv_event *event, bool &mediaInfoDirty);
    void handleLoadReply(const mpv_event *event, bool &mediaInfoDirty);
    void handleSetReply(const mpv_event *event);

    // Every set and command after the core is up is sent without waiting (mpv_*_async): a
    // synchronous one waits for mpv's core and runs its work on the calling thread, such as
    // fontconfig's reads of the home when a subtitle track is chosen. Their replies come to the
    // pump, tagged with the name they were sent under.
    bool sendProperty(const char *name, mpv_format format, void *data);
    bool sendCommand(const char **args);
    bool sendSeek(const char **args, const QByteArray &target);
    quint64 nameTag(const char *name);
    QVector<QByteArray> m_sentNames;
    static constexpr quint64 kCommandReplyBase = quint64(1) << 61; // + the command's name tag
    static constexpr quint64 kLoadReplyBase = quint64(1) << 62;    // + the load's number
    static constexpr quint64 kBesideSubtitlesReply = quint64(1) << 62;
    // The loads sent and not answered yet, by number, with their paths; the latest decides.
    QHash<quint64, QString> m_loadsSent;
    quint64 m_loads = 0;
    // m_expectedEntryId while the latest load's answer (the entry's id) is awaited.
    static constexpr qint64 kEntryAwaited = -2;
    QByteArray m_seekTarget;
    int m_seeksInFlight = 0;
    quint64 m_besideSubtitlesHookId = 0;

    // What the media information shows, as mpv announces it (observed properties).
    QHash<QByteArray, QVariant> m_observed;
    QVariant observed(const char *name) const { return m_observed.value(QByteArray(name)); }

    bool checkedProperty(const char *name);
    void applySubtitlePositionsAsync();
    bool applyAudioChannelMode(const QString &mode);
    // Track ids are per file: a remembered id reaches mpv only once the loaded file is known
    // to have that track, so until then mpv chooses.
    bool sendTrackSelectionForNextFile();
    void applyRememberedTracks(const mpv_node *trackList);
    // Sets from the pump, which must not wait for the core either.
    void setPropertyAsync(const char *name, const QByteArray &value);
    void requestRememberedTracks();
    void handleTrackListReply(const mpv_event *event);

    // The hooks mpv holds a file at, waiting for this engine (MpvEngineHooks.cpp). mpv runs them one
    // at a time, so at most one is held: its load until the files beside it are known, its track
    // selection until the covers beside a song are added, its end until the files still being added
    // to it have given up (a file mpv finishes adding after the next file began lands in that file).
    // A held hook is let go once what it waits for has come, at its bound (MpvHookTiming.h), at
    // a new file or a stop, and at the engine's end.
    enum class Hook : quint64 { None, Load, Preloaded, Unload };
    static const char *hookName(Hook hook);
    void registerHooks();
    void handleHook(const mpv_event *event);
    void holdHook(Hook hook, quint64 id);
    void releaseHook(Hook hook);
    void hookBoundPassed();
    bool addsInFlight() const { return m_coverAddsInFlight > 0 || !m_subtitleAddsSent.isEmpty(); }
    Hook m_heldHook = Hook::None;
    quint64 m_heldHookId = 0;
    QTimer *m_hookBound = nullptr;

    // The files mpv would load by itself beside the playing one (MpvEngineBeside.cpp), found on
    // the pool while mpv starts the file and handed to mpv as the file loads: the subtitles as
    // files of that file alone, the covers beside a song as mpv would add them. mpv chooses among
    // them by its own rules and forgets them with the file.
    void findBesideFiles(const QString &mediaPath);
    void besideFilesFound(quint64 search, const QVector<mpvbeside::File> &files);
    void handOverBesideSubtitles();
    void addBesideCovers(const mpv_node *trackList);
    void addNextCover();
    void handleCommandReply(const mpv_event *event);
    quint64 m_besideSearch = 0;
    // It only reads: a later file or the engine's end abandons it, and the quit does not wait
    // for a listing nobody will use.
    PoolJob m_besideJob;
    bool m_besideFound = false;
    QVector<mpvbeside::File> m_besideFiles;
    QStringList m_coversToAdd;
    int m_coverAddsInFlight = 0;
    // The user data of the covers' adds; the chosen subtitles' adds count on from it.
    static constexpr quint64 kCoverAddReply = 1;

    // Subtitle files chosen by hand (MpvEngineChosenSubtitle.cpp): checked on the pool, read by
    // mpv without the caller waiting, then selected in their role, unless a later choice for the
    // role or a new file came first.
    struct ChosenSubtitle
    {
        QUrl url;
        QString path;
        bool secondary = false;
        quint64 choice = 0;
    };
    void chosenSubtitleChecked(const ChosenSubtitle &chosen, const QString &refusal);
    void chosenSubtitleAdded(const mpv_event *event);
    void selectChosenSubtitle(const ChosenSubtitle &chosen, const mpv_node *trackList);
    // Makes the choices so far of the roles stale, and asks mpv to give up reading them.
    void supersedeChosenSubtitles(bool primary, bool secondary);
    void chooseSubtitleTrack(int id, bool secondary);
    bool isLatestChoice(const ChosenSubtitle &chosen) const;
    quint64 m_subtitleChoices[2] = {0, 0}; // primary, secondary: the latest choice of each role
    int m_subtitleChecks = 0;
    // The checks still running: they only read, so the engine's end abandons them.
    QList<PoolJob> m_subtitleCheckJobs;
    int m_subtitleSelections = 0; // read, their track being looked up
    quint64 m_subtitleAddCount = 0;
    QHash<quint64, ChosenSubtitle> m_subtitleAddsSent; // by the add's reply user data

    // The track list read for a purpose; mpv answers the reads in the order they were asked.
    enum class TrackListUse { RememberedTracks, BesideCovers, ChosenSubtitle };
    struct TrackListRead
    {
        TrackListUse use = TrackListUse::RememberedTracks;
        qint64 entryId = -1;
        ChosenSubtitle chosen;
    };
    bool requestTrackList(const TrackListRead &read);
    QVector<TrackListRead> m_trackListReads;

    // The pump wakes every 10 ms while there is a file, ten times a second without one.
    void adjustPumpRate();
    static constexpr int kPumpIntervalMs = 10;
    static constexpr int kIdlePumpIntervalMs = 100;

    // Progress from the poll waits for the next video frame while frames keep coming, and at most
    // this long, so that audio-only files, a paused picture or a hidden surface never hold it.
    void announcePosition();
    void releaseHeldPosition();
    static constexpr int kFramePacingMs = 100;
    QElapsedTimer m_lastVideoFrame;
    QTimer *m_positionRelease = nullptr;
    bool m_positionHeld = false;

    std::shared_ptr<MpvCore> m_core;
    quint64 m_aspectWrites = 0;
    QTimer *m_eventTimer = nullptr;
    QTimer *m_saveTimer = nullptr;
    PlayerSettings m_settings;
    bool m_paused = false;
    bool m_ended = true;
    bool m_endOfFileHandled = false;
    double m_position = 0.0;
    double m_duration = 0.0;

    MpvPropertyPoll m_poll;
    MpvTrackList m_tracks;
    // Which play-list entry of mpv is ours: the id "loadfile" answered with, the id of the
    // latest START_FILE, and whether that entry's FILE_LOADED has been seen. Events of any
    // other entry belong to a replaced file.
    qint64 m_expectedEntryId = -1;
    qint64 m_startedEntryId = -1;
    bool m_currentFileLoaded = false;
    QString m_currentPath;
    // A seek was sent and mpv has not restarted playback yet: "eof-reached" may still describe
    // the position before the seek.
    bool m_seekPending = false;
    // Remembered track ids still to be applied to the file being loaded.
    bool m_pendingTrackSelection = false;
    // The pan filter of the mono channel modes is ours and set only while one is chosen.
    bool m_channelFilterActive = false;
    int m_wantedAudioTrackId = 0;
    int m_wantedSubtitleTrackId = -1;
    int m_wantedSecondarySubtitleTrackId = -1;
};
