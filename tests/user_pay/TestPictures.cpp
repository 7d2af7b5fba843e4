// Pictures made at test time for the avatar's and the image code's checks.
#include "TestPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QList>
#include <QtEndian>

#include <ctime>

namespace tvxtest {

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Writes the low `size` bytes of value, least significant first, and drops the rest, so a size of
// 2 keeps only the low 16 bits.
QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

// A PNG chunk is the data's length as 4 big-endian bytes, then the type, the data, and a checksum
// over the type and data only, so an empty chunk takes 12 bytes.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// One entry of an icon's directory: 0 x 0 (256 or more), 32 bits a pixel.
QByteArray iconEntry(int side, quint32 bytes, quint32 offset)
{
    // The directory holds each side in one byte, so 256 and anything larger are written as 0,
    // while a side of 48 stays 48.
    const char sideByte = char(side >= 256 ? 0 : side);
    return QByteArray(1, sideByte) + QByteArray(1, sideByte) + QByteArray("\0\0\1\0\x20\0", 6) +
           littleEndian(bytes, 4) + littleEndian(offset, 4);
}

// The count goes in 2 little-endian bytes after a 4-byte start; 16-byte entries follow, which is
// why picture offsets begin at 6 + 16 * entries.
QByteArray iconHeader(int entries)
{
    return QByteArray("\0\0\1\0", 4) + littleEndian(quint32(entries), 2);
}

} // namespace

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bitwise and reflected, with the start and the result inverted; `0u - (crc & 1u)` is all ones
// when the low bit is set and zero otherwise, so the polynomial is XORed in without a branch.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QImage flatPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

// The channels change with x and y at different rates and are masked into 0..255, so neighbouring
// pixels differ and compressed output stays large.
QImage detailedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3 + (x >> 4)) & 255, ((x ^ y) * 5) & 255);
    }
    return image;
}

