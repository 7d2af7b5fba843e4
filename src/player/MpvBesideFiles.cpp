// The beside-file search: mpv's name rules for its default automatic loading, then the file rule.
#include "player/MpvBesideFiles.h"

#include "core/Log.h"
#include "player/MpvSubtitleFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace mpvbeside {

namespace {

// The extensions mpv takes as subtitles and as pictures, compared without case.
const char *const kSubtitleExtensions[] = {"utf", "utf8", "utf-8", "idx", "sub", "srt", "rt",  "ssa",
                                           "ass", "mks",  "vtt",   "sup", "scc", "smi", "lrc", "pgs"};
const char *const kPictureExtensions[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};
// The usual cover names, from the most wanted; mpv also takes them beside a song in its default mode.
const char *const kCoverNames[] = {
    "AlbumArt.jpg", "Album.jpg",  "cover.jpg",   "cover.png", "front.jpg", "front.png", "AlbumArtSmall.jpg",
    "Folder.jpg",   "Folder.png", ".folder.png", "thumb.jpg", "front.bmp", "front.gif", "cover.gif"};

enum class Kind { None, Subtitle, Picture };

template <size_t N> bool inList(const QString &text, const char *const (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list), [&text](const char *entry) {
        return text.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0;
    });
}

QString extensionOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// mpv lowers ASCII letters only and trims ASCII white space.
QString asciiLowerTrimmed(const QString &text)
{
    QString lower = text;
    for (QChar &c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    const auto isSpace = [](QChar c) {
        return c.unicode() < 0x80 && std::strchr(" \t\n\v\f\r", c.toLatin1());
    };
    int begin = 0;
    int end = lower.size();
    while (begin < end && isSpace(lower.at(begin)))
        ++begin;
    while (end > begin && isSpace(lower.at(end - 1)))
        --end;
    return lower.mid(begin, end - begin);
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// "film.en", "film(en)", "film[eng]": two or three letters at the end, set off by the mark; start is
// where the mark stands. Empty when the name carries no language.
QString languageOf(const QString &name, int &start)
{
    if (name.size() < 2)
        return QString();
    int i = name.size() - 1;
    QChar mark = QLatin1Char('.');
    if (name.at(i) == QLatin1Char(')')) {
        mark = QLatin1Char('(');
        --i;
    }
    if (i >= 0 && name.at(i) == QLatin1Char(']')) {
        mark = QLatin1Char('[');
        --i;
    }
    int letters = 0;
    while (i >= 0 && isAsciiLetter(name.at(i))) {
        if (++letters > 3)
            return QString();
        --i;
    }
    if (letters < 2 || i <= 0 || name.at(i) != mark)
        return QString();
    start = i;
    return name.mid(i + 1, letters);
}

int coverNamePriority(const QString &name)
{
    const int count = static_cast<int>(std::size(kCoverNames));
    for (int n = 0; n < count; ++n) {
        if (name.compare(QLatin1String(kCoverNames[n]), Qt::CaseInsensitive) == 0)
            return count + 1 - n;
    }
    return 0;
}

// mpv orders names by the locale's collation.
bool collatesBefore(const QString &a, const QString &b)
{
    return std::strcoll(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) < 0;
}

struct Candidate
{
    QString name;
    Kind kind = Kind::None;
    int priority = 0;
    QString lang;
};

} // namespace

QVector<File> pick(const QString &mediaPath, const QStringList &folderNames)
{
    const QFileInfo media(mediaPath);
    const QString mediaName = media.fileName();
    const QString mediaBase = asciiLowerTrimmed(withoutExtension(mediaName));
    QVector<Candidate> found;
    for (const QString &name : folderNames) {
        const QString extension = extensionOf(name);
        const Kind kind = inList(extension, kSubtitleExtensions)  ? Kind::Subtitle
                          : inList(extension, kPictureExtensions) ? Kind::Picture
                                                                  : Kind::None;
        if (kind == Kind::None)
            continue;
        const QString base = asciiLowerTrimmed(withoutExtension(name));
        Candidate c{name, kind, 0, QString()};
        if (kind == Kind::Picture) {
            if (base == mediaBase && name != mediaName)
                c.priority = 32;
            else
                c.priority = coverNamePriority(name);
        } else {
            if (base == mediaBase)
                c.priority |= 32;
            int start = 0;
            if (base.startsWith(mediaBase)) {
                c.lang = languageOf(base, start);
                if (!c.lang.isEmpty() && start == mediaBase.size())
                    c.priority |= 16;
            }
        }
        if (c.priority > 0)
            found.append(c);
    }

    // A VobSub index opens its picture file itself.
    std::sort(found.begin(), found.end(),
              [](const Candidate &a, const Candidate &b) { return collatesBefore(a.name, b.name); });
    QString lastIndex;
    QVector<Candidate> kept;
    for (const Candidate &c : qAsConst(found)) {
        if (c.name.endsWith(QLatin1String(".idx"), Qt::CaseInsensitive)) {
            lastIndex = c.name;
        } else if (c.name.endsWith(QLatin1String(".sub"), Qt::CaseInsensitive) && !lastIndex.isEmpty() &&
                   lastIndex.startsWith(c.name.left(c.name.size() - 4))) {
            continue;
        }
        kept.append(c);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return collatesBefore(a.name, b.name);
    });

    QVector<File> files;
    const QDir folder = media.absoluteDir();
    for (const Candidate &c : qAsConst(kept))
        files.append(File{folder.filePath(c.name), c.kind == Kind::Picture, c.lang});
    return files;
}

QVector<File> find(const QString &mediaPath)
{
    const QDir folder = QFileInfo(mediaPath).absoluteDir();
    // FIFOs and devices count as "system" entries: they must be seen to be refused.
    const QStringList names = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QVector<File> passed;
    for (const File &file : pick(mediaPath, names)) {
        const QString refusal = file.picture ? mpvsubtitle::refusalOf(file.path, kMaxPictureBytes)
                                             : mpvsubtitle::subtitleRefusalOf(file.path);
        if (!refusal.isEmpty()) {
            TVX_LOG_WARN << "[mpv] file beside the media refused:" << file.path << refusal;
            continue;
        }
        passed.append(file);
    }
    return passed;
}

} // namespace mpvbeside
