// Sizing, stitching and writing of the to-image tool's long image.
#include "tools/video_to_image/LongImage.h"

#include "i18n/I18n.h"
#include "tools/common/FrameToolSupport.h"
#include "tools/common/SizeText.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <QVector>
#include <cerrno>
#include <cstring>

#include <climits>
#include <csetjmp>
#include <functional>
#include <png.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tools::toimage {
namespace {

// Rows between two looks at the abort flag while a tall image is written: a band costs a few
// milliseconds to encode.
constexpr int kRowsPerAbortCheck = 64;

bool aborted(const std::atomic_bool *abort)
{
    return abort && abort->load();
}

} // namespace

QSize imageSize(const QString &path)
{
    QImageReader reader(path);
    QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0) {
        const QImage decoded(path);
        size = decoded.isNull() ? QSize() : decoded.size();
    }
    return size;
}

namespace {

// The rows of the long image from top to bottom, each image centred on black. An image is
// decoded when its first row is asked for and let go after its last, so only one is in memory.
class LongImageRows
{
public:
    LongImageRows(const QStringList &paths, const QVector<QSize> &sizes, int width,
                  const std::atomic_bool *abort)
        : m_paths(paths), m_sizes(sizes), m_width(width), m_abort(abort), m_row(width, 0)
    {
    }

