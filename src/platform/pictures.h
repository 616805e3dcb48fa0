// Picture services: loading a photo (JPEG, HEIC, HEIF or AVIF, PNG, WebP,
// BMP or GIF) upright and in sRGB, writing the working bitmap, and scaling a
// preview. The code is in one file per job: pictures.cpp (the front door:
// regular files only, the kind told by the first bytes), pictures_jpeg.cpp,
// pictures_heif.cpp, pictures_qt.cpp (the guards in front of Qt's decoders),
// pictures_color.cpp (CMYK photos through their ICC profile),
// pictures_metadata.cpp (what the reduced photo keeps of the Exif block),
// pictures_bitmap.cpp (the working bitmap) and pictures_preview.cpp.
#pragma once

#include "platform/pictures_metadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace tasmira::platform {

// A picture whose header claims more pixels than this is refused before
// anything is allocated for it: such a file is almost surely a
// decompression bomb, and no camera makes one. (The loading fuzz target
// builds with a smaller limit, so that its runs are not spent filling
// pictures of hundreds of megapixels.)
#ifndef TASMIRA_MAX_PICTURE_PIXELS
#define TASMIRA_MAX_PICTURE_PIXELS 250'000'000
#endif
constexpr int64_t kMaxPicturePixels = TASMIRA_MAX_PICTURE_PIXELS;

enum class LoadStatus {
    Loaded,
    Unreadable,      // missing, empty, not a picture, damaged, no rights, not a
                     // regular file (a pipe, a device, a folder)
    Incomplete,      // the decoder ran out of data: the file was cut short
    TooLarge,        // header claims more than kMaxPicturePixels
    Cancelled,       // the caller asked the load to stop
    TooLargeToHold,  // below the pixel limit, but its decoder would need more
                     // memory than kMaxDecodeBytes: a HEIC of more than
                     // kMaxHeifPixels (libheif decodes a grid of tiles whole)
};

// The most memory one decode may take, the picture included: a photo whose
// decoder cannot stay within it is refused before anything is allocated.
constexpr int64_t kMaxDecodeBytes = int64_t(1200) << 20;

// libheif 1.15 decodes a HEIC whole, a grid of tiles included (its tiles
// cannot be had one by one): its planes, then its RGB copy, then ours,
// about 12 bytes a pixel at the peak. A HEIC of more pixels than this is
// refused from its header.
constexpr int64_t kHeifBytesPerPixel = 12;
constexpr int64_t kMaxHeifPixels = 100'000'000;
static_assert(kMaxHeifPixels * kHeifBytesPerPixel <= kMaxDecodeBytes);

// How many times the size it is reduced to a JPEG decoded at a reduced
// scale keeps on each side. Measured on real photos: from this margin on,
// the reduced photo's SSIM differs from the one made from a full decode by
// less than 0.0003, at quality 75 and 50; at 2 and 2.67 some lose 0.0015
// (bench/converter/scaled_decode_bench prints the table).
constexpr double kScaledDecodeMargin = 3.0;
// The same for a picture decoded whole and then shrunk by a whole factor
// with a box filter, which keeps less detail than the JPEG decoder's own
// scaling: measured by the same bench.
constexpr double kBoxShrinkMargin = 6.0;

struct LoadOptions {
    // The size the picture will be reduced to, from its natural size
    // (upright, in pixels); an empty size when it will not be reduced. When
    // given, a JPEG may be decoded at a reduced scale (n/8, libjpeg-turbo's
    // own) that keeps at least `margin` times that size on each side.
    std::function<QSize(QSize natural)> reducedSize;
    double margin = kScaledDecodeMargin;
    // How many threads a decoder may start of its own (libheif decodes the
    // tiles of a HEIC on several); 0 leaves it its own choice. Loads that
    // run side by side on every core take 1.
    int decoderThreads = 0;
};

// What the file system tells of a regular file without opening it: enough
// to see that a file loaded earlier is still the same one, unchanged.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct LoadedPicture {
    LoadStatus status = LoadStatus::Unreadable;
    QImage image;  // upright (orientation tag applied), sRGB, Format_RGB32
    // The photo's own size, upright: what the rules of the preview and the
    // target size see. The image is smaller when the decoder took a reduced
    // scale (LoadOptions), with the same proportions give or take a pixel.
    QSize naturalSize;
    FileStamp stamp;  // of the file as it was read
    // What the reduced photo keeps of the photo (when it was taken, the
    // camera, the file's times), for writeKeptExif() (pictures_metadata.h).
    KeptMetadata keptExif;
    bool ok() const { return status == LoadStatus::Loaded; }
};

// The stamp of the file at `path`, links followed, when it is a regular
// file; nothing for a pipe, a device, a folder, a socket or a missing file.
// Never opens the file, so that nothing can block.
std::optional<FileStamp> regularFileStamp(const QString& path);

// Loads a picture file. Only a regular file is opened (a pipe or a device
// put in its place is refused, never read, so that the load cannot block).
// A JPEG is decoded by libjpeg-turbo straight into the picture (a CMYK one
// turned into sRGB through its ICC profile with lcms2); BMP, GIF and the
// others go through Qt's decoders. `cancel`, when given, is looked at between bands of rows.
LoadedPicture loadPicture(const QString& path, const std::atomic<bool>* cancel = nullptr);
// The same, with the size the picture will be reduced to: a JPEG may then be
// decoded at a reduced scale.
LoadedPicture loadPicture(const QString& path, const LoadOptions& options,
                          const std::atomic<bool>* cancel = nullptr);

// The same, from the bytes of a file.
LoadedPicture decodePicture(const QByteArray& bytes, const std::atomic<bool>* cancel = nullptr);
LoadedPicture decodePicture(const QByteArray& bytes, const LoadOptions& options,
                            const std::atomic<bool>* cancel = nullptr);

// Writes the whole picture as an uncompressed 24-bit bitmap, bottom-up, in
// one buffered write. The file is made anew under a temporary name in the
// same folder and renamed over the target, so that whatever stood at that
// name (a file, or a link planted there) is replaced, never written through.
// Returns false, leaving any old file as it was, when it cannot be written.
bool saveBitmap24(const QImage& image, const QString& path);

// A picture far larger than the size it will be reduced to, shrunk by a
// whole factor with a box filter (each pixel the mean of a k x k block),
// keeping at least `margin` times that size on each side, as a JPEG's
// reduced-scale decode does; the picture itself when it is not twice that
// large, or not of 4-byte pixels. What is held and converted afterwards is
// then small, whatever the kind of photo.
QImage shrunkForReduction(const QImage& image, QSize reduced, double margin = kBoxShrinkMargin);
// The picture shrunk k times on each side (2 <= k <= 255) by the
// converter's box filter, in 4-byte pixels, with its colour space; a null
// picture where it cannot be.
QImage boxShrunk(const QImage& image, int k);

// A smooth copy of the picture at exactly the given size, for the preview.
QImage scaledPreview(const QImage& image, int width, int height);

}  // namespace tasmira::platform
