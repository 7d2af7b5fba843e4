// Track labels and lookups over the converted "track-list", and the audio-device entries.
#include "player/MpvTrackList.h"

#include "i18n/I18n.h"
#include "player/mpv/MpvNames.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace {

// The text of a node value: integers in decimal, doubles with six significant digits.
QString valueText(const QVariant &value)
{
    // Integers, doubles and strings are the only types turned into text; any other type, a bool or
    // a nested map among them, gives an empty string, so callers treat it exactly like a missing
    // key.
    switch (value.userType()) {
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // Six significant digits with trailing zeros dropped: 23.976023 becomes "23.976" and 2.0
        // becomes "2".
        return QString::number(value.toDouble(), 'g', 6);
    case QMetaType::QString:
        return value.toString();
    default:
        return QString();
    }
}

// A flag counts as set only when it is a true bool or a nonzero integer; a double, a string or a
// missing value reads as false.
bool valueFlag(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (value.userType() == QMetaType::LongLong)
        return value.toLongLong() != 0;
    return false;
}

// The track's id, or -1 when it has none usable.
qint64 trackId(const QVariantMap &entry)
{
    const QVariant id = entry.value(QLatin1String(mpvname::kIdKey));
    if (id.userType() == QMetaType::LongLong)
        return id.toLongLong();
    // A double id is truncated toward zero, so 3.0 gives 3; any other type gives -1, which
    // tracksByType leaves out and contains never matches against a non-negative id.
    if (id.userType() == QMetaType::Double)
        return static_cast<qint64>(id.toDouble());
    return -1;
}

QString entryText(const QVariantMap &entry, const char *key)
{
    return valueText(entry.value(QLatin1String(key)));
}

} // namespace

void MpvTrackList::setTracks(const QVariant &trackList)
{
    // The whole list is replaced each time, so a null or non-list value empties it and no track
    // survives from the file before.
    m_tracks = trackList.userType() == QMetaType::QVariantList ? trackList.toList() : QVariantList();
    if (m_languages.isEmpty())
        return;
    // Iterates by reference and writes the edited map back, because toMap hands out a copy that
    // would otherwise be dropped.
    for (QVariant &item : m_tracks) {
        QVariantMap entry = item.toMap();
        const QString lang = m_languages.value(entryText(entry, mpvname::kExternalFilenameKey));
        // Only a subtitle track without a language of its own takes one from the hash, so a
        // language mpv already reports is never overwritten.
        if (lang.isEmpty() || entryText(entry, mpvname::kTypeKey) != QLatin1String("sub") ||
            !entryText(entry, mpvname::kLangKey).isEmpty())
            continue;
        entry.insert(QLatin1String(mpvname::kLangKey), lang);
        item = entry;
    }
}

QVariantList MpvTrackList::tracksByType(const QString &type) const
{
    QVariantList result;
    const bool audio = type == QLatin1String("audio");
    const QString kind =
        i18n::t(audio ? QStringLiteral("player.track.audio") : QStringLiteral("player.track.subtitle"));
    for (const QVariant &item : m_tracks) {
        const QVariantMap entry = item.toMap();
        if (entryText(entry, mpvname::kTypeKey) != type)
            continue;
        const qint64 id = trackId(entry);
        if (id < 0)
            continue;
        const QString title = entryText(entry, mpvname::kTitleKey);
        const QString lang = entryText(entry, mpvname::kLangKey);

        QString label = title;
        // Subtitles prefer the external file's name, then the last component of a title that is a
        // path, then the trimmed title; audio keeps its title as written. For example,
        // "/media/film.en.srt" gives "film.en.srt".
        if (!audio) {
            label = fileNameFromTrackLabelPath(entryText(entry, mpvname::kExternalFilenameKey));
            if (label.isEmpty())
                label = fileNameFromTrackLabelPath(title);
            if (label.isEmpty())
                label = title.trimmed();
        }
        // The fallbacks run in order: the kind with the language, then the kind with the numeric
        // id, so every listed track gets a non-empty label.
        if (label.isEmpty() && !lang.isEmpty())
            label = i18n::t(QStringLiteral("player.track.with_lang"),
                            {{QStringLiteral("type"), kind}, {QStringLiteral("lang"), lang}});
        if (label.isEmpty())
            label = i18n::t(QStringLiteral("player.track.with_index"),
                            {{QStringLiteral("type"), kind}, {QStringLiteral("id"), id}});
        // The id is narrowed to int for QML, and a track without a selected flag is listed as not
        // selected.
        result.append(QVariantMap{
            {QStringLiteral("id"), static_cast<int>(id)},
            {QStringLiteral("title"), label},
            {QStringLiteral("selected"), valueFlag(entry.value(QLatin1String(mpvname::kSelectedKey)))}});
    }
    return result;
}

bool MpvTrackList::hasAlbumArt() const
{
    for (const QVariant &item : m_tracks) {
        const QVariantMap entry = item.toMap();
        if (entryText(entry, mpvname::kTypeKey) == QLatin1String("video") &&
            valueFlag(entry.value(QLatin1String(mpvname::kAlbumArtKey))))
            return true;
    }
    return false;
}

bool MpvTrackList::contains(const QString &type, int id) const
{
    for (const QVariant &item : m_tracks) {
        const QVariantMap entry = item.toMap();
        // A linear scan that compares the int id against trackId widened to qint64.
        if (entryText(entry, mpvname::kTypeKey) == type && trackId(entry) == id)
            return true;
    }
    return false;
}

QVariantList MpvTrackList::audioOutputDevices(const QVariant &deviceList)
{
    QVariantList result;
    // The "auto" entry comes first even when deviceList is empty or is not a list at all.
    result.append(
        QVariantMap{{QStringLiteral("id"), QStringLiteral("auto")},
                    {QStringLiteral("name"), i18n::t(QStringLiteral("player.audio_device.system_default"))}});
    for (const QVariant &item : deviceList.toList()) {
        const QVariantMap entry = item.toMap();
        const QString name = entryText(entry, mpvname::kNameKey);
        // A device without a name is skipped because its name becomes the id of the entry.
        if (name.isEmpty())
            continue;
        QString description = entryText(entry, mpvname::kDescriptionKey);
        if (description.isEmpty())
            description = name;
        result.append(QVariantMap{{QStringLiteral("id"), name}, {QStringLiteral("name"), description}});
    }
    return result;
}

QString MpvTrackList::fileNameFromTrackLabelPath(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    if (t.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(t, QUrl::TolerantMode);
        if (url.isLocalFile())
            t = url.toLocalFile();
    }
    // Backslashes become slashes so that "C:\subs\a.srt" yields "a.srt" on any platform.
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(t).fileName();
}
