// Loading an external subtitle file into mpv, robust against paths mpv cannot open as given.
#pragma once

#include <QString>
#include <QtGlobal>

#include <mpv/client.h>

namespace mpvsubtitle {

// The largest subtitle file taken. mpv reads a subtitle file whole, on the caller's thread,
// and keeps every line: 200 MB of text stop the window for half a minute and cost more than a
// gigabyte. A long film's text subtitles take a few megabytes, with fonts inside some tens, and
// one language of its picture subtitles (VobSub) about as much.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Tries the native, "/"-separated and file-URL forms of the path, an ASCII-named copy of a
// non-ASCII path, and each absolute form again in the local 8-bit encoding. With select the
// added track becomes the current subtitle; without it mpv adds the track and leaves the
// current choice alone. True when mpv took one of the forms. Only a regular file of at most
// kMaxFileBytes is offered: a FIFO or a device would block the caller for good, an address
// would be fetched, and either is refused at once.
bool add(mpv_handle *handle, const QString &path, bool select);

// Why a file may not be handed to mpv, which reads it whole on whatever thread asks: empty when it
// is a regular file (through links) of at most maxBytes. Decided from the file's status alone:
// opening a FIFO to look would block.
QString refusalOf(const QString &path, qint64 maxBytes);
// The same for a subtitle file, and for the picture file ffmpeg opens beside it when it is a VobSub
// index (vobsubPicturePath), when there is such a file.
QString subtitleRefusalOf(const QString &path);
QString vobsubPicturePath(const QString &path);

// Folder of the ASCII-named subtitle copies under the temporary root.
QString mirrorBasePath();

} // namespace mpvsubtitle
