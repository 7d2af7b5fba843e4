// The account picture from the network: judged by the size its header names before decoding,
// whatever the format, and refused when that size cannot be read, when it is cut short or when
// it is no raster picture of a known format (a document such as SVG among them).
#include "TestPictures.h"
#include "TestSupport.h"
#include "user_pay/AvatarDecoder.h"
#include "user_pay/AvatarImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using tvxtest::crc32;

// The warnings of every thread.
std::mutex g_warningsMutex;
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg) {
        std::lock_guard<std::mutex> lock(g_warningsMutex);
        g_warnings << text;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}
int warningsContaining(const QString &part)
{
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    return int(std::count_if(g_warnings.cbegin(), g_warnings.cend(),
                             [&](const QString &w) { return w.contains(part); }));
}
using tvxtest::encoded;

// One bit a pixel: a picture far beyond the bound stays a few kilobytes to make and decode.
QByteArray plainPng(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return encoded(image, "PNG");
}

void putBigEndian(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// A small PNG whose header claims another size, its checksum made right: what a crafted
// avatar looks like to a reader of the header alone.
QByteArray pngClaiming(int width, int height)
{
    QByteArray bytes = plainPng(8, 8);
    // Signature (8), chunk length (4), "IHDR" (4), then width and height; the chunk's CRC
    // covers its type and its 13 data bytes.
    putBigEndian(bytes, 16, quint32(width));
    putBigEndian(bytes, 20, quint32(height));
    putBigEndian(bytes, 29, crc32(bytes.mid(12, 17)));
    return bytes;
}

// A picture ffmpeg makes, in a format Qt cannot write or as ffmpeg encodes it.
QByteArray ffmpegPicture(const QString &extension, const QString &size = QStringLiteral("120x90"))
{
    const QString path = tvxtest::scratchPath(QStringLiteral("picture.") + extension);
    const tvxtest::ProcessResult made = tvxtest::runProcess(
        QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size, "-frames:v", "1", "-q:v", "2", path});
    QFile file(path);
    return made.exitCode == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture that does not compress to nothing.
QImage gradient()
{
    QImage photo(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(2 * x, 3 * y, (x * y) % 256));
    }
    return photo;
}

// An SVG document of 64 x 64 pixels with what is given inside it.
QByteArray svgHolding(const QByteArray &inside)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"64\" height=\"64\">" +
           inside + "</svg>";
}

// A gzip-compressed SVG of a few hundred kilobytes that inflates to 128 MiB, most of it one
// comment: compressed as it is made, so the test itself never holds the inflated text.
QByteArray svgzBomb()
{
    const QString path = tvxtest::scratchPath(QStringLiteral("bomb.svgz"));
    const QString script = QStringLiteral("import sys, zlib\n"
                                          "gz = zlib.compressobj(9, zlib.DEFLATED, 31)\n"
                                          "out = [gz.compress(sys.argv[2].encode())]\n"
                                          "block = b' ' * (1 << 24)\n"
                                          "out += [gz.compress(block) for _ in range(8)]\n"
                                          "out += [gz.compress(sys.argv[3].encode()), gz.flush()]\n"
                                          "open(sys.argv[1], 'wb').write(b''.join(out))\n");
    const QByteArray document = svgHolding("<rect width=\"64\" height=\"64\" fill=\"#0a0\"/><!---->");
    const int comment = document.indexOf("-->");
    const tvxtest::ProcessResult made = tvxtest::runProcess(
        QStringLiteral("python3"), {"-c", script, path, QString::fromLatin1(document.left(comment)),
                                    QString::fromLatin1(document.mid(comment))});
    QFile file(path);
    return made.exitCode == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A phone's photograph: ffmpeg's JPEG at a 12-megapixel camera's size, with the Exif segment a
// camera writes first (the picture turned a quarter).
QByteArray phonePhoto()
{
    const QByteArray jpeg = ffmpegPicture(QStringLiteral("jpg"), QStringLiteral("4032x3024"));
    const QByteArray exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
    QByteArray segment("\xFF\xE1\0\0", 4);
    qToBigEndian<quint16>(quint16(2 + exif.size()), segment.data() + 2);
    return jpeg.isEmpty() ? QByteArray() : jpeg.left(2) + segment + exif + jpeg.mid(2);
}

} // namespace

class AvatarImageTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        g_previousHandler = qInstallMessageHandler(captureWarnings);
    }

    // Pictures asked for one after the other while the decoder is busy with an earlier one (held
    // here in the hand-over of its result): none but the latest of them is decoded after it (each
    // of the others would be refused with a warning), and a picture that stops being the latest
    // while it is decoded is not handed over.
    void decoderTakesOnlyTheLatestPicture()
    {
        std::mutex mutex;
        std::condition_variable handedOver;
        bool release = false;
        QList<quint64> kept;
        QSize lastSize;
        user_pay::AvatarDecoder decoder([&](const QByteArray &jpeg, quint64 generation) {
            std::unique_lock<std::mutex> lock(mutex);
            kept << generation;
            lastSize = QImage::fromData(jpeg, "JPG").size();
            handedOver.notify_all();
            handedOver.wait(lock, [&] { return release || generation != 1; });
        });
        const auto keptNow = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return kept;
        };
        const int refusedBefore = warningsContaining(QStringLiteral("picture refused"));
        QVERIFY(decoder.idle());
        decoder.decode(plainPng(4, 4), QStringLiteral("http://a/1"), 1);
        QVERIFY(tvxtest::waitUntil([&] { return keptNow() == QList<quint64>{1}; }));
        for (quint64 generation = 2; generation < 10; ++generation)
            decoder.decode("not a picture", QStringLiteral("http://a/%1").arg(generation), generation);
        decoder.decode(plainPng(8, 8), QStringLiteral("http://a/10"), 10);
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        handedOver.notify_all();
        QVERIFY(tvxtest::waitUntil([&] { return decoder.idle(); }, 30000));
        QCOMPARE(keptNow(), (QList<quint64>{1, 10}));
        QCOMPARE(lastSize, QSize(8, 8));
        QCOMPARE(warningsContaining(QStringLiteral("picture refused")), refusedBefore);

        decoder.decode(tvxtest::dearestJpeg(QColor(128, 128, 128)), QStringLiteral("http://a/11"), 11);
        decoder.supersede(12);
        QVERIFY(tvxtest::waitUntil([&] { return decoder.idle(); }, 30000));
        QCOMPARE(keptNow(), (QList<quint64>{1, 10}));
    }

    void pictureIsJudgedByItsHeader_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QSize>("decoded"); // invalid: refused
        QImage photo(120, 90, QImage::Format_RGB32);
        photo.fill(QColor(20, 120, 200));
        QTest::newRow("small PNG") << encoded(photo, "PNG") << QSize(120, 90);
        QTest::newRow("small JPEG") << encoded(photo, "JPG") << QSize(120, 90);
        QTest::newRow("at the bound") << plainPng(4096, 4096) << QSize(4096, 4096);
        QTest::newRow("one column too wide") << plainPng(4097, 1) << QSize();
        QTest::newRow("one row too tall") << plainPng(1, 4097) << QSize();
        QTest::newRow("wide JPEG") << encoded(QImage(5000, 16, QImage::Format_RGB32), "JPG") << QSize();
        QTest::newRow("header claims 22000 square") << pngClaiming(22000, 22000) << QSize();
        QTest::newRow("header claims what it holds") << pngClaiming(8, 8) << QSize(8, 8);
        QTest::newRow("not a picture") << QByteArray("<html>not found</html>") << QSize();
        QTest::newRow("nothing") << QByteArray() << QSize();
        QTest::newRow("header only") << plainPng(64, 64).left(33) << QSize();
        // The GIF decoder paints each frame onto the file's screen, which the reader's size leaves
        // out: a small frame on a screen 5000 wide asks for a canvas far past the bound.
        QByteArray wideScreen = ffmpegPicture(QStringLiteral("gif"));
        QVERIFY(wideScreen.size() > 10);
        qToLittleEndian<quint16>(5000, wideScreen.data() + 6);
        QTest::newRow("GIF frame on a screen too wide") << wideScreen << QSize();
        // Documents are no pictures, however they would be drawn: their readers inflate without a
        // bound and follow references, to local files among them.
        const QByteArray bomb = svgzBomb();
        QVERIFY(bomb.startsWith("\x1F\x8B") && bomb.size() < 1024 * 1024);
        QTest::newRow("SVGZ inflating to 128 MiB") << bomb << QSize();
        const QString localPicture = tvxtest::scratchPath(QStringLiteral("local.png"));
        QVERIFY(photo.save(localPicture, "PNG"));
        QTest::newRow("SVG drawing a local picture")
            << svgHolding("<image width=\"64\" height=\"64\" xlink:href=\"" + localPicture.toUtf8() + "\"/>")
            << QSize();
        QTest::newRow("SVG of a plain shape")
            << svgHolding("<rect width=\"64\" height=\"64\" fill=\"#0a0\"/>") << QSize();
        // Its reader takes a file cut in half, filling in what is missing.
        QTest::newRow("XBM") << encoded(photo, "XBM") << QSize();
    }
    void pictureIsJudgedByItsHeader()
    {
        QFETCH(QByteArray, data);
        QFETCH(QSize, decoded);
        QString reason;
        const tvxtest::PeakMemory peak;
        const QImage image = user_pay::decodeAvatarImage(data, &reason);
        QCOMPARE(image.size(), decoded.isValid() ? decoded : QSize(0, 0));
        QCOMPARE(reason.isEmpty(), decoded.isValid());
        // A size past the bound is told before a pixel is decoded, not after.
        QVERIFY2(!reason.startsWith(QLatin1String("decoded at")), qPrintable(reason));
        // Nothing is inflated past the bound's 64 MiB of pixels, whatever the data spells.
        QVERIFY2(peak.growthKb() < 80 * 1024, qPrintable(QString::number(peak.growthKb())));
    }

    // Size does not bound time: a few hundred kilobytes can hold a JPEG of thousands of scans, each
    // walking every block of 4096 x 4096 pixels again, or an icon whose 65,535 entries each name a
    // picture of 600,000 chunks. Any picture up to the download's 8 MiB is decided within about
    // a second of one core, and real pictures of every kind still decode.
    void pictureIsDecidedInBoundedTime_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("cpuMs");    // processor time of the decoding thread, at most
        QTest::addColumn<int>("memoryMb"); // growth of the process's peak memory, at most
        // Its scans hold a few bytes each; libjpeg's script writes ten, the first AC scan second
        // and a refinement of the brightness, the dearest kind, last.
        const QByteArray flat = tvxtest::qtJpeg(tvxtest::flatPicture(4096, 4096), true);
        const QList<tvxtest::JpegScan> scans = tvxtest::jpegScans(flat);
        QCOMPARE(scans.size(), 10);
        QVERIFY(scans.at(1).spectralStart > 0 && scans.last().refines > 0);
        for (const int copies : {1000, 10000, 200000}) {
            QTest::addRow("progressive JPEG, its first AC scan %d times", copies)
                << tvxtest::jpegWithRepeatedScan(flat, copies, scans.at(1)) << false << 1000 << 32;
        }
        // The most scans a picture may have, each of the dearest kind, and one more.
        QTest::newRow("progressive JPEG of 64 scans, 55 of them refinements")
            << tvxtest::jpegWithRepeatedScan(flat, 55, scans.last()) << true << 3000 << 192;
        QTest::newRow("progressive JPEG of 65 scans")
            << tvxtest::jpegWithRepeatedScan(flat, 56, scans.last()) << false << 1000 << 32;
        for (const int entries : {255, 2000, 65535}) {
            QTest::addRow("ICO of %d entries naming one PNG of 600,000 chunks", entries)
                << tvxtest::iconOfOnePng(entries, 600000) << true << 1000 << 32;
        }
        QTest::newRow("ICO of 20,000 PNGs leading into one run of 500,000 chunks")
            << tvxtest::iconOfMergingPngs(20000, 500000) << false << 1000 << 32;
        // Real pictures at the sizes users send, from the encoders they come from: they may take
        // longer, but not without end.
        const QImage photo = tvxtest::detailedPicture(4096, 4096);
        QTest::newRow("phone photograph, ffmpeg's JPEG") << phonePhoto() << true << 3000 << 128;
        QTest::newRow("baseline JPEG from Qt, 4096 square")
            << tvxtest::qtJpeg(photo, false) << true << 3000 << 192;
        QTest::newRow("progressive JPEG from Qt, 4096 square")
            << tvxtest::qtJpeg(photo, true) << true << 3000 << 192;
        QTest::newRow("progressive JPEG of one grey, 4096 square") << flat << true << 3000 << 192;
        QTest::newRow("PNG from ffmpeg, 2048 square")
            << ffmpegPicture(QStringLiteral("png"), QStringLiteral("2048x2048")) << true << 3000 << 64;
        QTest::newRow("ICO of 16, 32, 48 and 256 pixels")
            << tvxtest::multiSizeIcon({gradient().scaled(16, 16), gradient().scaled(32, 32),
                                       gradient().scaled(48, 48), gradient().scaled(256, 256)})
            << true << 3000 << 32;
    }
    void pictureIsDecidedInBoundedTime()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        QFETCH(int, cpuMs);
        QFETCH(int, memoryMb);
        // Within the download's limit: anything larger never reaches the decoder.
        QVERIFY(!data.isEmpty() && data.size() <= 8 * 1024 * 1024);
        QString reason;
        const tvxtest::PeakMemory peak;
        const double start = tvxtest::threadCpuMs();
        const QImage image = user_pay::decodeAvatarImage(data, &reason);
        const double spent = tvxtest::threadCpuMs() - start;
        const long grown = peak.growthKb();
        qInfo("%.0f ms of processor, %ld KiB more memory at the peak: %s", spent, grown,
              qPrintable(reason.isEmpty() ? QStringLiteral("accepted") : reason));
        QVERIFY2(spent <= cpuMs, qPrintable(QString::number(spent)));
        QVERIFY2(grown <= memoryMb * 1024L, qPrintable(QString::number(grown)));
        QCOMPARE(!image.isNull(), accepted);
    }

    // An answer that ended early is not a picture: whole, each format decodes; cut anywhere past
    // its header, none does, although several decoders would fill in what is missing.
    void cutPictureDoesNotDecode_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QImage photo = gradient();
        QTest::newRow("JPEG") << encoded(photo, "JPG");
        QTest::newRow("progressive JPEG")
            << tvxtest::qtJpeg(photo, true); // several scans, each ending in coded data
        QTest::newRow("PNG") << encoded(photo, "PNG");
        QTest::newRow("BMP") << encoded(photo, "BMP");
        QTest::newRow("WebP") << encoded(photo, "WEBP");
        QTest::newRow("GIF") << ffmpegPicture("gif");
    }
    void cutPictureDoesNotDecode()
    {
        QFETCH(QByteArray, data);
        QVERIFY(data.size() > 400);
        QVERIFY(!user_pay::decodeAvatarImage(data).isNull());
        for (const int cut : {1, 2, 3, 12, 100, data.size() / 2, data.size() - 200}) {
            QString reason;
            QVERIFY2(user_pay::decodeAvatarImage(data.left(data.size() - cut), &reason).isNull(),
                     qPrintable(QString::number(cut)));
            QVERIFY(!reason.isEmpty());
        }
        // What follows the end (a trailer some encoders add) does no harm.
        QVERIFY(!user_pay::decodeAvatarImage(data + QByteArray(16, '\0')).isNull());
    }

    // The other raster formats are taken when they decode whole, and refused when they do not:
    // cut short anywhere past the header, or garbage after it.
    void otherFormatsDecodedWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("firstCut"); // what a text format may lose of its last line's end
        QTest::addColumn<bool>("packed");  // garbage in place of the picture does not decode
        const QImage photo = gradient();
        QTest::newRow("TIFF") << encoded(photo, "TIFF") << 1 << true;
        QTest::newRow("icon") << encoded(photo, "ICO") << 1 << false;
        QTest::newRow("PPM") << encoded(photo, "PPM") << 1 << false;
        QTest::newRow("PGM") << encoded(photo, "PGM") << 1 << false;
        QTest::newRow("PBM") << encoded(photo, "PBM") << 1 << false;
        QTest::newRow("XPM") << encoded(photo, "XPM") << 12 << false;
    }
    void otherFormatsDecodedWhole()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, firstCut);
        QFETCH(bool, packed);
        QVERIFY(data.size() > 400);
        QString reason;
        const QImage image = user_pay::decodeAvatarImage(data, &reason);
        QVERIFY2(!image.isNull(), qPrintable(reason));
        QCOMPARE(image.size(), QSize(120, 90));
        for (const int cut : {firstCut, firstCut + 1, 12, 100, data.size() / 2, data.size() - 60}) {
            reason.clear();
            QVERIFY2(user_pay::decodeAvatarImage(data.left(data.size() - cut), &reason).isNull(),
                     qPrintable(QString::number(cut)));
            QVERIFY(!reason.isEmpty());
        }
        // The header whole and garbage in place of the picture (raw pixels take any bytes).
        if (!packed)
            return;
        QByteArray garbage = data.left(40);
        for (int i = 0; garbage.size() < data.size(); ++i)
            garbage.append(char((i * 7919) >> 3));
        reason.clear();
        QVERIFY(user_pay::decodeAvatarImage(garbage, &reason).isNull());
        QVERIFY(!reason.isEmpty());
    }

    // An icon's picture stored as PNG decodes at the size the PNG names, whatever the icon's
    // directory says: that size is bounded before anything is decoded, and a cut PNG is refused.
    void iconHoldingAPng_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QSize>("decoded"); // invalid: refused
        QTest::newRow("small") << plainPng(48, 48) << QSize(48, 48);
        QTest::newRow("too wide") << plainPng(5000, 16) << QSize();
        QTest::newRow("claims 22000 square") << pngClaiming(22000, 22000) << QSize();
        QTest::newRow("cut short") << plainPng(48, 48).chopped(12) << QSize();
    }
    void iconHoldingAPng()
    {
        QFETCH(QByteArray, png);
        QFETCH(QSize, decoded);
        // One directory entry (0 x 0: 256 or more), the PNG right after it.
        QByteArray icon("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
        for (const quint32 value : {quint32(png.size()), quint32(22)}) {
            for (int i = 0; i < 4; ++i)
                icon.append(char(value >> (8 * i)));
        }
        icon += png;
        QString reason;
        const QImage image = user_pay::decodeAvatarImage(icon, &reason);
        QCOMPARE(image.size(), decoded.isValid() ? decoded : QSize(0, 0));
        QCOMPARE(reason.isEmpty(), decoded.isValid());
        // Refused before any pixel was decoded, not by the size it came out at.
        QVERIFY2(!reason.startsWith("decoded at"), qPrintable(reason));
    }
};

QTEST_GUILESS_MAIN(AvatarImageTest)
#include "tst_avatarimage.moc"
