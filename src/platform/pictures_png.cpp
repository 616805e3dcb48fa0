// PNG photos, decoded by libpng straight into the picture: every colour
// type and bit depth (16-bit ones, a transparent colour, palettes, grey of
// 1 to 16 bits, interlaced files) as 8-bit ARGB, laid on white; the colour
// space the file gives (its ICC profile, its sRGB chunk, or its gamma and
// primaries) turned into sRGB; the pixel limit read from the header before
// the picture is allocated; files cut short; where a PNG keeps its Exif and
// XMP.
#include "platform/pictures_decoders.h"
#include "platform/pictures_metadata.h"

#include <QColorSpace>
#include <QPointF>
#include <QSysInfo>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace tasmira::platform::detail {

namespace {

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether a PNG's chunks run out before its end chunk.
bool pngCutShort(const unsigned char* d, size_t n) {
    uint64_t pos = 8;
    while (pos + 8 <= n) {
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0) return false;
        pos += 12 + uint64_t(be32(d + pos));
    }
    return true;
}

// Where a PNG keeps its date and camera: an eXIf chunk, and XMP in an iTXt
// chunk (its text compressed or not). The Exif block is seen in place.
MetadataBlocks pngMetadata(const unsigned char* d, size_t n) {
    MetadataBlocks b;
    static const char kXmpKeyword[] = "XML:com.adobe.xmp";  // with its NUL
    uint64_t pos = 8;
    while (pos + 12 <= n) {
        const uint64_t length = be32(d + pos);
        if (length > n - pos - 12) break;
        const unsigned char* body = d + pos + 8;
        if (std::memcmp(d + pos + 4, "eXIf", 4) == 0 && !b.exif) {
            b.exif = body;
            b.exifSize = size_t(length);
        } else if (std::memcmp(d + pos + 4, "iTXt", 4) == 0 && b.xmp.isEmpty() &&
                   length > sizeof kXmpKeyword + 2 &&
                   std::memcmp(body, kXmpKeyword, sizeof kXmpKeyword) == 0) {
            // keyword, compressed?, method, language\0, translated keyword\0, text
            const bool compressed = body[sizeof kXmpKeyword] != 0;
            size_t at = sizeof kXmpKeyword + 2;
            for (int nul = 0; nul < 2 && at < length; ++at)
                if (body[at] == 0) ++nul;
            const QByteArray text(reinterpret_cast<const char*>(body + at),
                                  qsizetype(length - std::min<uint64_t>(at, length)));
            if (!compressed) {
                b.xmp = text;
            } else if (text.size() < (1 << 24)) {
                // qUncompress takes the length expected first; a guess will do.
                const uint32_t guess = uint32_t(text.size()) * 8 + 64;
                QByteArray framed(4, '\0');
                for (int i = 0; i < 4; ++i) framed[i] = char(guess >> (24 - 8 * i));
                b.xmp = qUncompress(framed + text);
            }
        }
        pos += 12 + length;
    }
    return b;
}

// The ICC profile of a PNG that has an sRGB chunk too. libpng drops a
// profile that comes after an sRGB chunk; the profile outranks the sRGB
// chunk whichever comes first, as the common readers take it. Empty when
// the file does not have both, or its profile cannot be read.
QByteArray profileBesideSrgb(const unsigned char* d, size_t n) {
    bool srgb = false;
    QByteArray profile;
    uint64_t pos = 8;
    while (pos + 12 <= n) {
        const uint64_t length = be32(d + pos);
        if (length > n - pos - 12) break;
        const unsigned char* type = d + pos + 4;
        const unsigned char* body = d + pos + 8;
        if (std::memcmp(type, "IDAT", 4) == 0) break;  // colour chunks come before
        if (std::memcmp(type, "sRGB", 4) == 0) srgb = true;
        if (std::memcmp(type, "iCCP", 4) == 0 && profile.isEmpty()) {
            // name\0, compression method (0: zlib), the compressed profile
            const auto* nul =
                static_cast<const unsigned char*>(std::memchr(body, 0, size_t(length)));
            if (!nul || nul - body > 79 || uint64_t(nul - body) + 2 > length || nul[1] != 0)
                return {};
            const size_t at = size_t(nul - body) + 2;
            if (length - at > (1 << 24)) return {};
            const QByteArray stream(reinterpret_cast<const char*>(body + at),
                                    qsizetype(length - at));
            // qUncompress takes the length expected first; a guess will do.
            const uint32_t guess = uint32_t(stream.size()) * 4 + 1024;
            QByteArray framed(4, '\0');
            for (int i = 0; i < 4; ++i) framed[i] = char(guess >> (24 - 8 * i));
            profile = qUncompress(framed + stream);
            if (profile.isEmpty()) return {};
        }
        pos += 12 + length;
    }
    return srgb ? profile : QByteArray();
}

