// Supported-format lists, built once at static initialisation and only read afterwards.
#include "media/MediaFormats.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

namespace media {
namespace {

// Lower-cases every extension, so the lookup in suffixIn, which lower-cases too, ignores case;
// duplicates collapse into one entry.
QSet<QString> buildExtensionSet(const QStringList &list)
{
    QSet<QString> set;
    for (const QString &ext : list)
        set.insert(ext.toLower());
    return set;
}

// {"mp4", "MKV"} gives "*.mp4 *.mkv"; an empty list gives an empty string.
QString wildcardPattern(const QStringList &list)
{
    QStringList patterns;
    patterns.reserve(list.size());
    for (const QString &ext : list)
        patterns << QStringLiteral("*.") + ext.toLower();
    return patterns.join(QLatin1Char(' '));
}

// The suffix is the part after the last dot: "clip.final.MKV" gives "mkv", and a name without a
// dot gives an empty suffix that no set contains.
bool suffixIn(const QSet<QString> &set, const QString &path)
{
    return set.contains(QFileInfo(path).suffix().toLower());
}

// Declaration order is construction order; every list below depends only on those above it.
const QStringList kVideoExtensions{"mp4", "mkv", "avi",  "mov", "wmv",  "flv", "webm",
                                   "m4v", "mpg", "mpeg", "ts",  "m2ts", "mts", "3gp",
                                   "3g2", "ogv", "asf",  "vob", "f4v",  "rm",  "rmvb"};
const QStringList kAudioExtensions{"mp3", "flac", "wav", "m4a", "aac", "ogg"};
// Video first, then audio, which is the order playableWildcardPattern and the other playable lists
// keep.
const QStringList kPlayableExtensions = kVideoExtensions + kAudioExtensions;
const QStringList kSubtitleExtensions{"ass", "ssa", "srt", "sub", "vtt"};
// These three lists are copies of earlier lists, made at initialisation, so they hold the same
// entries in the same order.
const QStringList kTranscodeInputExtensions = kPlayableExtensions;
const QStringList kVideoToolInputExtensions = kVideoExtensions;
const QStringList kDefaultAssociationExtensions = kPlayableExtensions;
const QStringList kFormatConvertOutputFormats{"MP4", "MKV", "MOV", "AVI", "MP3", "WAV", "AAC", "FLAC"};
const QStringList kVideoCompressOutputFormats{"Source", "MP4", "MKV"};
const QStringList kImageExportOutputFormats{"PNG", "JPG", "WEBP", "BMP"};
const QStringList kVideoToTextOutputFormats{"TXT", "WORD", "SRT"};
// The sets are built from the lists above, which must already be constructed; this holds only
// because they come earlier in this file.
const QSet<QString> kPlayableExtensionSet = buildExtensionSet(kPlayableExtensions);
const QSet<QString> kVideoExtensionSet = buildExtensionSet(kVideoExtensions);
const QSet<QString> kSubtitleExtensionSet = buildExtensionSet(kSubtitleExtensions);
const QSet<QString> kTranscodeInputExtensionSet = buildExtensionSet(kTranscodeInputExtensions);
const QSet<QString> kVideoToolInputExtensionSet = buildExtensionSet(kVideoToolInputExtensions);
// The MIME types the program claims on a desktop (its desktop entry, "mimeapps.list"): each type
// shared-mime-info gives a playable name, in the order of those names, text types left out
// (".ts" also names a translation source). The database's canonical names, which a desktop
// matches literally.
const QStringList kClaimedMimeTypeNames{"video/mp4",
                                        "video/x-matroska",
                                        "video/x-msvideo",
                                        "video/quicktime",
                                        "video/x-ms-wmv",
                                        "video/x-flv",
                                        "video/webm",
                                        "video/mpeg",
                                        "video/mp2t",
                                        "video/3gpp",
                                        "video/3gpp2",
                                        "video/ogg",
                                        "application/vnd.ms-asf",
                                        "application/vnd.rn-realmedia",
                                        "audio/mpeg",
                                        "audio/flac",
                                        "audio/x-wav",
                                        "audio/mp4",
                                        "audio/aac",
                                        "audio/ogg",
                                        "audio/x-flac+ogg",
                                        "audio/x-speex+ogg",
                                        "audio/x-vorbis+ogg",
                                        "video/x-theora+ogg"};

} // namespace

// Each accessor returns a reference to a file-scope constant, valid for the program's whole life.
const QStringList &playableExtensions()
{
    return kPlayableExtensions;
}
const QStringList &videoExtensions()
{
    return kVideoExtensions;
}
const QStringList &subtitleExtensions()
{
    return kSubtitleExtensions;
}
const QStringList &transcodeInputExtensions()
{
    return kTranscodeInputExtensions;
}
const QStringList &videoToolInputExtensions()
{
    return kVideoToolInputExtensions;
}
const QStringList &defaultAssociationExtensions()
{
    return kDefaultAssociationExtensions;
}
const QStringList &claimedMimeTypeNames()
{
    return kClaimedMimeTypeNames;
}
const QStringList &formatConvertOutputFormats()
{
    return kFormatConvertOutputFormats;
}
const QStringList &videoCompressOutputFormats()
{
    return kVideoCompressOutputFormats;
}
const QStringList &imageExportOutputFormats()
{
    return kImageExportOutputFormats;
}
const QStringList &videoToTextOutputFormats()
{
    return kVideoToTextOutputFormats;
}

// Each of these tests reads only the name's suffix against the matching lower-cased set; it never
// touches the disk.
bool isSupportedPlayablePath(const QString &path)
{
    return suffixIn(kPlayableExtensionSet, path);
}
bool isVideoPath(const QString &path)
{
    return suffixIn(kVideoExtensionSet, path);
}
bool isSupportedSubtitlePath(const QString &path)
{
    return suffixIn(kSubtitleExtensionSet, path);
}
bool isSupportedTranscodeInputPath(const QString &path)
{
    return suffixIn(kTranscodeInputExtensionSet, path);
}
bool isSupportedVideoToolInputPath(const QString &path)
{
    return suffixIn(kVideoToolInputExtensionSet, path);
}

bool hasClaimedMimeType(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // No file's name holds a zero character, and Qt's lookup in the shared MIME cache takes one
    // for the end of a suffix and reads past the cache (a crash on a damaged list's entry).
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // A desktop offers a type's handler for its subtypes too: an Opus file is also audio/ogg.
    const QMimeDatabase database;
    // A name can yield several candidate types. Each candidate is tested against every claimed
    // name with inherits, which is true for the type itself and for any ancestor, and the first
    // match returns true. A name with no candidate returns false.
    for (const QMimeType &type : database.mimeTypesForFileName(name)) {
        for (const QString &claimed : kClaimedMimeTypeNames) {
            if (type.inherits(claimed))
                return true;
        }
    }
    return false;
}

QStringList playableFileUrlsInFolder(const QString &folderPath)
{
    QStringList urls;
    // An empty path, or one that is not a directory, returns an empty list without iterating.
    if (folderPath.isEmpty() || !QFileInfo(folderPath).isDir())
        return urls;
    // Lists files only and recurses into subfolders. FollowSymlinks is not set, so subfolders
    // reached through symbolic links are not entered.
    QDirIterator it(folderPath, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Files are filtered by suffix alone, then turned into file-URL strings with
        // QUrl::fromLocalFile, so the result holds URLs, not paths.
        if (isSupportedPlayablePath(file))
            urls.append(QUrl::fromLocalFile(file).toString());
    }
    return urls;
}

// Each pattern is rebuilt on every call from its list, in list order.
QString playableWildcardPattern()
{
    return wildcardPattern(kPlayableExtensions);
}
QString subtitleWildcardPattern()
{
    return wildcardPattern(kSubtitleExtensions);
}
QString transcodeInputWildcardPattern()
{
    return wildcardPattern(kTranscodeInputExtensions);
}
QString videoToolInputWildcardPattern()
{
    return wildcardPattern(kVideoToolInputExtensions);
}

} // namespace media
