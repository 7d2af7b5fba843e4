// The player page in the real main window over the real engine, previews and list, for the test
// and the benchmark of many quick "next" presses: generated films, each with a subtitle beside it,
// and a count of the ffmpeg/ffprobe children this process runs.
#pragma once

#include "app/QmlContextObjects.h"
#include "app/QmlSettingsStore.h"
#include "ffmpeg/MediaPreviewService.h"
#include "i18n/I18nService.h"
#include "player/MpvEngine.h"
#include "player/PlaylistModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

#include <unistd.h>

namespace tvxtest {

// count films named film_001.mp4... in folder, each a link to one testsrc2 clip with a tone and
// with film_NNN.srt beside it. The clip is long, high and has few key frames, as films do: its
// preview decodes for a while. Empty on failure, with why in *error.
inline QStringList makeFilms(const QString &folder, int count, QString *error)
{
    QDir().mkpath(folder);
    const QString clip = QDir(folder).filePath(QStringLiteral("source.mp4"));
    if (!QFileInfo::exists(clip)) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin",
                                                "-hide_banner",
                                                "-v",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc2=size=1280x720:rate=25:duration=60",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "sine=frequency=440:duration=60",
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-g",
                                                "1500",
                                                "-pix_fmt",
                                                "yuv420p",
                                                "-c:a",
                                                "aac",
                                                "-shortest",
                                                clip});
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
            *error = QStringLiteral("ffmpeg: ") + QString::fromLocal8Bit(ffmpeg.readAllStandardError());
            return {};
        }
    }
    QStringList films;
    for (int i = 1; i <= count; ++i) {
        const QString base = QDir(folder).filePath(QStringLiteral("film_%1").arg(i, 3, 10, QLatin1Char('0')));
        const QString film = base + QStringLiteral(".mp4");
        if (!QFileInfo::exists(film) &&
            ::link(QFile::encodeName(clip).constData(), QFile::encodeName(film).constData()) != 0 &&
            !QFile::copy(clip, film)) {
            *error = QStringLiteral("cannot make ") + film;
            return {};
        }
        QFile subtitle(base + QStringLiteral(".srt"));
        if (!subtitle.open(QIODevice::WriteOnly) ||
            subtitle.write(QStringLiteral("1\n00:00:00,000 --> 00:01:00,000\nfilm %1\n").arg(i).toUtf8()) <
                0) {
            *error = QStringLiteral("cannot write ") + subtitle.fileName();
            return {};
        }
        films << film;
    }
    return films;
}

// The command lines of this process's ffmpeg and ffprobe children alive now, arguments joined by
// blanks. Any thread.
inline QStringList mediaChildCommandLines()
{
    QStringList found;
    const QString self = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid.toLongLong() <= 0)
            continue;
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || QString::fromLatin1(fields.at(1)) != self || fields.at(0) == "Z")
            continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = cmdline.readAll();
        line.replace('\0', ' ');
        const QString command = QString::fromLocal8Bit(line).trimmed();
        const QString program = QFileInfo(command.section(QLatin1Char(' '), 0, 0)).fileName();
        if (program.startsWith(QLatin1String("ffmpeg")) || program.startsWith(QLatin1String("ffprobe")))
            found << command;
    }
    return found;
}

// The page with its real services, as main publishes them. Construct it once the application
// object exists and the program's QML types are registered.
class NextPressScene
{
public:
    NextPressScene(const QString &playerSettingsFile, const QString &menuSettingsFile)
    {
        m_i18n.initialize(QStringLiteral(":/i18n/zh-CN.properties"), QStringLiteral("zh-CN"));
        app::QmlContextObjects objects;
        objects.playlistStore = &m_playlist;
        objects.settingsStore = &m_settingsStore;
        objects.playerSettingsFilePath = playerSettingsFile;
        objects.appSettingsMenuSettingsFilePath = menuSettingsFile;
        objects.mediaPreviewService = &m_previews;
        objects.i18n = &m_i18n;
        objects.startupShouldTrackActivityFromCpp = false;
        app::publishToQml(m_engine.rootContext(), objects);
        m_engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (m_engine.rootObjects().size() != 1)
            return;
        m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().first());
        QObject *page = m_window ? m_window->property("pageItem").value<QObject *>() : nullptr;
        m_view = page ? page->findChild<QObject *>(QStringLiteral("playerView")) : nullptr;
        QObject *player = m_view ? m_view->findChild<QObject *>(QStringLiteral("videoPlayer")) : nullptr;
        m_mpv = player ? qobject_cast<MpvEngine *>(player->property("engine").value<QObject *>()) : nullptr;
        m_controlBar = m_view ? m_view->property("controlBar").value<QObject *>() : nullptr;
    }

    bool ready() const { return m_window && m_view && m_mpv && m_controlBar; }
    QQuickWindow *window() const { return m_window; }
    PlaylistModel &playlist() { return m_playlist; }
    MpvEngine *engine() const { return m_mpv; }

    MediaPreviewService &previews() { return m_previews; }

    // The control bar's "next" and "previous" buttons, as a click gives them.
    bool pressNext() { return QMetaObject::invokeMethod(m_controlBar, "nextRequested"); }
    bool pressPrevious() { return QMetaObject::invokeMethod(m_controlBar, "previousRequested"); }

    // A file another start of the program hands over while this one runs, as main delivers it:
    // the list takes its name (HandOffIntoList), then the window opens it.
    bool handOver(const QString &file)
    {
        const QString url = QUrl::fromLocalFile(file).toString();
        m_playlist.addHandedOverFiles({url});
        return QMetaObject::invokeMethod(m_window, "openExternalMediaFromSingleInstance",
                                         Q_ARG(QVariant, QVariant(url)));
    }

    // The player shows film's own preview (its thumbnail) as its cover.
    bool showsPreviewOf(const QString &film) const
    {
        const QString key = MediaPreviewService::normalizeSourcePath(film);
        return m_view->property("currentMediaSourcePath").toString() == key &&
               m_view->property("currentMediaCoverSource")
                   .toString()
                   .contains(MediaPreviewService::sourceDigest(key));
    }

    // film is current, plays in the engine and has its subtitle from beside it among its tracks.
    bool playsWithSubtitle(const QString &film) const
    {
        const QString path = QFileInfo(film).absoluteFilePath();
        if (m_playlist.currentFileUrl() != QUrl::fromLocalFile(path) ||
            !m_view->property("hasMedia").toBool())
            return false;
        const QVariantMap info = m_mpv->currentMediaInfo();
        if (QFileInfo(info.value(QStringLiteral("path")).toString()).absoluteFilePath() != path)
            return false;
        const QString subtitle = QFileInfo(path).completeBaseName() + QStringLiteral(".srt");
        for (const QVariant &track : info.value(QStringLiteral("trackList")).toList()) {
            const QVariantMap map = track.toMap();
            if (map.value(QStringLiteral("type")).toString() == QLatin1String("sub") &&
                map.value(QStringLiteral("external")).toBool() &&
                map.value(QStringLiteral("external-filename")).toString().endsWith(subtitle))
                return true;
        }
        return false;
    }

private:
    PlaylistModel m_playlist;
    MediaPreviewService m_previews;
    I18nService m_i18n;
    app::QmlSettingsStore m_settingsStore;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
    QObject *m_view = nullptr;
    MpvEngine *m_mpv = nullptr;
    QObject *m_controlBar = nullptr;
};

} // namespace tvxtest