// What a read shares with libpng. libpng leaves a function by longjmp when
// it meets an error, past any destructor: the functions that call into it
// under setjmp hold plain values only, here and in their own frames.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ranOut = false;      // the file ended where libpng wanted more
    bool readingEnd = false;  // the rows are read; the chunks after them are
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool seeThrough = false;  // an alpha channel, or a transparent colour
    int passes = 1;           // 7 for an interlaced file
    size_t rowBytes = 0;      // a row as the transforms give it
};

}  // namespace

// libpng's callbacks, called from C.
extern "C" {

static void pngReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    const size_t left = r->size - r->pos;
    if (length > left) {
        // Some writers leave out the end chunk's check sum, the file's last
        // four bytes; such a file is whole.
        static const png_byte kEndCrc[4] = {0xAE, 0x42, 0x60, 0x82};
        if (r->readingEnd && length == 4) {
            std::memcpy(out, kEndCrc, 4);
            r->pos = r->size;
            return;
        }
        r->ranOut = true;
        png_error(png, "the file ends early");
    }
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

static void pngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

static void pngWarned(png_structp, png_const_charp) {}

}  // extern "C"

namespace {

// Reads the header and sets libpng's transforms so that each row comes out
// as the 4-byte pixels of QImage::Format_ARGB32 (alpha at 255 when the file
// has none), in 8 bits. A transparent colour becomes alpha before the
// 16-bit samples are scaled down, so that only the pixels of exactly that
// colour are see-through. False when libpng refuses the file.
bool readHeader(PngRead& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    int depth = 0, type = 0;
    png_get_IHDR(r.png, r.info, &r.width, &r.height, &depth, &type, nullptr, nullptr, nullptr);
    // Refused by the caller before anything is allocated.
    if (int64_t(r.width) * r.height > kMaxPicturePixels) return true;
    const bool transparentColour = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    r.seeThrough = (type & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (transparentColour) png_set_tRNS_to_alpha(r.png);
    if (depth == 16) png_set_scale_16(r.png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(r.png);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (!r.seeThrough)
        png_set_filler(r.png, 0xFF, littleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    // ARGB32 is one 32-bit word a pixel: B, G, R, A in memory on a
    // little-endian machine, A, R, G, B on a big-endian one.
    if (littleEndian)
        png_set_bgr(r.png);
    else
        png_set_swap_alpha(r.png);
    r.passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    r.rowBytes = png_get_rowbytes(r.png, r.info);
    return true;
}

enum class RowsRead { Read, Refused, Cancelled };

// Reads the rows into the picture's own (an interlaced file's passes each
// add their pixels to the rows in place), then the chunks up to the end.
RowsRead readRows(PngRead& r, unsigned char* bits, qsizetype stride,
                  const std::atomic<bool>* cancel) {
    if (setjmp(png_jmpbuf(r.png))) return RowsRead::Refused;
    for (int pass = 0; pass < r.passes; ++pass)
        for (png_uint_32 y = 0; y < r.height; ++y) {
            if (y % 64 == 0 && cancelled(cancel)) return RowsRead::Cancelled;
            png_read_row(r.png, bits + qsizetype(y) * stride, nullptr);
        }
    r.readingEnd = true;
    png_read_end(r.png, nullptr);
    return RowsRead::Read;
}

// Reads the rows of a file that is not interlaced a band at a time, each
// band made opaque and turned into sRGB as a whole picture is, then shrunk
// k times into `small`; the band's rows a multiple of k, so that each band
// gives whole rows of the shrunk copy.
RowsRead readShrunkRows(PngRead& r, QImage::Format format, const QColorSpace& cs, int k,
                        QImage& small, const std::atomic<bool>* cancel) {
    const int width = int(r.width), height = int(r.height);
    const int w = (width + k - 1) / k, h = (height + k - 1) / k;
    // About 16 MB of rows a band.
    const int bandRows = k * std::max(1, int((int64_t(16) << 20) / (int64_t(width) * 4 * k)));
    std::vector<uchar> shrunk(size_t(w) * size_t(h) * 3);
    std::vector<uchar> rows(size_t(width) * 4 * size_t(std::min(bandRows, height)));
    QColorSpace shrunkSpace;
    if (setjmp(png_jmpbuf(r.png))) return RowsRead::Refused;
    for (int y0 = 0; y0 < height; y0 += bandRows) {
        if (cancelled(cancel)) return RowsRead::Cancelled;
        const int n = std::min(bandRows, height - y0);
        for (int y = 0; y < n; ++y)
            png_read_row(r.png, rows.data() + size_t(y) * width * 4, nullptr);
        QImage band(rows.data(), width, n, qsizetype(width) * 4, format);
        if (cs.isValid()) band.setColorSpace(cs);
        band = toSrgb(opaqueRgb(std::move(band)));
        if (band.isNull() || band.format() != QImage::Format_RGB32) return RowsRead::Refused;
        shrunkSpace = band.colorSpace();
        boxShrinkRows(band, k, shrunk.data() + size_t(y0 / k) * w * 3);
    }
    r.readingEnd = true;
    png_read_end(r.png, nullptr);
    small = QImage(shrunk.data(), w, h, w * 3, QImage::Format_BGR888)
                .convertToFormat(QImage::Format_RGB32);
    small.setColorSpace(shrunkSpace);
    return RowsRead::Read;
}

// The colour space the file gives, as the first of these says: its ICC
// profile (before or after an sRGB chunk), its sRGB chunk, its gamma (with
// its primaries, else sRGB's). Invalid when it gives none.
QColorSpace colourSpaceOf(const PngRead& r) {
    const QByteArray beside = profileBesideSrgb(r.data, r.size);
    if (!beside.isEmpty()) {
        const QColorSpace cs = QColorSpace::fromIccProfile(beside);
        if (cs.isValid()) return cs;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileSize) && profile &&
        profileSize > 0) {
        const QColorSpace cs = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profileSize)));
        if (cs.isValid()) return cs;
    }
    int intent = -1;
    if (png_get_sRGB(r.png, r.info, &intent) && intent >= 0 && intent <= 3)
        return QColorSpace(QColorSpace::SRgb);
    double fileGamma = 0;
    if (png_get_gAMA(r.png, r.info, &fileGamma) && fileGamma > 0) {
        // The chunk holds the exponent that encoded the samples; decoding
        // raises them to its inverse.
        const float gamma = float(1.0 / fileGamma);
        double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
        if (png_get_cHRM(r.png, r.info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by)) {
            const QColorSpace cs(QPointF(wx, wy), QPointF(rx, ry), QPointF(gx, gy), QPointF(bx, by),
                                 QColorSpace::TransferFunction::Gamma, gamma);
            if (cs.isValid()) return cs;
        }
        return QColorSpace(QColorSpace::Primaries::SRgb, gamma);
    }
    return {};
}

