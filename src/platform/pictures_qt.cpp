// The guards in front of Qt's decoders (WebP, GIF, BMP): the pixel
// limit before anything is allocated, files cut short, and pixels a decoder
// never wrote. Each kind goes to Qt's decoder of that kind only.
#include "platform/pictures_decoders.h"
#include "platform/pictures_metadata.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include "bmp_reader.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace tasmira::platform::detail {

namespace {

void allowBigPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Room for the largest picture we accept, 4 bytes a pixel, and the
        // copy that turning it upright may need.
        const qint64 bytes = kMaxPicturePixels * 4;
        QImageReader::setAllocationLimit(static_cast<int>(bytes / (1024 * 1024)) + 64);
    });
}

bool hasUnwrittenPixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) == 0) return true;
    }
    return false;
}

// The words of an RGB32 picture with their top byte at 255, as the format
// wants it: Qt's GIF decoder may leave another there, where a damaged file
// points past its colour table, and copying the picture keeps it.
void opaqueWords(QImage& image) {
    if (image.format() != QImage::Format_RGB32) return;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] |= 0xFF000000u;
    }
}

}  // namespace

// Where the first picture of a GIF lies on the GIF's screen. Qt's decoder
// gives a picture of the screen's size; the part the frame does not cover
// is the page behind it (white), and the decoder's pixels there are never
// read, whatever it left in them. `found` is false when no frame was found:
// a GIF cut before its first frame is left to the decoder to refuse.
struct GifFrame {
    bool found = false;
    QSize screen;
    QRect rect;
    bool seeThrough = false;    // the frame has a see-through colour
    bool dataCutShort = false;  // the file ends inside the frame's data
    bool insideScreen() const { return QRect(QPoint(0, 0), screen).contains(rect); }
    bool coversScreen() const { return rect == QRect(QPoint(0, 0), screen); }
};

static GifFrame gifFirstFrame(const unsigned char* d, size_t n) {
    auto u16 = [&](size_t at) { return int(d[at]) | (int(d[at + 1]) << 8); };
    GifFrame f;
    if (n < 13) return f;
    f.screen = QSize(u16(6), u16(8));
    size_t pos = 13;
    if (d[10] & 0x80) pos += 3u * (2u << (d[10] & 7));
    while (pos < n) {
        if (d[pos] == 0x21) {  // extension: label, then sub-blocks
            // The frame's control block: its flags tell a see-through colour.
            if (n - pos > 3 && d[pos + 1] == 0xF9 && d[pos + 2] >= 4)
                f.seeThrough = (d[pos + 3] & 1) != 0;
            pos += 2;
            while (pos < n && d[pos] != 0) pos += size_t(d[pos]) + 1;
            ++pos;
        } else if (d[pos] == 0x2C) {  // the first image descriptor
            if (n - pos < 10) return f;
            f.found = true;
            f.rect = QRect(u16(pos + 1), u16(pos + 3), u16(pos + 5), u16(pos + 7));
            // Its own colour table, the code size, then sub-blocks up to an
            // empty one.
            const unsigned flags = d[pos + 9];
            pos += 10;
            if (flags & 0x80) pos += 3u * (2u << (flags & 7));
            ++pos;
            while (pos < n && d[pos] != 0) pos += size_t(d[pos]) + 1;
            f.dataCutShort = pos >= n;
            return f;
        } else {
            return f;  // the trailer, or bytes Qt will refuse
        }
    }
    return f;
}

namespace {

// A GIF's bytes as giflib reads them.
struct GifBytes {
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<GifBytes*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(length, 0)), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}

// Whether the first frame's image data gives each of its pixels, as giflib
// decodes it row by row: a frame whose compressed data ends early (its end
// code, its last block, or the file coming before the last pixel) is
// incomplete, however Qt's decoder would show the pixels it never reached.
// Only the first frame is looked at: it is the photo.
bool gifFirstFrameWhole(const unsigned char* data, size_t size) {
    GifBytes in{data, size};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, readGifBytes, &error);
    if (!gif) return false;
    const struct Closed {
        GifFileType* gif;
        ~Closed() { DGifCloseFile(gif, nullptr); }
    } closed{gif};
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
        if (record == TERMINATE_RECORD_TYPE) return false;  // no frame at all
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
        const int width = gif->Image.Width, height = gif->Image.Height;
        if (width <= 0 || height <= 0) return false;
        std::vector<GifPixelType> row(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y)
            if (DGifGetLine(gif, row.data(), width) == GIF_ERROR) return false;
        return true;
    }
}

// Whether a WebP file ends before the length its RIFF header gives.
bool riffCutShort(const unsigned char* d, size_t n) {
    const uint32_t length =
        uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
    return 8 + uint64_t(length) > n;
}

