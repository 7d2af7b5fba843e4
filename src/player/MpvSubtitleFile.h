// The rule a subtitle file passes before mpv may read it, chosen by hand or found beside the media.
#pragma once

#include <QString>
#include <QtGlobal>

namespace mpvsubtitle {

// The largest subtitle file taken. mpv reads a subtitle file whole and keeps every line: 200 MB of
// text cost more than a gigabyte and minutes of mpv's time. A long film's text subtitles take a few
// megabytes, with fonts inside some tens, and one language of its picture subtitles (VobSub) about
// as much.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Why a file may not be handed to mpv, which reads it whole: empty when it is a regular file
// (through links) of at most maxBytes. Decided from the file's status alone: opening a FIFO to look
// would block.
QString refusalOf(const QString &path, qint64 maxBytes);

// Whether ffmpeg reads the file as a VobSub index, which it recognises by its first line whatever
// the file is called. Reads a few bytes at the start of a file that refusalOf passed (past one
// ID3v2 tag, which ffmpeg's probe steps over), never blocking on a FIFO put in its place; a slow
// disk may still hold the read, so it runs off the GUI thread.
bool isVobSubIndex(const QString &path);

// refusalOf for a subtitle file, and, when it is a VobSub index, for the pictures file ffmpeg opens
// beside it (vobsubPicturePath) when there is one. Reads the file's start: off the GUI thread.
QString subtitleRefusalOf(const QString &path);
// subtitleRefusalOf for a file chosen by hand, which may also be one the user cannot read.
QString chosenSubtitleRefusalOf(const QString &path);
QString vobsubPicturePath(const QString &path);

} // namespace mpvsubtitle
