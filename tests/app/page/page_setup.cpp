// Set-up of the player page's QML tests: fake engine and surface under the real module name,
// the real play list and coordinator, recording services and the catalog.
#include "PageFakes.h"

#include "QmlTestSetup.h"
#include "TestSupport.h"
#include "app/QmlContextObjects.h"
#include "app/QmlSettingsStore.h"
#include "app/QmlTypes.h"
#include "core/SettingsFileWrites.h"
#include "i18n/I18nService.h"
#include "player/PlaybackCoordinator.h"
#include "player/PlaylistModel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>
#include <QtQml>

// Static and non-const, so one value is shared by every FakeVideoItem in the process rather than
// set per item.
bool FakeVideoItem::readyByDefault = true;

// Each entry is a call name, optionally followed by ":" and its argument. callsChanged fires after
// every append so anything bound to the log sees each call as it happens.
void FakeMpvEngine::record(const QString &call)
{
    m_calls.append(call);
    emit callsChanged();
}

// Also zeroes m_seekAttempts, but leaves m_seekFailures, the pause state and the other property
// values as they were.
void FakeMpvEngine::clearCalls()
{
    m_calls.clear();
    m_seekAttempts = 0;
    emit callsChanged();
}

// A plain prefix match. With "seekTo:12" and "seekTo:30" logged, "seekTo" counts 2, but "seekTo:1"
// also counts 1 because it matches "seekTo:12".
int FakeMpvEngine::countCalls(const QString &prefix) const
{
    int n = 0;
    for (const QString &call : m_calls)
        n += call.startsWith(prefix) ? 1 : 0;
    return n;
}

// The call is logged even when m_playFileResult makes it fail. Only a successful load clears
// pause, and pausedChanged fires only if the value actually changed.
bool FakeMpvEngine::playFile(const QUrl &url)
{
    record(QStringLiteral("playFile:") + url.toString());
    if (m_playFileResult && m_paused) {
        m_paused = false;
        emit pausedChanged();
    }
    return m_playFileResult;
}

bool FakeMpvEngine::stopPlayback()
{
    record(QStringLiteral("stopPlayback"));
    return true;
}

bool FakeMpvEngine::togglePause()
{
    record(QStringLiteral("togglePause"));
    m_paused = !m_paused;
    emit pausedChanged();
    return true;
}

// m_seekAttempts counts every call, failed ones included. m_seekFailures is a budget of failures:
// with it at 2, the first two calls return false and leave m_position alone, and the third moves
// it and emits positionChanged.
bool FakeMpvEngine::seekTo(double seconds)
{
    ++m_seekAttempts;
    record(QStringLiteral("seekTo:") + QString::number(seconds));
    if (m_seekFailures > 0) {
        --m_seekFailures;
        return false;
    }
    m_position = seconds;
    emit positionChanged();
    return true;
}

bool FakeMpvEngine::setVolume(double value)
{
    record(QStringLiteral("setVolume:") + QString::number(value));
    m_volume = value;
    emit volumeChanged();
    return true;
}

bool FakeMpvEngine::setPlaybackSpeed(double value)
{
    record(QStringLiteral("setPlaybackSpeed:") + QString::number(value));
    m_speed = value;
    emit playbackSpeedChanged();
    return true;
}

bool FakeMpvEngine::setVideoEnhancementEnabled(bool enabled)
{
    record(QStringLiteral("setVideoEnhancementEnabled:") + (enabled ? "true" : "false"));
    m_enhance = enabled;
    emit videoEnhancementEnabledChanged();
    return true;
}

// Sets the engine-side id and the published id together, so a later poll() finds them equal and
// emits nothing more.
bool FakeMpvEngine::setSubtitleTrackId(int id)
{
    record(QStringLiteral("setSubtitleTrackId:") + QString::number(id));
    m_mpvSid = id;
    m_subtitleTrackId = id;
    emit subtitleTrackIdChanged();
    return true;
}

bool FakeMpvEngine::setSecondarySubtitleTrackId(int id)
{
    record(QStringLiteral("setSecondarySubtitleTrackId:") + QString::number(id));
    m_mpvSecondarySid = id;
    m_secondaryTrackId = id;
    emit secondarySubtitleTrackIdChanged();
    return true;
}

