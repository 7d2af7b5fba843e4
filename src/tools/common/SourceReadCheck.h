// Whether an ffmpeg run read its whole source. ffmpeg ends with 0 when its input is cut while it
// reads it, so its reports of read errors and the length of what it wrote decide instead.
#pragma once

#include <QByteArray>
#include <QString>

namespace tools {

// ffmpeg's standard error says the input given as inputArgument could not be read to its end: an
// MP4 index points past the end of the file ("partial file"), or reading failed and ffmpeg took
// that for the end of the input (a line "<input>: <error>"). A decoder's complaint about a
// damaged frame is not one: recordings that start between key frames print those by the hundred
// and still convert whole.
bool reportsSourceReadError(const QByteArray &standardError, const QString &inputArgument);

// An output of outputSeconds (whole seconds, rounded up, as the prober gives them) falls short of
// the expectedSeconds it should last: more than 2 s and more than a tenth of them are missing.
// The margin covers rounding, encoder delay and streams of slightly different lengths. An unknown
// length (0) on either side is never short.
bool endsShort(qint64 outputSeconds, double expectedSeconds);

} // namespace tools