// `gif`, when given, is a GIF's first frame, which does not cover its
// screen: the rest of the screen is white.
LoadedPicture decodeWithReader(QIODevice* device, const char* format,
                               const std::atomic<bool>* cancel, const GifFrame* gif = nullptr) {
    allowBigPictures();
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() &&
        static_cast<int64_t>(claimed.width()) * claimed.height() > kMaxPicturePixels)
        return refused(LoadStatus::TooLarge);
    // Qt's decoders report no missing data, and some leave the pixels they
    // never reached as they found them. Where the decoder takes a picture to
    // fill (BMP does), it gets one of zero words: never an opaque pixel, and
    // never the heap's old bytes. Qt's GIF decoder makes its own, zeroed as
    // long as its first frame covers its screen (checked before).
    QImage image;
    const QImage::Format claimedFormat = reader.imageFormat();
    if (claimed.isValid() && claimedFormat != QImage::Format_Invalid) {
        image = QImage(claimed, claimedFormat);
        if (!image.isNull()) image.fill(0);
    }
    if (!reader.read(&image) || image.isNull()) return {};
    // A GIF's frames may reach beyond the size its header gives.
    if (int64_t(image.width()) * image.height() > kMaxPicturePixels)
        return refused(LoadStatus::TooLarge);
    if (cancelled(cancel)) return refused(LoadStatus::Cancelled);
    if (gif) {
        const QRect frame = gif->rect;
        if (image.size() != gif->screen) return {};
        const QSize canvas = image.size();
        const QColorSpace colours = image.colorSpace();
        image = image.copy(frame);
        // The decoder's zero words are pixels it never reached, unless
        // the frame has a see-through colour.
        if ((image.format() == QImage::Format_RGB32 || !gif->seeThrough) &&
            hasUnwrittenPixels(image))
            return refused(LoadStatus::Incomplete);
        QImage page(canvas, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        QImage opaque = opaqueRgb(std::move(image));
        opaqueWords(opaque);
        painter.drawImage(frame.topLeft(), opaque);
        painter.end();
        page.setColorSpace(colours);
        return loaded(toSrgb(std::move(page)));
    }
    if (image.format() == QImage::Format_RGB32 && hasUnwrittenPixels(image))
        return refused(LoadStatus::Incomplete);
    opaqueWords(image);
    return loaded(toSrgb(opaqueRgb(std::move(image))));
}

}  // namespace

// Where a WebP keeps its date, camera and orientation: its EXIF chunk (some
// writers start it with "Exif\0\0", as in a JPEG) and its XMP chunk.
MetadataBlocks webpMetadata(const unsigned char* d, size_t n) {
    MetadataBlocks b;
    uint64_t pos = 12;
    while (pos + 8 <= n) {
        const uint64_t length = uint32_t(d[pos + 4]) | uint32_t(d[pos + 5]) << 8 |
                                uint32_t(d[pos + 6]) << 16 | uint32_t(d[pos + 7]) << 24;
        if (length > n - pos - 8) break;
        const unsigned char* body = d + pos + 8;
        if (std::memcmp(d + pos, "EXIF", 4) == 0 && !b.exif) {
            const size_t skip = length > 6 && std::memcmp(body, "Exif\0\0", 6) == 0 ? 6 : 0;
            b.exif = body + skip;
            b.exifSize = size_t(length - skip);
        } else if (std::memcmp(d + pos, "XMP ", 4) == 0 && b.xmp.isEmpty()) {
            b.xmp = QByteArray(reinterpret_cast<const char*>(body), qsizetype(length));
        }
        pos += 8 + length + (length & 1);
    }
    return b;
}

LoadedPicture turnedUpright(LoadedPicture p, int orientation) {
    if (!p.ok() || orientation < 2 || orientation > 8) return p;
    QImage& r = p.image;
    if (orientation == 2 || orientation == 7) r = r.mirrored(true, false);
    if (orientation == 4 || orientation == 5) r = r.mirrored(false, true);
    if (orientation == 3) r = r.mirrored(true, true);
    if (orientation >= 5) {
        r = r.transformed(QTransform().rotate(orientation == 8 ? 270 : 90));
        // The photo's own size is upright too: a quarter turn swaps its sides.
        p.naturalSize.transpose();
    }
    return p;
}

LoadedPicture decodeWithQt(const QByteArray& bytes, const std::atomic<bool>* cancel) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    const char* format = nullptr;
    GifFrame gif;  // a GIF's first frame
    ExifReading metadata;
    bool orientationApplies = false;  // Qt's WebP reader does not read it
    switch (kindOf(data, size)) {
    case Kind::Webp:
        if (riffCutShort(data, size)) return refused(LoadStatus::Incomplete);
        format = "webp";
        metadata = readMetadata(webpMetadata(data, size));
        orientationApplies = true;
        break;
    case Kind::Gif: {
        gif = gifFirstFrame(data, size);
        // A frame reaching beyond the screen, or of no size, is damaged.
        if (gif.found && (gif.rect.isEmpty() || !gif.insideScreen())) return {};
        // Qt's decoder shows the pixels it never reached in the screen's
        // background colour when the frame does not cover the screen.
        if (gif.found && gif.dataCutShort) return refused(LoadStatus::Incomplete);
        // A frame whose image data ends before its last pixel is cut too.
        if (gif.found && !gifFirstFrameWhole(data, size)) return refused(LoadStatus::Incomplete);
        format = "gif";
        break;
    }
    case Kind::Bmp:
        if (conv::promisedLength(data, size) > size) return refused(LoadStatus::Incomplete);
        format = "bmp";
        break;
    default: return {};
    }
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    LoadedPicture p = decodeWithReader(&buffer, format, cancel,
                                       gif.found && !gif.coversScreen() ? &gif : nullptr);
    if (!p.ok()) return p;
    if (orientationApplies) p = turnedUpright(std::move(p), metadata.orientation);
    p.keptExif.exif = metadata.kept;
    return p;
}

LoadedPicture decodeBitmapFile(QIODevice* file, const unsigned char* head, size_t headSize,
                               int64_t fileSize, const std::atomic<bool>* cancel) {
    if (conv::promisedLength(head, headSize) > uint64_t(fileSize))
        return refused(LoadStatus::Incomplete);
    return decodeWithReader(file, "bmp", cancel);
}

}  // namespace tasmira::platform::detail
