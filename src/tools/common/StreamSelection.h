// Which streams of a source an ffmpeg output keeps: every audio track and the subtitles its
// container can hold, instead of ffmpeg's own pick of one stream of each kind.
#pragma once

#include "ffmpeg/ProbeParsing.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace tools {

// Containers that hold a single audio stream and no picture.
bool isAudioOnlyContainer(const QString &extension);

struct StreamSelection
{
    // "-map" and per-stream codec arguments; empty when the streams are unknown, which leaves the
    // choice to ffmpeg.
    QStringList arguments;
    // One line per source stream the output leaves out, saying why.
    QStringList leftOut;
    // The source's only picture is a cover and the output keeps it as one: it has no moving
    // picture, so no picture options apply (and an audio-only container must not drop pictures).
    bool keepsCover = false;
    // A Matroska output takes the cover as an attached file, which ffmpeg reads from a file of its
    // own: the source stream to write it from (-1: none) and that file's extension.
    int attachedCoverStream = -1;
    QString attachedCoverExtension;
};

// Whether the source streams hold a moving picture, not only a cover. With no streams listed,
// a picture size (width and height from the probe, -1 when none) counts as one.
bool hasMovingPicture(const QVector<ffmpeg::StreamInfo> &streams, int width, int height);

// The streams of a source with streams (from the probe) that an output with the extension
// keeps: the first moving picture, every audio track (the default one, else the first, for an
// audio-only container) and the subtitles the container holds, text subtitles converted to its
// own text format. A cover that is the only picture stays a cover where the container takes
// one (MP4, M4V, MP3, FLAC, and Matroska as an attached file), else it is left out: it never
// becomes a one-picture video.
StreamSelection selectStreams(const QString &extension, const QVector<ffmpeg::StreamInfo> &streams);

// The arguments that attach the cover ffmpeg wrote to imagePath to a Matroska output.
QStringList coverAttachmentArguments(const StreamSelection &selection, const QString &imagePath);

} // namespace tools
