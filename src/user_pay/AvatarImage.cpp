// Bounded decoding of the account picture.
#include "user_pay/AvatarImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace user_pay {

namespace {

bool withinBound(const QSize &size, int maxSide)
{
    return size.width() <= maxSide && size.height() <= maxSide;
}

const char kPngSignature[] = "\x89PNG\r\n\x1A\n";

// Empty when the file reaches its end, else why it is refused.
QString cutUnless(bool whole, const char *format)
{
    return whole ? QString()
                 : QStringLiteral("cut short: the %1 file does not reach its end").arg(QLatin1String(format));
}

QImage refuse(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return QImage();
}

uchar byteAt(const QByteArray &data, qint64 at)
{
    return uchar(data.at(int(at)));
}

// Where a number starts in the data; every caller has checked that all its bytes are there.
const uchar *bytesAt(const QByteArray &data, qint64 at)
{
    return reinterpret_cast<const uchar *>(data.constData()) + at;
}

// The scans a JPEG may hold. The decoder walks every block of the picture again for each scan
// and only warns when a scan repeats what an earlier one coded, so the count of scans, not the
// file's size, bounds its time: 4096 x 4096 pixels cost about 2.5 ms a scan, and up to 10 ms for
// a refinement scan. libjpeg's progressive script writes 10 scans for a colour picture, 18 for
// CMYK and at most 60 (six for each of its ten components); other encoders write fewer. 64 leaves
// room above all of them and keeps the worst picture under a second of one core.
constexpr int kMaxJpegScans = 64;

struct JpegLayout
{
    bool whole = false; // the segments reach the end-of-image marker
    int scans = 0;      // start-of-scan markers before it
};

// The segments from the start of the image through every scan to the end-of-image marker. In a
// scan's coded data a 0xFF byte is followed by a stuffed 0x00 or is a restart marker. The walk
// stops at the first scan past the limit: what follows does not change the answer.
JpegLayout jpegLayout(const QByteArray &data)
{
    JpegLayout layout;
    const qint64 n = data.size();
    qint64 i = 2;
    while (i + 1 < n && layout.scans <= kMaxJpegScans) {
        if (byteAt(data, i) != 0xFF)
            return layout;
        const uchar marker = byteAt(data, i + 1);
        if (marker == 0xD9) {
            layout.whole = true;
            return layout;
        }
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length of their own
            i += 2;
            continue;
        }
        if (i + 3 >= n)
            return layout;
        const qint64 length = qFromBigEndian<quint16>(bytesAt(data, i + 2));
        if (length < 2)
            return layout;
        i += 2 + length;
        if (marker != 0xDA)
            continue;
        ++layout.scans;
        while (i + 1 < n) {
            const uchar next = byteAt(data, i + 1);
            if (byteAt(data, i) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            ++i;
        }
    }
    return layout;
}

QString jpegDamage(const QByteArray &data, int)
{
    const JpegLayout layout = jpegLayout(data);
    if (layout.scans > kMaxJpegScans)
        return QStringLiteral("more than %1 JPEG scans").arg(kMaxJpegScans);
    return cutUnless(layout.whole, "JPEG");
}

// Where the PNG whose signature stands at start ends: just past its end chunk, or -1 when the
// chunks run past the data. Each chunk costs one step of *steps, and the walk gives up (-1) when
// none are left.
qint64 pngEnd(const QByteArray &data, qint64 start, qint64 *steps)
{
    qint64 i = start + 8;
    while (i + 8 <= data.size() && (*steps)-- > 0) {
        const qint64 next = i + 12 + qFromBigEndian<quint32>(bytesAt(data, i));
        if (next > data.size())
            return -1;
        if (std::memcmp(bytesAt(data, i + 4), "IEND", 4) == 0)
            return next;
        i = next;
    }
    return -1;
}

// The chunks after the signature, through the whole end chunk.
bool pngIsWhole(const QByteArray &data)
{
    qint64 steps = data.size();
    return pngEnd(data, 0, &steps) >= 0;
}

// The blocks after the screen descriptor and its colour table, through the trailer.
bool gifIsWhole(const QByteArray &data)
{
    const qint64 n = data.size();
    // Runs of (size, bytes) that a size of 0 ends; where they end, or -1 when they are cut.
    const auto afterSubBlocks = [&](qint64 at) -> qint64 {
        while (at < n) {
            const uchar size = byteAt(data, at);
            ++at;
            if (size == 0)
                return at;
            at += size;
        }
        return -1;
    };
    const auto colourTableBytes = [](uchar flags) { return (flags & 0x80) ? 3 * (2 << (flags & 0x07)) : 0; };
    if (n < 13)
        return false;
    qint64 i = 13 + colourTableBytes(byteAt(data, 10));
    while (i >= 0 && i < n) {
        const uchar block = byteAt(data, i);
        if (block == 0x3B)
            return true;
        if (block == 0x21) { // an extension: its label, then its data
            i = afterSubBlocks(i + 2);
        } else if (block == 0x2C) { // an image: descriptor, colour table, code size, data
            if (i + 10 > n)
                return false;
            i = afterSubBlocks(i + 10 + colourTableBytes(byteAt(data, i + 9)) + 1);
        } else {
            return false;
        }
    }
    return false;
}

// The size the file header gives, and the pixels the bitmap header says follow the offset.
// Its width * bits * height is safe from overflow only because withinBound() ran first.
bool bmpIsWhole(const QByteArray &data)
{
    if (data.size() < 26)
        return false;
    const qint64 declared = qFromLittleEndian<quint32>(bytesAt(data, 2));
    const qint64 offset = qFromLittleEndian<quint32>(bytesAt(data, 10));
    const quint32 headerSize = qFromLittleEndian<quint32>(bytesAt(data, 14));
    qint64 pixels = 0;
    if (headerSize == 12) { // the OS/2 header: 16-bit sizes, no compression
        const qint64 width = qFromLittleEndian<quint16>(bytesAt(data, 18));
        const qint64 height = qFromLittleEndian<quint16>(bytesAt(data, 20));
        const qint64 bits = qFromLittleEndian<quint16>(bytesAt(data, 24));
        pixels = (width * bits + 31) / 32 * 4 * height;
    } else if (data.size() >= 54) {
        const qint64 width = qAbs(qint64(qint32(qFromLittleEndian<quint32>(bytesAt(data, 18)))));
        const qint64 height = qAbs(qint64(qint32(qFromLittleEndian<quint32>(bytesAt(data, 22)))));
        const quint32 compression = qFromLittleEndian<quint32>(bytesAt(data, 30));
        // Uncompressed rows and bit fields have their size from the header; the others say it.
        if (compression == 0 || compression == 3 || compression == 6)
            pixels = (width * qFromLittleEndian<quint16>(bytesAt(data, 28)) + 31) / 32 * 4 * height;
        else
            pixels = qFromLittleEndian<quint32>(bytesAt(data, 34));
    } else {
        return false;
    }
    return qMax(declared, offset + pixels) <= data.size();
}

// The GIF decoder paints every frame onto the file's logical screen, whose size the reader does
// not report (it gives the first frame's): a file of a few bytes could ask for a canvas of
// gigabytes. The screen's size lies in the first ten bytes.
QSize gifScreenSize(const QByteArray &data)
{
    if (data.size() < 10)
        return QSize();
    return QSize(qFromLittleEndian<quint16>(bytesAt(data, 6)), qFromLittleEndian<quint16>(bytesAt(data, 8)));
}

// The container's own length.
bool webpIsWhole(const QByteArray &data)
{
    return data.size() >= 12 && qint64(qFromLittleEndian<quint32>(bytesAt(data, 4))) + 8 <= data.size();
}

// Every picture of the directory within the data. A picture stored as PNG is decoded at the size
// its own header names, whatever the directory says, so it must be a whole PNG within the bound.
// A directory may hold 65,535 entries, all naming one picture of a few hundred thousand chunks:
// each place a PNG starts at is walked once. Walks from different places may still lead into one
// long run of chunks; the PNGs of a real icon lie apart, and a chunk is at least 12 bytes, so all
// walks together take no more steps than the data has 12-byte pieces.
QString iconDamage(const QByteArray &data, int maxSide)
{
    if (data.size() < 6)
        return cutUnless(false, "ICO");
    const qint64 count = qFromLittleEndian<quint16>(bytesAt(data, 4));
    if (count == 0 || 6 + 16 * count > data.size())
        return cutUnless(false, "ICO");
    qint64 steps = data.size() / 12 + count;
    std::unordered_map<qint64, qint64> pngEnds; // where each PNG starts -> pngEnd()
    for (qint64 entry = 6; entry < 6 + 16 * count; entry += 16) {
        const qint64 bytes = qFromLittleEndian<quint32>(bytesAt(data, entry + 8));
        const qint64 offset = qFromLittleEndian<quint32>(bytesAt(data, entry + 12));
        if (offset + bytes > data.size())
            return cutUnless(false, "ICO");
        if (bytes < 8 || std::memcmp(bytesAt(data, offset), kPngSignature, 8) != 0)
            continue;
        if (bytes < 24 ||
            !withinBound(
                QSize(int(qMin<quint32>(qFromBigEndian<quint32>(bytesAt(data, offset + 16)), INT_MAX)),
                      int(qMin<quint32>(qFromBigEndian<quint32>(bytesAt(data, offset + 20)), INT_MAX))),
                maxSide))
            return QStringLiteral("an ICO picture past %1 pixels a side").arg(maxSide);
        auto found = pngEnds.find(offset);
        if (found == pngEnds.end())
            found = pngEnds.emplace(offset, pngEnd(data, offset, &steps)).first;
        if (steps < 0)
            return QStringLiteral("ICO pictures that run into one another");
        // Walked through the whole data, its end must still lie within the entry's bytes.
        if (found->second < 0 || found->second > offset + bytes)
            return cutUnless(false, "ICO");
    }
    return QString();
}

// The raster formats an avatar may come in, told by their first bytes; the reader of each names
// the picture's size in its header and decodes pixels of that size only. The picture reader's
// own detection is never asked: it offers the data to every reader installed, documents (SVG,
// compressed or not) among them, whose readers follow references to local files and inflate
// without a bound, and XBM's, which decodes the whole file to tell whether it is its own (and
// fills in one cut short).
// Where a format's end can be told, damage tests that the data reaches it: several decoders
// take a file cut short and fill in what is missing (JPEG, GIF, BMP and the icon's among them),
// so an answer that ended early would pass as a picture. The others are whole when they decode
// without an error. It also refuses what would hold the decoder far longer than its size tells.
struct AvatarFormat
{
    const char *name;
    QByteArray magic;
    QByteArray brand; // what a container names its content by, at offset 8
    // Empty, or why the picture is refused before it is decoded.
    QString (*damage)(const QByteArray &data, int maxSide);
};

const std::vector<AvatarFormat> &avatarFormats()
{
    static const std::vector<AvatarFormat> formats{
        {"jpeg", QByteArray("\xFF\xD8\xFF", 3), QByteArray(), &jpegDamage},
        {"png", QByteArray(kPngSignature, 8), QByteArray(),
         [](const QByteArray &data, int) { return cutUnless(pngIsWhole(data), "PNG"); }},
        {"gif", QByteArray("GIF8"), QByteArray(),
         [](const QByteArray &data, int) { return cutUnless(gifIsWhole(data), "GIF"); }},
        {"bmp", QByteArray("BM"), QByteArray(),
         [](const QByteArray &data, int) { return cutUnless(bmpIsWhole(data), "BMP"); }},
        {"webp", QByteArray("RIFF"), QByteArray("WEBP"),
         [](const QByteArray &data, int) { return cutUnless(webpIsWhole(data), "WEBP"); }},
        {"ico", QByteArray("\0\0\1\0", 4), QByteArray(), &iconDamage},
        {"cur", QByteArray("\0\0\2\0", 4), QByteArray(), &iconDamage},
        {"tiff", QByteArray("II*\0", 4), QByteArray(), nullptr},
        {"tiff", QByteArray("MM\0*", 4), QByteArray(), nullptr},
        {"pbm", QByteArray("P1"), QByteArray(), nullptr},
        {"pgm", QByteArray("P2"), QByteArray(), nullptr},
        {"ppm", QByteArray("P3"), QByteArray(), nullptr},
        {"pbm", QByteArray("P4"), QByteArray(), nullptr},
        {"pgm", QByteArray("P5"), QByteArray(), nullptr},
        {"ppm", QByteArray("P6"), QByteArray(), nullptr},
        {"xpm", QByteArray("/* XPM */"), QByteArray(), nullptr},
    };
    return formats;
}

const AvatarFormat *avatarFormatOf(const QByteArray &data)
{
    for (const AvatarFormat &format : avatarFormats()) {
        if (data.startsWith(format.magic) && (format.brand.isEmpty() || data.mid(8, 4) == format.brand))
            return &format;
    }
    return nullptr;
}

} // namespace

