// The to-image tool's long image: its size from the queued images' headers, the limits it must
// keep, and the stitching of the images one below the other into one new file.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

namespace tools::toimage {

inline constexpr qint64 kMaxLongImageHeight = 120000;
inline constexpr qint64 kMaxLongImageBytes = 1073741824;

struct LongImageEstimate
{
    bool hasImages = false;
    qint64 maxWidth = 0;
    qint64 totalHeight = 0;
    qint64 estimatedBytes = 0;
};

// An image's size from its header, decoded only when the header gives none; empty when unreadable.
QSize imageSize(const QString &path);

// Image sizes from the files' headers (decoding only when a header gives none).
LongImageEstimate estimateLongImage(const QStringList &paths);
// The same from sizes read before (an empty size is an image that could not be read).
LongImageEstimate estimateLongImage(const QVector<QSize> &sizes);
// The tallest long image the format can hold: the overall cap, lower for JPG and WEBP.
qint64 maxLongImageHeight(const QString &format);
bool longImageOverLimit(const LongImageEstimate &estimate, const QString &format);
QString longImageOverLimitMessage(const LongImageEstimate &estimate, const QString &format);
QString formatBytesText(qint64 bytes);

// Draws the images one below the other, centred, on black, into a new file at outputPath in the
// format its suffix names, decoding one image at a time. A PNG is written row by row as the
// images are decoded; the other formats are drawn on a canvas first, the only full-size buffer.
// Once abort is set it stops before the next image or band of rows, the file removed. False
// when nothing decodes, the file cannot be written whole, or it was aborted; a file the system
// refused leaves its words in *why (when given).
bool stitchImagesVertically(const QStringList &paths, const QString &outputPath,
                            const std::atomic_bool *abort = nullptr, QString *why = nullptr);

} // namespace tools::toimage
