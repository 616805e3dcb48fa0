// What the parts of photo loading share: the decoders behind
// loadPicture() and decodePicture(), each in a file of its own
// (pictures_jpeg.cpp, pictures_png.cpp, pictures_qt.cpp), and the steps every decoder's
// picture goes through. Private to the picture services.
#pragma once

#include "platform/pictures.h"
#include "platform/pictures_metadata.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tasmira::platform::detail {

// Whether the caller asked the load to stop.
inline bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// A picture refused, and why.
inline LoadedPicture refused(LoadStatus why) {
    LoadedPicture p;
    p.status = why;
    return p;
}

// A picture loaded, with what the reduced photo keeps of its Exif block.
inline LoadedPicture loaded(QImage image, QByteArray keptExif = {}) {
    LoadedPicture p;
    p.status = LoadStatus::Loaded;
    p.naturalSize = image.size();
    p.image = std::move(image);
    p.keptExif.exif = std::move(keptExif);
    return p;
}

// The picture turned upright as an Exif orientation tag of 2 to 8 says, for
// the kinds whose decoder does not turn it (WebP, PNG): the picture and the
// photo's own size, whose sides a quarter turn swaps.
LoadedPicture turnedUpright(LoadedPicture picture, int orientation);

// The working picture is opaque RGB: an alpha channel (a transparent GIF)
// is laid over white, as it would show on a page.
QImage opaqueRgb(QImage image);

// The picture turned into sRGB when it carries another colour space.
QImage toSrgb(QImage image);

// The kinds of photo read, told by their first bytes (whatever the file's
// name says); anything else is refused.
enum class Kind { Jpeg, Heif, Png, Webp, Gif, Bmp, Unknown };
Kind kindOf(const unsigned char* head, size_t n);
// How many of a file's first bytes kindOf() and the bitmap checks read.
constexpr size_t kHeadBytes = 14 + 124;

// ------------------------------------------------------------ JPEG (pictures_jpeg.cpp)
// Decodes a JPEG with libjpeg-turbo straight into the upright picture;
// CMYK and YCCK ones through cmykToRgb().
// With `options.reducedSize`, at the smallest scale n/8 that keeps `margin`
// times that size on each side.
LoadedPicture decodeJpeg(const unsigned char* data, size_t size, const LoadOptions& options,
                         const std::atomic<bool>* cancel);

// ------------------------------------------------------------ CMYK (pictures_color.cpp)
// Turns a picture whose 4-byte pixels hold C, M, Y and K (as libjpeg-turbo
// gives them) into RGB32 in sRGB, in place: through `icc` when it is a CMYK
// profile, else the plain way. `inverted`: 255 means no ink (Adobe's files).
void cmykToRgb(QImage& image, const QByteArray& icc, bool inverted);

// ------------------------------------------------------------ HEIC, HEIF (pictures_heif.cpp)
// Decodes the primary picture of a HEIF file with libheif, upright;
// `threads` as LoadOptions::decoderThreads.
LoadedPicture decodeHeif(const unsigned char* data, size_t size, const std::atomic<bool>* cancel,
                         int threads = 0);

// ------------------------------------------------------------ PNG (pictures_png.cpp)
// Decodes a PNG with libpng straight into the picture, whatever its colour
// type and bit depth; see-through pixels (an alpha channel or a transparent
// colour) laid on white, the file's colour space turned into sRGB.
LoadedPicture decodePng(const unsigned char* data, size_t size, const std::atomic<bool>* cancel);

// ------------------------------------------------------------ WebP (pictures_webp.cpp)
// A still WebP far larger than the size `options` reduces it to, decoded by
// libwebp straight into a picture a whole factor smaller, upright; nothing
// when it is to be decoded whole by Qt's decoder (animated, cut short, not
// that much larger, or no reduced size given).
std::optional<LoadedPicture> decodeWebpScaled(const unsigned char* data, size_t size,
                                              const LoadOptions& options,
                                              const std::atomic<bool>* cancel);
// Where a WebP keeps its date, camera and orientation (pictures_qt.cpp).
MetadataBlocks webpMetadata(const unsigned char* d, size_t n);

// ------------------------------------------------------------ Qt's decoders (pictures_qt.cpp)
// A WebP, GIF or BMP file's bytes through Qt's decoder of that kind,
// behind the guards its decoders need.
LoadedPicture decodeWithQt(const QByteArray& bytes, const std::atomic<bool>* cancel);
// A bitmap read from its file as the decoder goes; `head` holds the file's
// first bytes.
LoadedPicture decodeBitmapFile(QIODevice* file, const unsigned char* head, size_t headSize,
                               int64_t fileSize, const std::atomic<bool>* cancel);

}  // namespace tasmira::platform::detail