// Returns before any reading is done. A rejected add is logged but schedules nothing. An accepted
// one is read on a later event-loop turn through singleShot(0), so the caller sees true first and
// the added or failed signal afterwards. Because the timer is tied to this, the read is dropped if
// the engine is destroyed first.
bool FakeMpvEngine::addSubtitleFile(const QUrl &url, bool secondary)
{
    record(QStringLiteral("addSubtitleFile:") + url.toString() + (secondary ? ":secondary" : ":primary"));
    if (!m_addSubtitleResult)
        return false;
    QTimer::singleShot(0, this, [this, url, secondary] { subtitleFileRead(url, secondary); });
    return true;
}

// A failed read emits subtitleFileFailed and leaves the track list and both ids unchanged.
void FakeMpvEngine::subtitleFileRead(const QUrl &url, bool secondary)
{
    if (!m_subtitleReadResult) {
        emit subtitleFileFailed(url, secondary);
        return;
    }
    // Ids follow the list length, so the first file read gets 1 and the second gets 2.
    const int id = m_subtitleTracks.size() + 1;
    m_subtitleTracks.append(QVariantMap{{"id", id}, {"title", url.fileName()}});
    // The engine selects the file in its role as mpv does, and publishes it at once.
    (secondary ? m_mpvSecondarySid : m_mpvSid) = id;
    if (secondary) {
        m_secondaryTrackId = id;
        emit secondarySubtitleTrackIdChanged();
    } else {
        m_subtitleTrackId = id;
        emit subtitleTrackIdChanged();
    }
    // Emitted after the id signal, so the new selection is already set when media info and
    // subtitleFileAdded are announced.
    emit mediaInfoChanged();
    emit subtitleFileAdded(url, id, secondary);
}

// Copies the engine-side ids into the published ones and emits only on a change. Any difference
// between m_mpvSid and m_subtitleTrackId therefore lasts only until the next poll.
void FakeMpvEngine::poll()
{
    if (m_subtitleTrackId != m_mpvSid) {
        m_subtitleTrackId = m_mpvSid;
        emit subtitleTrackIdChanged();
    }
    if (m_secondaryTrackId != m_mpvSecondarySid) {
        m_secondaryTrackId = m_mpvSecondarySid;
        emit secondarySubtitleTrackIdChanged();
    }
}

void FakeServices::record(const QString &call)
{
    m_calls.append(call);
    emit callsChanged();
}

// Takes a snapshot of the stored defaultPlayerEnabled value before logging, so a test can check
// what the menu had saved when the registration ran. No snapshot is taken when menuSettingsFile is
// empty.
QString FakeServices::setAsDefaultPlayer()
{
    // What the menu had stored when the registration ran.
    if (!m_menuSettingsFile.isEmpty())
        m_tickSeen =
            storedSetting(m_menuSettingsFile, QStringLiteral("AppSettingsMenu/defaultPlayerEnabled"));
    record(QStringLiteral("setAsDefaultPlayer"));
    // The empty string returns at once. The real status arrives later through
    // desktopWriteFinished.
    return answerLater(QStringLiteral("default-player-set"));
}

QString FakeServices::clearDefaultPlayer()
{
    if (!m_menuSettingsFile.isEmpty())
        m_tickSeen =
            storedSetting(m_menuSettingsFile, QStringLiteral("AppSettingsMenu/defaultPlayerEnabled"));
    record(QStringLiteral("clearDefaultPlayer"));
    return answerLater(QStringLiteral("default-player-cleared"));
}

// The queued call delivers the answer only after the caller has returned, as an asynchronous write
// would. m_answersPending counts answers not yet delivered, and callsChanged fires again once that
// count drops.
QString FakeServices::answerLater(const QString &status)
{
    ++m_answersPending;
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            --m_answersPending;
            emit callsChanged();
            emit desktopWriteFinished(status);
        },
        Qt::QueuedConnection);
    return QString();
}

QVariantMap FakeServices::previewForFile(const QString &sourcePath)
{
    record(QStringLiteral("previewForFile:") + sourcePath);
    return knownPreview(sourcePath);
}