QImage decodeAvatarImage(const QByteArray &data, QString *reason, int maxSide)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return refuse(reason, QStringLiteral("unreadable"));
    const AvatarFormat *format = avatarFormatOf(data);
    if (!format)
        return refuse(reason, QStringLiteral("not a raster picture in a known format"));
    const QByteArray formatName(format->name);
    // Read as the format found and no other: were its reader missing, the picture reader would
    // otherwise look for another one that takes the data.
    QImageReader reader(&buffer, formatName);
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    // Only the header is read here.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return refuse(reason, QStringLiteral("no size in its header"));
    if (!withinBound(size, maxSide))
        return refuse(reason, QStringLiteral("%1x%2 pixels").arg(size.width()).arg(size.height()));
    if (formatName == "gif") {
        const QSize screen = gifScreenSize(data);
        if (!screen.isValid() || !withinBound(screen, maxSide))
            return refuse(
                reason,
                QStringLiteral("a GIF screen of %1x%2 pixels").arg(screen.width()).arg(screen.height()));
    }
    if (format->damage) {
        const QString damage = format->damage(data, maxSide);
        if (!damage.isEmpty())
            return refuse(reason, damage);
    }
    QImage image;
    if (!reader.read(&image))
        return refuse(reason, QStringLiteral("does not decode: %1").arg(reader.errorString()));
    // A handler that decodes at another size than its header named is not believed either.
    if (!withinBound(image.size(), maxSide))
        return refuse(reason,
                      QStringLiteral("decoded at %1x%2 pixels").arg(image.width()).arg(image.height()));
    return image;
}

} // namespace user_pay
