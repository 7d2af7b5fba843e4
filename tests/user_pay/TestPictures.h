// Pictures made at test time for the avatar's and the image code's checks: real ones of the sizes
// and encoders users send, and ones whose decoding costs far more than their size tells.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

namespace tvxtest {

// The picture in the format Qt writes by that name.
QByteArray encoded(const QImage &image, const char *format);
// The checksum of PNG chunks.
quint32 crc32(const QByteArray &bytes);

// A picture of one grey: its scans are a few bytes each.
QImage flatPicture(int width, int height);
// A picture with detail everywhere, as a photograph has.
QImage detailedPicture(int width, int height);
// JPEG as Qt's writer (libjpeg) makes it, baseline or with libjpeg's progressive script.
QByteArray qtJpeg(const QImage &image, bool progressive);
// An avatar that is a real picture and the dearest one to decode that is still taken: 4096 x
// 4096 pixels of one colour in 64 scans, most of them refinements, in about 100 KB.
QByteArray dearestJpeg(const QColor &colour);
// A scan of a JPEG: where its marker starts and its coded data ends, the first coefficient it
// codes (0: the DC ones) and the bit it refines (0: none).
struct JpegScan
{
    int start = 0;
    int end = 0;
    int spectralStart = 0;
    int refines = 0;
};
QList<JpegScan> jpegScans(const QByteArray &jpeg);
// The JPEG with one of its scans written `copies` times in a row: the decoder warns and walks
// every block of the picture again for each copy.
QByteArray jpegWithRepeatedScan(const QByteArray &progressive, int copies, const JpegScan &scan);
// An icon whose `entries` directory entries all name one PNG of 16 x 16 pixels that holds
// `emptyChunks` empty private chunks before its pixels.
QByteArray iconOfOnePng(int entries, int emptyChunks);
// An icon of `entries` PNGs of 16 x 16 pixels at different places whose first chunks all lead to
// one run of `emptyChunks` empty chunks and one end chunk.
QByteArray iconOfMergingPngs(int entries, int emptyChunks);
// An icon of the given pictures: small ones as bitmaps, 256 x 256 as PNG, as icon editors write
// several sizes.
QByteArray multiSizeIcon(const QList<QImage> &images);

// The processor time the calling thread has used, in milliseconds: what a decode costs,
// whatever else the machine runs meanwhile.
double threadCpuMs();

// The growth of the process's peak resident memory since it was made, in kilobytes: the
// kernel's high-water mark is set back to what is resident then, so each measure stands alone.
class PeakMemory
{
public:
    PeakMemory();
    long growthKb() const;

private:
    long m_start = 0;
};

} // namespace tvxtest