    // The next row as 32-bit pixels 0xffRRGGBB (QImage's ARGB32 layout, opaque); null when the
    // abort flag is set, or past the last row.
    const QRgb *next()
    {
        while (m_index < 0 || m_rowInImage >= m_sizes.at(m_index).height()) {
            if (++m_index >= m_paths.size() || aborted(m_abort))
                return nullptr;
            m_rowInImage = 0;
            // Premultiplied over black is what drawing the image on the black canvas gives.
            m_image = QImage(m_paths.at(m_index)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        if (++m_rowsSinceCheck >= kRowsPerAbortCheck) {
            m_rowsSinceCheck = 0;
            if (aborted(m_abort))
                return nullptr;
        }
        m_row.fill(qRgb(0, 0, 0));
        if (!m_image.isNull() && m_rowInImage < m_image.height()) {
            const QRgb *source = reinterpret_cast<const QRgb *>(m_image.constScanLine(m_rowInImage));
            const int left = (m_width - m_image.width()) / 2;
            for (int x = qMax(0, -left); x < m_image.width() && left + x < m_width; ++x)
                m_row[left + x] = source[x] | 0xff000000u;
        }
        ++m_rowInImage;
        return m_row.constData();
    }

private:
    const QStringList m_paths;
    const QVector<QSize> m_sizes;
    const int m_width;
    const std::atomic_bool *m_abort;
    QVector<QRgb> m_row;
    QImage m_image;
    int m_index = -1;
    int m_rowInImage = 0;
    int m_rowsSinceCheck = 0;
};

// Creates path as a new file (an existing one is never replaced) and has write fill it; the file
// stays only when write succeeded and every byte reached the disk. The last buffered block
// reaches the disk in flush and close, and a full disk fails there: each step is checked, and
// the file is synced so a file system that reports space late reports it here. A file the
// system refused leaves its words in *why (when given).
bool writeNewFile(const QString &path, const std::function<bool(QFile &file)> &write, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    bool written = write(file) && file.flush();
    int syncError = 0;
#ifdef Q_OS_UNIX
    if (written && ::fsync(file.handle()) != 0) {
        syncError = errno;
        written = false;
    }
#endif
    file.close();
    const bool refused = syncError != 0 || file.error() != QFileDevice::NoError;
    written = written && !refused;
    if (!written) {
        if (why && refused)
            *why = syncError != 0 ? QString::fromLocal8Bit(std::strerror(syncError)) : file.errorString();
        file.remove();
    }
    return written;
}

// Hands an image writer's bytes to the file. The first failed write is remembered and what
// follows is dropped, while the writer is told every write went well (an encoder that fails half
// way may not free what it holds); the failure is reported once the writer is done. An abort
// fails the next write instead: the JPEG and BMP writers end there, and the WebP writer, which
// does not look, finishes its picture (at most 16383 rows) into nothing.
class FailureLatchingDevice : public QIODevice
{
public:
    FailureLatchingDevice(QFileDevice *file, const std::atomic_bool *abort) : m_file(file), m_abort(abort)
    {
        open(QIODevice::WriteOnly);
    }
    bool failed() const { return m_failed; }
    qint64 size() const override { return m_file->size(); }
    bool seek(qint64 pos) override
    {
        QIODevice::seek(pos);
        m_failed = m_failed || !m_file->seek(pos);
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (aborted(m_abort)) {
            m_failed = true;
            return -1;
        }
        m_failed = m_failed || m_file->write(data, size) != size;
        return size;
    }

private:
    QFileDevice *m_file;
    const std::atomic_bool *m_abort;
    bool m_failed = false;
};

// Writes image as format to the new file path. True only when every byte reached the file; a
// failed or aborted write removes what it made.
bool writeImageFile(const QImage &image, const QString &path, const QByteArray &format,
                    const std::atomic_bool *abort, QString *why)
{
    return writeNewFile(
        path,
        [&](QFile &file) {
            FailureLatchingDevice device(&file, abort);
            QImageWriter writer(&device, format);
            return writer.write(image) && !device.failed();
        },
        why);
}

struct PngSink
{
    QFile *file;
    bool failed;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *sink = static_cast<PngSink *>(png_get_io_ptr(png));
    const qint64 size = static_cast<qint64>(length);
    if (!sink->failed && sink->file->write(reinterpret_cast<const char *>(data), size) != size)
        sink->failed = true;
}

void pngFlush(png_structp) {}

[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Encodes height rows of width pixels from rows as an 8-bit RGB PNG into file with libpng's
// defaults (those Qt's own PNG writer uses). A failed write or an abort ends it after that row:
// libpng keeps nothing that png_destroy_write_struct does not free. Only plain values live
// across libpng's error jump.
bool writePngRows(QFile *file, int width, int height, LongImageRows *rows)
{
    PngSink sink{file, false};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    volatile bool complete = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, pngWrite, pngFlush);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The rows hold 0xffRRGGBB words: B, G, R, 0xff in memory on a little-endian machine.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
        int y = 0;
        for (; y < height && !sink.failed; ++y) {
            const QRgb *row = rows->next();
            if (!row)
                break;
            png_write_row(png, reinterpret_cast<png_const_bytep>(row));
        }
        if (y == height && !sink.failed) {
            png_write_end(png, info);
            complete = !sink.failed;
        }
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return complete;
}

} // namespace

LongImageEstimate estimateLongImage(const QStringList &paths)
{
    QVector<QSize> sizes;
    for (const QString &path : paths) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            sizes << imageSize(path);
    }
    return estimateLongImage(sizes);
}

LongImageEstimate estimateLongImage(const QVector<QSize> &sizes)
{
    LongImageEstimate estimate;
    for (const QSize &size : sizes) {
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        estimate.hasImages = true;
        estimate.maxWidth = qMax<qint64>(estimate.maxWidth, size.width());
        estimate.totalHeight += size.height();
    }
    if (estimate.hasImages && estimate.maxWidth > 0 && estimate.totalHeight > 0)
        estimate.estimatedBytes = estimate.maxWidth * estimate.totalHeight * 4;
    return estimate;
}

qint64 maxLongImageHeight(const QString &format)
{
    const QString extension = tools::frames::extensionForFormat(format);
    // The JPEG library stops at 65500 rows and WebP at 16383; a taller canvas cannot be saved.
    if (extension == QLatin1String("jpg"))
        return 65500;
    if (extension == QLatin1String("webp"))
        return 16383;
    return kMaxLongImageHeight;
}

bool longImageOverLimit(const LongImageEstimate &estimate, const QString &format)
{
    return estimate.totalHeight > maxLongImageHeight(format) || estimate.estimatedBytes > kMaxLongImageBytes;
}

QString formatBytesText(qint64 bytes)
{
    return megabyteSizeText(bytes);
}

QString longImageOverLimitMessage(const LongImageEstimate &estimate, const QString &format)
{
    return i18n::t(QStringLiteral("tool.video_to_image.long_image.over_limit"),
                   {{QStringLiteral("width"), estimate.maxWidth},
                    {QStringLiteral("height"), estimate.totalHeight},
                    {QStringLiteral("estimated"), formatBytesText(estimate.estimatedBytes)},
                    {QStringLiteral("max_height"), maxLongImageHeight(format)},
                    {QStringLiteral("max_memory"), formatBytesText(kMaxLongImageBytes)}});
}

bool stitchImagesVertically(const QStringList &paths, const QString &outputPath,
                            const std::atomic_bool *abort, QString *why)
{
    // Sizes first, from the headers: the rows of each image are placed before any is decoded.
    QStringList usable;
    QVector<QSize> sizes;
    qint64 width = 0;
    qint64 height = 0;
    for (const QString &path : paths) {
        if (aborted(abort))
            return false;
        const QSize size = imageSize(path);
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        usable << path;
        sizes << size;
        width = qMax<qint64>(width, size.width());
        height += size.height();
    }
    if (usable.isEmpty() || width <= 0 || height <= 0 || height > INT_MAX || width > INT_MAX)
        return false;
    LongImageRows rows(usable, sizes, static_cast<int>(width), abort);
    const QString suffix = QFileInfo(outputPath).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        return writeNewFile(
            outputPath,
            [&](QFile &file) {
                return writePngRows(&file, static_cast<int>(width), static_cast<int>(height), &rows);
            },
            why);
    }
    QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (canvas.isNull())
        return false;
    for (int y = 0; y < canvas.height(); ++y) {
        const QRgb *row = rows.next();
        if (!row)
            return false;
        std::copy(row, row + canvas.width(), reinterpret_cast<QRgb *>(canvas.scanLine(y)));
    }
    const QByteArray format =
        suffix == QLatin1String("jpg") ? QByteArrayLiteral("JPEG") : suffix.toLatin1().toUpper();
    return writeImageFile(canvas, outputPath, format, abort, why);
}

} // namespace tools::toimage