QByteArray qtJpeg(const QImage &image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Only with progressive set does the writer emit several scans, which jpegScans and
    // dearestJpeg depend on.
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QList<JpegScan> jpegScans(const QByteArray &jpeg)
{
    QList<JpegScan> scans;
    const auto at = [&](int i) { return uchar(jpeg.at(i)); };
    // Walks the segments after the first two bytes: a segment's 2-byte big-endian length counts
    // itself but not its marker, so it ends at i + 2 + length; the walk stops at the end marker,
    // at a byte that is not 0xFF, or with fewer than 4 bytes left.
    int i = 2;
    while (i + 4 <= jpeg.size() && at(i) == 0xFF && at(i + 1) != 0xD9) {
        const int end = i + 2 + qFromBigEndian<quint16>(jpeg.constData() + i + 2);
        if (at(i + 1) != 0xDA) {
            i = end;
            continue;
        }
        // The scan's coded data runs to the next marker that is neither stuffing nor a restart.
        int next = end;
        // 0xFF followed by 0, or by 0xD0..0xD7, belongs to the coded data; the search stops at any
        // other marker or one byte before the end.
        while (next + 1 < jpeg.size() &&
               !(at(next) == 0xFF && at(next + 1) != 0 && (at(next + 1) < 0xD0 || at(next + 1) > 0xD7)))
            ++next;
        // The scan header has its component count at i + 4 and two bytes per component after it;
        // with 3 components the spectral start is at i + 11, and the high four bits of i + 13
        // become refines.
        const int components = at(i + 4);
        scans.append({i, next, at(i + 5 + 2 * components), at(i + 7 + 2 * components) >> 4});
        i = next;
    }
    return scans;
}

QByteArray jpegWithRepeatedScan(const QByteArray &progressive, int copies, const JpegScan &scan)
{
    // The scan stays where it is and copies - 1 duplicates are inserted right after it, so it
    // appears `copies` times; a copies of 1 returns the input unchanged.
    return progressive.left(scan.end) +
           progressive.mid(scan.start, scan.end - scan.start).repeated(copies - 1) +
           progressive.mid(scan.end);
}

QByteArray dearestJpeg(const QColor &colour)
{
    // With one colour each scan codes very little, so the file stays small while every scan still
    // covers all the blocks.
    QImage image = flatPicture(4096, 4096);
    image.fill(colour);
    const QByteArray progressive = qtJpeg(image, true);
    const QList<JpegScan> scans = jpegScans(progressive);
    // libjpeg's script writes 10 scans for a colour picture: 54 more copies of the last make 64.
    return scans.isEmpty() ? QByteArray() : jpegWithRepeatedScan(progressive, 55, scans.last());
}

QByteArray iconOfOnePng(int entries, int emptyChunks)
{
    const QByteArray png = encoded(detailedPicture(16, 16), "PNG");
    // The signature and the header chunk (8 + 25 bytes), then the empty chunks, then the rest.
    const QByteArray filled = png.left(33) + chunk("tvXe", QByteArray()).repeated(emptyChunks) + png.mid(33);
    // Every entry names the same data right after the directory and claims its whole size; with 3
    // entries the offset is 54.
    const quint32 offset = quint32(6 + 16 * entries);
    QByteArray icon = iconHeader(entries);
    for (int e = 0; e < entries; ++e)
        icon += iconEntry(256, quint32(filled.size()), offset);
    return icon + filled;
}

QByteArray iconOfMergingPngs(int entries, int emptyChunks)
{
    // Each PNG is 24 bytes at its own place: the signature, then a header chunk whose width and
    // height (16) are its first data bytes and whose length reaches past the other PNGs to the
    // one run of chunks they share.
    const qint64 first = 6 + 16 * qint64(entries);
    // The shared tail starts after the directory and every 24-byte stub; with 2 entries, first is
    // 38 and run is 86.
    const qint64 run = first + 24 * qint64(entries);
    const QByteArray tail = chunk("tvXe", QByteArray()).repeated(emptyChunks) + chunk("IEND", QByteArray());
    QByteArray icon = iconHeader(entries);
    QByteArray pngs;
    for (int e = 0; e < entries; ++e) {
        const qint64 offset = first + 24 * e;
        icon += iconEntry(256, quint32(run + tail.size() - offset), quint32(offset));
        // The header's data starts 16 bytes into the stub, so a length of run - offset - 20 puts
        // its checksum's end exactly at run; for the stub at 38 that length is 28, covering the
        // later stubs.
        pngs += QByteArray("\x89PNG\r\n\x1A\n", 8) + bigEndian32(quint32(run - offset - 20)) + "IHDR" +
                bigEndian32(16) + bigEndian32(16);
    }
    return icon + pngs + tail;
}

QByteArray multiSizeIcon(const QList<QImage> &images)
{
    QList<QByteArray> pictures;
    for (const QImage &image : images) {
        if (image.width() >= 256) {
            pictures << encoded(image, "PNG");
            continue;
        }
        // Qt writes one bitmap to an icon; its picture follows the one directory entry.
        pictures << encoded(image, "ICO").mid(6 + 16);
    }
    QByteArray icon = iconHeader(images.size());
    // Each picture follows the previous one in the order of images, and each entry's offset is the
    // running total.
    quint32 offset = quint32(6 + 16 * images.size());
    for (int k = 0; k < images.size(); ++k) {
        icon += iconEntry(images.at(k).width(), quint32(pictures.at(k).size()), offset);
        offset += quint32(pictures.at(k).size());
    }
    for (const QByteArray &picture : pictures)
        icon += picture;
    return icon;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // 2 s and 500000 ns give 2000.5 ms; the call's result is not checked, and the zeroed `now`
    // leaves 0 if it fails.
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

namespace {

// From a line such as "VmHWM:   1234 kB" it drops the field, trims, and takes the first word,
// 1234; an unreadable file, a missing field or an unparsed number all give 0.
long memoryStatusKb(const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

PeakMemory::PeakMemory()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    // Only if the one-byte write succeeds is the start read as the current resident size;
    // otherwise the existing peak is the start, and growth counts only memory above it.
    const bool wasReset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    reset.close();
    m_start = memoryStatusKb(wasReset ? "VmRSS:" : "VmHWM:");
}

long PeakMemory::growthKb() const
{
    return memoryStatusKb("VmHWM:") - m_start;
}

} // namespace tvxtest
