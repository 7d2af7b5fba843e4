// Whether ffmpeg wrote its output whole, and why an output could not be made. ffmpeg exits with 0
// when the output's end does not reach the disk: an MP4's index, a WebP's sizes or the last bytes
// it held back are written when it closes the file, and a failure there ("Error writing trailer
// of <output>: No space left on device") is only reported. Every tool that takes a file ffmpeg
// wrote asks here first; every tool that tells the user its output failed takes the cause from
// here, in the user's words and with the user's names.
#pragma once

#include <QByteArray>
#include <QString>

namespace ffmpeg {
struct BoundedRunResult;
}

namespace tools {

// The line of ffmpeg's standard error that says the output (given to it as outputArgument, a
// file or an image-sequence pattern) could not be written, opened or closed; empty when there
// is none. A healthy run never prints one of these, whatever its verbosity.
QString ffmpegOutputWriteError(const QByteArray &standardError, const QString &outputArgument);

// Whether that line says the output was never created, rather than cut short.
bool outputNeverCreated(const QString &writeErrorLine, const QString &outputArgument);

// Where an output goes: the name it is written under (a temporary name) and the one the user
// chose or sees.
struct OutputPlace
{
    QString writtenPath;
    QString userPath;
};

// text with the written name, wherever it appears (as given, with forward slashes, or bare),
// read as the user's name.
QString withUserNames(const QString &text, const OutputPlace &place);

// Why a write into place's folder failed, in the user's words: a read-only file system, no
// permission, a full disk, a folder gone, a name too long for the folder's file system or one it
// does not take. systemText (ffmpeg's line, a file's error) is asked first; where it names no
// cause (ffmpeg "could not open file" gives none), the name's length is measured against the
// folder's limit, then the folder itself is asked by making a file there, then the name by a file
// of the program's own named after it.
// Otherwise systemText with the user's names, without ffmpeg's own marks.
QString outputWriteCause(const QString &systemText, const OutputPlace &place);

// The text a tool shows for a run whose output could not be written: not created, or not written
// whole and deleted; with the cause.
QString outputWriteFailedText(const QString &writeErrorLine, const OutputPlace &place,
                              const QString &outputArgument = QString());

// The text for an output that could not take its name (or be created at all): its user's name
// and the cause, from systemText or the folder.
QString outputCreateFailedText(const OutputPlace &place, const QString &systemText = QString());

// Why ffmpeg ended without its output when it says nothing of it: ended by a signal the job did not
// send (the system's memory killer, a user's kill, a crash). Empty when it exited by itself.
QString ffmpegEndCause(const ffmpeg::BoundedRunResult &run);

// "<text> <cause>": a text the catalog gives for a failure, the cause after it.
QString withCause(const QString &text, const QString &cause);

} // namespace tools
