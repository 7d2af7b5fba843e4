// The account picture as it arrives from the avatar address, and the sign-in image code: judged
// by its header before any pixel is decoded, since a compressed file of a couple of megabytes can
// spell gigabytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace user_pay {

// The largest side of an avatar that is decoded at all (64 MiB of pixels at most); the picture
// is shown at a few dozen pixels.
constexpr int kMaxAvatarSide = 4096;
// The image code is a line of a few characters; it is decoded on the client's thread, which a
// quit waits for.
constexpr int kMaxImageCodeSide = 1024;

// The picture, when its first bytes are those of a raster format (JPEG, PNG, GIF, BMP, WebP,
// icon or cursor, TIFF, PBM/PGM/PPM or XPM), its header names a size within maxSide both ways
// and it decodes without an error; otherwise a null image, with the reason in *reason.
// Documents (SVG, compressed or not) and every other format are refused unread. A JPEG, PNG,
// GIF, BMP, WebP or icon file must also reach its format's end: cut short, some of their
// decoders would fill in what is missing. What would hold the decoder far longer than such a
// picture takes (a JPEG of hundreds of scans) is refused unread too: any data up to the avatar's
// download limit is decided within about a second of one core.
QImage decodeAvatarImage(const QByteArray &data, QString *reason = nullptr, int maxSide = kMaxAvatarSide);

} // namespace user_pay
