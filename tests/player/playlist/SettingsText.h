// What the play list's save wrote through QSettings for a list and a mode: the reference the
// program's own writer is held against.
#pragma once

#include "player/PlaylistFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace tvxtest {

// before: a file QSettings rewrites, as every save of the list did.
inline QByteArray settingsPlaylistText(const QVector<PlaylistEntry> &items, int mode, bool modeExplicit,
                                       const QByteArray &before = QByteArray())
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("playlist.ini"));
    if (!before.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(before) != before.size())
            return QByteArray();
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.remove(QStringLiteral("playlist"));
        settings.beginWriteArray(QStringLiteral("playlist/items"), items.size());
        for (int row = 0; row < items.size(); ++row) {
            settings.setArrayIndex(row);
            settings.setValue(QStringLiteral("title"), items.at(row).title);
            settings.setValue(QStringLiteral("meta"), items.at(row).meta);
            settings.setValue(QStringLiteral("tag"), items.at(row).tag);
            settings.setValue(QStringLiteral("source_path"), items.at(row).sourcePath);
        }
        settings.endArray();
        settings.setValue(QStringLiteral("playlist/playback_mode"), mode);
        settings.setValue(QStringLiteral("playlist/playback_mode_explicit"), modeExplicit);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tvxtest