QVariantMap FakeServices::previewForOpenedFile(const QString &sourcePath)
{
    record(QStringLiteral("previewForOpenedFile:") + sourcePath);
    return knownPreview(sourcePath);
}

// Previews are keyed by file name alone, so "/a/x.mp4" and "/b/x.mp4" share one entry. An unknown
// file gets an empty placeholder marked loading.
QVariantMap FakeServices::knownPreview(const QString &sourcePath) const
{
    const QVariant known = m_previews.value(QFileInfo(sourcePath).fileName());
    if (known.isValid())
        return known.toMap();
    return QVariantMap{{"thumbnailPath", QString()}, {"durationSeconds", 0}, {"durationText", QString()},
                       {"qualityTag", QString()},    {"parseFailed", false}, {"loading", true}};
}

// Resetting m_tickSeen keeps an earlier registration's snapshot out of a later check.
// m_answersPending is not touched.
void FakeServices::clearCalls()
{
    m_calls.clear();
    m_tickSeen = QVariant();
    emit callsChanged();
}

int FakeServices::countCalls(const QString &prefix) const
{
    int n = 0;
    for (const QString &call : m_calls)
        n += call.startsWith(prefix) ? 1 : 0;
    return n;
}

// Returns an invalid QVariant when settingsStore is not a QmlSettingsStore.
QVariant FakeServices::storedSetting(const QString &file, const QString &key) const
{
    auto *store = qobject_cast<app::QmlSettingsStore *>(settingsStore);
    return store ? store->value(file, key, QVariant()) : QVariant();
}

// Example: the key "AppSettingsMenu/defaultPlayerEnabled" gives the group "[AppSettingsMenu]" and
// the name "defaultPlayerEnabled". The line "defaultPlayerEnabled = true" then yields the string
// "true". The first match wins, values are not unquoted or converted, and a file that cannot be
// opened gives an invalid QVariant.
QVariant FakeServices::readIni(const QString &file, const QString &key) const
{
    // A fresh reader on the file on disk: only what was really written counts.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QVariant();
    const QString wanted = key.section('/', 1);
    const QString group = QLatin1Char('[') + key.section('/', 0, 0) + QLatin1Char(']');
    bool inGroup = false;
    // A "[" line switches groups, so keys under any other group are ignored. section('=', 1) keeps
    // the whole text after the first "=", so values that contain "=" come back intact.
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('['))
            inGroup = line == group;
        else if (inGroup && line.section('=', 0, 0).trimmed() == wanted)
            return line.section('=', 1).trimmed();
    }
    return QVariant();
}

// The bytes are a placeholder, not playable media. The result is whatever writeFile returns for
// the scratch path under media/.
QString FakeServices::writeMediaFile(const QString &name) const
{
    return tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("media/") + name),
                              QByteArray("not really media"));
}

QString FakeServices::fileUrl(const QString &path) const
{
    return QUrl::fromLocalFile(path).toString();
}

bool FakeServices::removeFile(const QString &path) const
{
    return QFile::remove(path);
}

// Pending deferred writes are finished first, so none of them can land later and overwrite this
// text. The reread then makes the process see the new contents. Empty text still counts as
// written, because write() returns 0.
bool FakeServices::writeText(const QString &path, const QString &text) const
{
    // Written behind the process's back, as by an earlier run: no write of this process comes
    // after it, and the process reads it again.
    app::settingswrites::finishAll(tvxtest::scaledMs(30000), false);
    QFile f(path);
    const bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
    f.close();
    app::settingswrites::rereadForTests(path);
    return written;
}

// Flushes pending writes, rereads the three settings files, then replaces the store. The return
// value tells whether the flush reached the disk.
bool FakeServices::renewSettingsStore()
{
    const bool onDisk = app::settingswrites::finishAll(tvxtest::scaledMs(30000), false) ==
                        app::DeferredFileWriter::Outcome::OnDisk;
    // A new run: the store reads the documents' files again.
    for (const char *name : {"player.ini", "app_settings_menu.ini", "login_dialog.ini"})
        app::settingswrites::rereadForTests(tvxtest::scratchPath(QString::fromLatin1(name)));
    QObject *former = settingsStore;
    settingsStore = new app::QmlSettingsStore(this);
    // Republishes the new store only when an engine context has been recorded.
    if (rootContext)
        rootContext->setContextProperty(QStringLiteral("settingsStore"), settingsStore);
    // deleteLater lets objects still using the old store during the current event finish before it
    // is destroyed.
    if (former)
        former->deleteLater();
    return onDisk;
}

