// Stream maps of the queued ffmpeg tools.
#include "tools/common/StreamSelection.h"

#include <QDir>

#include <algorithm>

namespace tools {
namespace {

bool isMp4Family(const QString &extension)
{
    // The extension is compared as given, so callers pass it trimmed and lower-cased; "m4a" is not
    // in this family, so an M4A output keeps no subtitle.
    return extension == QLatin1String("mp4") || extension == QLatin1String("mov") ||
           extension == QLatin1String("m4v");
}

bool isTextSubtitle(const QString &codec)
{
    static const QStringList kText{
        QStringLiteral("subrip"),     QStringLiteral("srt"),      QStringLiteral("ass"),
        QStringLiteral("ssa"),        QStringLiteral("mov_text"), QStringLiteral("webvtt"),
        QStringLiteral("text"),       QStringLiteral("microdvd"), QStringLiteral("subviewer"),
        QStringLiteral("subviewer1"), QStringLiteral("sami"),     QStringLiteral("realtext"),
        QStringLiteral("mpl2"),       QStringLiteral("pjs"),      QStringLiteral("vplayer"),
        QStringLiteral("stl"),        QStringLiteral("jacosub")};
    // Exact, case-sensitive match on the probe's codec name.
    return kText.contains(codec);
}

// What a Matroska file takes as it is: its own text formats and the picture subtitles.
bool matroskaKeepsAsIs(const QString &codec)
{
    static const QStringList kKept{QStringLiteral("subrip"),       QStringLiteral("ass"),
                                   QStringLiteral("webvtt"),       QStringLiteral("dvd_subtitle"),
                                   QStringLiteral("dvb_subtitle"), QStringLiteral("hdmv_pgs_subtitle")};
    return kKept.contains(codec);
}

// The subtitle encoder of the container for codec: "copy", another encoder, or empty when the
// container cannot hold it.
QString subtitleEncoder(const QString &extension, const QString &codec)
{
    // An MP4, MOV or M4V output turns every text subtitle into mov_text and drops picture
    // subtitles such as dvd_subtitle, whose encoder stays empty.
    if (isMp4Family(extension))
        return isTextSubtitle(codec) ? QStringLiteral("mov_text") : QString();
    // Only "mkv" is checked here, so an "mka" output, like every container not named in this
    // function, gets an empty encoder for every subtitle.
    if (extension == QLatin1String("mkv")) {
        if (matroskaKeepsAsIs(codec))
            return QStringLiteral("copy");
        // Text formats Matroska does not keep as they are, for example "mov_text" or "microdvd",
        // are re-encoded to "srt".
        return isTextSubtitle(codec) ? QStringLiteral("srt") : QString();
    }
    return QString();
}

QString describe(const ffmpeg::StreamInfo &stream)
{
    // Example: a stream with index 2, type "audio" and codec "aac" gives "stream 2 (audio, aac)";
    // empty fields fall back to the placeholder words.
    const QString codec = stream.codecName.isEmpty() ? QStringLiteral("unknown codec") : stream.codecName;
    const QString type = stream.codecType.isEmpty() ? QStringLiteral("stream") : stream.codecType;
    return QStringLiteral("stream %1 (%2, %3)").arg(stream.index).arg(type, codec);
}

QString mapArgument(const ffmpeg::StreamInfo &stream)
{
    // "0:" is the first ffmpeg input; the number is the stream's index in the source, not its
    // position in the probe's list. Index 3 gives "0:3".
    return QStringLiteral("0:%1").arg(stream.index);
}

bool isMatroska(const QString &extension)
{
    return extension == QLatin1String("mkv") || extension == QLatin1String("mka");
}

// Containers whose muxer writes a stream marked as attached picture as their cover. A QuickTime
// file is not one of them: ffmpeg leaves the picture out of it.
bool takesMappedCover(const QString &extension)
{
    return extension == QLatin1String("mp4") || extension == QLatin1String("m4v") ||
           extension == QLatin1String("m4a") || extension == QLatin1String("mp3") ||
           extension == QLatin1String("flac");
}

// JPEG and PNG covers go over as they are; any other picture becomes a PNG, which every
// container that takes covers holds.
QString coverEncoder(const QString &codec)
{
    // The whole equality test chooses between the two results, because == binds tighter than ||,
    // and || binds tighter than ?:.
    return codec == QLatin1String("mjpeg") || codec == QLatin1String("png") ? QStringLiteral("copy")
                                                                            : QStringLiteral("png");
}

QString coverImageExtension(const QString &codec)
{
    // The extension of the file the cover is written to: mjpeg gives "jpg", and any other codec
    // gives "png".
    return codec == QLatin1String("mjpeg") ? QStringLiteral("jpg") : QStringLiteral("png");
}

} // namespace

bool isAudioOnlyContainer(const QString &extension)
{
    // Trimmed and lower-cased here, so " MP3" also counts.
    const QString e = extension.trimmed().toLower();
    return e == QLatin1String("mp3") || e == QLatin1String("wav") || e == QLatin1String("aac") ||
           e == QLatin1String("flac");
}

bool hasMovingPicture(const QVector<ffmpeg::StreamInfo> &streams, int width, int height)
{
    // Without a stream list, only the probe's size decides: -1 on either side gives false, and 0x0
    // gives true.
    if (streams.isEmpty())
        return width >= 0 && height >= 0;
    // Attached pictures (covers) are video streams too, but they do not count as moving pictures.
    return std::any_of(streams.cbegin(), streams.cend(), [](const ffmpeg::StreamInfo &stream) {
        return stream.codecType == QLatin1String("video") && !stream.attachedPicture;
    });
}

StreamSelection selectStreams(const QString &extension, const QVector<ffmpeg::StreamInfo> &streams)
{
    StreamSelection selection;
    // An empty selection adds no "-map", so ffmpeg falls back to its own choice of streams.
    if (streams.isEmpty())
        return selection;
    const QString container = extension.trimmed().toLower();
    const bool audioOnly = isAudioOnlyContainer(container);

    int video = -1;
    int cover = -1;
    int audio = -1;
    // This first pass records positions in streams (i), not the streams' own index fields.
    for (int i = 0; i < streams.size(); ++i) {
        const ffmpeg::StreamInfo &stream = streams.at(i);
        if (stream.codecType == QLatin1String("video")) {
            // The first attached picture becomes the cover, and the first non-attached video
            // stream becomes the video; later ones are left out in the second pass.
            if (stream.attachedPicture && cover < 0)
                cover = i;
            else if (!stream.attachedPicture && video < 0)
                video = i;
        }
        // Only an audio-only container picks one track: the first, replaced only by a later
        // default track while the current pick is not a default. Example: non-default audio at
        // position 1 and default at 3 give 3.
        if (stream.codecType == QLatin1String("audio") && audioOnly &&
            (audio < 0 || (stream.isDefault && !streams.at(audio).isDefault)))
            audio = i;
    }
    // Only a source without a moving picture (a song with its cover art) keeps its cover.
    const bool coverOnly = video < 0 && cover >= 0;
    // A cover-only source keeps its cover as a mapped stream for mp4, m4v, m4a, mp3 and flac, and
    // as an attachment for Matroska; for any other container the cover is left out.
    const bool mappedCover = coverOnly && takesMappedCover(container);
    if (coverOnly && isMatroska(container)) {
        // This stores the source stream index, which the caller uses to extract the image; the
        // cover's position in the list stays in cover.
        selection.attachedCoverStream = streams.at(cover).index;
        selection.attachedCoverExtension = coverImageExtension(streams.at(cover).codecName);
    }
    selection.keepsCover = mappedCover || selection.attachedCoverStream >= 0;
    // This runs after the cover decision, so a cover-only source still keeps its cover in MP3 or
    // FLAC while a moving picture is dropped.
    if (audioOnly)
        video = -1;

    // Counts the subtitle streams mapped so far. Maps are added in source order, so the Nth mapped
    // subtitle is output subtitle N and "-c:s:N" addresses exactly it.
    int subtitleCount = 0;
    for (int i = 0; i < streams.size(); ++i) {
        const ffmpeg::StreamInfo &stream = streams.at(i);
        QString reason;
        if (stream.codecType == QLatin1String("video")) {
            if (i == video) {
                // No codec argument is added for the moving picture, which leaves its encoding to
                // the tool's own picture options.
                selection.arguments << QStringLiteral("-map") << mapArgument(stream);
            } else if (i == cover && mappedCover) {
                // The first picture of the output: the only one, since the source has no other.
                selection.arguments << QStringLiteral("-map") << mapArgument(stream)
                                    << QStringLiteral("-c:v:0") << coverEncoder(stream.codecName)
                                    << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic");
            } else if (i == cover && selection.attachedCoverStream >= 0) {
                // The continue also skips the left-out line, because the cover is still kept.
                continue; // attached as a file, not as a stream
            } else if (i == cover && coverOnly) {
                // The source's only picture is a cover, but the container (for example wav, aac or
                // mov) has no way to keep it.
                reason = QStringLiteral("the container keeps no cover");
            } else {
                // This covers extra moving pictures, a cover beside a moving picture, and any
                // picture when the output is audio-only.
                reason = audioOnly ? QStringLiteral("the container holds no picture")
                                   : QStringLiteral("only the first picture is kept");
            }
        } else if (stream.codecType == QLatin1String("audio")) {
            // Every audio track is mapped unless the container is audio-only, where only the
            // chosen one is.
            if (!audioOnly || i == audio)
                selection.arguments << QStringLiteral("-map") << mapArgument(stream);
            else
                reason = QStringLiteral("the container holds one audio track");
        } else if (stream.codecType == QLatin1String("subtitle")) {
            const QString encoder = subtitleEncoder(container, stream.codecName);
            if (!encoder.isEmpty()) {
                // The post-increment gives the first kept subtitle "-c:s:0", the second "-c:s:1",
                // and so on.
                selection.arguments << QStringLiteral("-map") << mapArgument(stream)
                                    << QStringLiteral("-c:s:%1").arg(subtitleCount++) << encoder;
            } else {
                reason = QStringLiteral("the container cannot hold this subtitle");
            }
        } else {
            // Data, attachment and other stream kinds always end up here.
            reason = QStringLiteral("the container does not take this kind of stream");
        }
        // Example: "stream 4 (subtitle, dvd_subtitle) left out of mp4: the container cannot hold
        // this subtitle".
        if (!reason.isEmpty())
            selection.leftOut
                << QStringLiteral("%1 left out of %2: %3").arg(describe(stream), container, reason);
    }
    return selection;
}

QStringList coverAttachmentArguments(const StreamSelection &selection, const QString &imagePath)
{
    // Returns empty without an attached cover or without the path of the written image.
    if (selection.attachedCoverStream < 0 || imagePath.isEmpty())
        return {};
    const QString extension = selection.attachedCoverExtension;
    // "jpg" maps to "image/jpeg"; any other extension (here only "png") maps to "image/" plus the
    // extension.
    const QString mimeType = extension == QLatin1String("jpg") ? QStringLiteral("image/jpeg")
                                                               : QStringLiteral("image/") + extension;
    // Matroska players look for an attached file named "cover" with an image type.
    return {QStringLiteral("-attach"),         QDir::toNativeSeparators(imagePath),
            QStringLiteral("-metadata:s:t:0"), QStringLiteral("mimetype=") + mimeType,
            QStringLiteral("-metadata:s:t:0"), QStringLiteral("filename=cover.") + extension};
}

} // namespace tools
