// Whether ffmpeg wrote its output whole. ffmpeg exits with 0 when the output's end does not reach
// the disk: an MP4's index, a WebP's sizes or the last bytes it held back are written when it
// closes the file, and a failure there ("Error writing trailer of <output>: No space left on
// device") is only reported. Every tool that takes a file ffmpeg wrote asks here first.
#pragma once

#include <QByteArray>
#include <QString>

namespace tools {

// The line of ffmpeg's standard error that says the output (given to it as outputArgument, a
// file or an image-sequence pattern) could not be written, opened or closed; empty when there
// is none. A healthy run never prints one of these, whatever its verbosity.
QString ffmpegOutputWriteError(const QByteArray &standardError, const QString &outputArgument);

// The text a tool shows for such a run: what failed, with ffmpeg's line as the reason.
QString outputWriteFailedText(const QString &reason);

} // namespace tools