void FakeServices::putOnClipboard(const QString &text) const
{
    QGuiApplication::clipboard()->setText(text);
}

// The suite runs with the tests' preload shim, so that a share can go away under the page.
const bool kUnderShim = tvxtest::restartUnderPreloadShim(TVX_PRELOAD_SHIM);

// The old file is removed first, so the share ends up exactly present or absent. The path is
// returned in both cases.
QString FakeServices::shareFile(const QString &name, bool present) const
{
    const QString path = tvxtest::GoneShare::path(name);
    QFile::remove(path);
    if (present)
        tvxtest::writeFile(path, "x");
    return path;
}

// Returns the value kUnderShim got at start-up, not a result of creating the GoneShare.
bool FakeServices::shareGoes()
{
    m_goneShare = std::make_unique<tvxtest::GoneShare>();
    return kUnderShim;
}

// True only while a GoneShare is held and its flag file exists.
bool FakeServices::shareStillGone() const
{
    return m_goneShare && QFile::exists(tvxtest::GoneShare::flag());
}

// Destroying the GoneShare ends the share's absence.
void FakeServices::shareComesBack()
{
    m_goneShare.reset();
}

// Returns an empty list when no share is gone.
QStringList FakeServices::heldLooks(bool onGuiThread) const
{
    return m_goneShare ? m_goneShare->held(onGuiThread) : QStringList();
}

namespace {
// Built once by the first qmlEngineAvailable call and shared by every later engine of the run.
// Nothing in this file deletes them.
PlaylistModel *g_playlist = nullptr;
I18nService *g_i18n = nullptr;
FakeServices *g_services = nullptr;
FakeAccountManager *g_account = nullptr;
} // namespace

// Passing the fakes as the template arguments makes QML get them where the real types would be
// registered.
void QmlTestSetup::applicationAvailable()
{
    app::registerQmlTypes<FakeMpvEngine, FakeVideoItem, FakeMiniBlinkWrapper>();
}

// Runs once per engine. Only the first call builds the shared objects; every call publishes them
// again and reads the settings files before publishing.
void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    if (!g_playlist) {
        tvxtest::GoneShare::describe();
        g_playlist = new PlaylistModel;
        g_i18n = new I18nService;
        g_i18n->initialize(QStringLiteral(":/i18n/zh-CN.properties"), QStringLiteral("zh-CN"));
        g_services = new FakeServices;
        g_account = new FakeAccountManager;
        // Parented to g_services, so the first store lives as long as the services object.
        g_services->settingsStore = new app::QmlSettingsStore(g_services);
        g_services->setProperty("menuSettingsFile", tvxtest::scratchPath("app_settings_menu.ini"));
    }
    app::QmlContextObjects objects;
    objects.playlistStore = g_playlist;
    objects.playerSettingsFilePath = tvxtest::scratchPath("player.ini");
    objects.appSettingsMenuSettingsFilePath = tvxtest::scratchPath("app_settings_menu.ini");
    objects.i18n = g_i18n;
    objects.systemActions = g_services;
    objects.fileDialogService = g_services;
    objects.mediaPreviewService = g_services;
    objects.accountManager = g_account;
    objects.settingsStore = g_services->settingsStore;
    objects.loginDialogSettingsFilePath = tvxtest::scratchPath("login_dialog.ini");
    objects.startupShouldTrackActivityFromCpp = true;
    // As the program's start does before its window.
    app::settingswrites::readBeforeWindow({objects.playerSettingsFilePath.toString(),
                                           objects.appSettingsMenuSettingsFilePath.toString(),
                                           objects.loginDialogSettingsFilePath.toString()});
    QQmlContext *context = engine->rootContext();
    app::publishToQml(context, objects);
    context->setContextProperty("testServices", g_services);
    // Kept so renewSettingsStore can republish; with several engines, the most recent context
    // wins.
    g_services->rootContext = context;
}

// Does nothing, so the shared objects above stay alive until the process ends.
void QmlTestSetup::cleanupTestCase() {}