struct ReadFree {
    void operator()(PngRead* r) const { png_destroy_read_struct(&r->png, &r->info, nullptr); }
};

}  // namespace

LoadedPicture decodePng(const unsigned char* data, size_t size, const std::atomic<bool>* cancel,
                        const LoadOptions& options) {
    if (pngCutShort(data, size)) return refused(LoadStatus::Incomplete);
    const ExifReading metadata = readMetadata(pngMetadata(data, size));

    PngRead r;
    r.data = data;
    r.size = size;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngFailed, pngWarned);
    if (!r.png) return {};
    const std::unique_ptr<PngRead, ReadFree> owner(&r);
    r.info = png_create_info_struct(r.png);
    if (!r.info) return {};
    png_set_read_fn(r.png, &r, pngReadBytes);
    // Files whose compressed stream claims a window smaller than it uses
    // are read, as other readers do.
    png_set_option(r.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);

    if (!readHeader(r)) return refused(r.ranOut ? LoadStatus::Incomplete : LoadStatus::Unreadable);
    if (int64_t(r.width) * r.height > kMaxPicturePixels) return refused(LoadStatus::TooLarge);
    if (cancelled(cancel)) return refused(LoadStatus::Cancelled);

    const QImage::Format format = r.seeThrough ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (r.rowBytes != size_t(r.width) * 4) return {};
    const QSize whole(int(r.width), int(r.height));
    const int k = options.reducedSize && r.passes == 1 && metadata.orientation <= 1 &&
                          QSysInfo::ByteOrder == QSysInfo::LittleEndian
                      ? shrinkFactorFor(whole, options.reducedSize(whole))
                      : 1;
    if (k >= 2) {
        // The colour space is known before the rows: its chunks come first.
        QImage small;
        switch (readShrunkRows(r, format, colourSpaceOf(r), k, small, cancel)) {
        case RowsRead::Read: break;
        case RowsRead::Cancelled: return refused(LoadStatus::Cancelled);
        case RowsRead::Refused:
            return refused(r.ranOut ? LoadStatus::Incomplete : LoadStatus::Unreadable);
        }
        if (small.isNull()) return {};
        LoadedPicture p = loaded(std::move(small), metadata.kept);
        p.naturalSize = whole;
        return p;
    }
    QImage image(whole, format);
    if (image.isNull()) return {};
    switch (readRows(r, image.bits(), image.bytesPerLine(), cancel)) {
    case RowsRead::Read: break;
    case RowsRead::Cancelled: return refused(LoadStatus::Cancelled);
    case RowsRead::Refused:
        return refused(r.ranOut ? LoadStatus::Incomplete : LoadStatus::Unreadable);
    }
    if (cancelled(cancel)) return refused(LoadStatus::Cancelled);
    const QColorSpace cs = colourSpaceOf(r);
    if (cs.isValid()) image.setColorSpace(cs);
    // An eXIf chunk's orientation tag turns the picture, as browsers and
    // the common readers turn it.
    return turnedUpright(loaded(toSrgb(opaqueRgb(std::move(image))), metadata.kept),
                         metadata.orientation);
}

}  // namespace tasmira::platform::detail
