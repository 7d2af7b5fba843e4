// The files mpv would open by itself beside the one chosen: same-named subtitles, and cover pictures
// beside a song. mpv's own search opens whatever it finds, a FIFO or a file of gigabytes included, so
// it is off; this search finds the same files by the same name rules and keeps those that pass the
// rule every file handed to mpv passes.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace mpvbeside {

// The largest cover picture taken. Scans of a sleeve run to a few megabytes, lossless ones to some
// tens; mpv decodes the whole picture when the song starts.
constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;

struct File
{
    QString path;
    bool picture = false; // a cover picture, else a subtitle
    QString lang;         // the language its name carries ("film.en.srt"), else empty
};

// The files of folderNames (names in the chosen file's folder) that mpv's automatic loading in its
// default mode ("exact") would take for mediaPath, in the order it would add them: subtitles named
// like the media, alone or followed by a language; pictures named like it or with one of the usual
// cover names. A VobSub picture file is left to its index. Decided from the names alone.
QVector<File> pick(const QString &mediaPath, const QStringList &folderNames);

// pick() over the folder on the disk, keeping the files that pass the rule (a regular file within
// its bound, decided from its status: opening a FIFO would block). Touches the disk: run it off the
// GUI thread.
QVector<File> find(const QString &mediaPath);

} // namespace mpvbeside
