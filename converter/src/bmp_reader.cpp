#include "bmp_reader.hpp"

#include "bmp2jpg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace conv {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

struct Colour {
    std::uint8_t b, g, r;
};
using Palette = std::array<Colour, 256>;

// One colour channel of a bit-field pixel: where it sits and a table from its
// value to 0..255.
struct Channel {
    int shift = 0;
    std::uint32_t max = 0;  // (1 << bits) - 1, 0 for an empty mask
    std::uint8_t lut[1024]; // for channels of up to 10 bits; wider ones are scaled on the fly

    std::uint8_t operator()(std::uint32_t pixel, std::uint32_t mask) const
    {
        if (max == 0)
            return 0;
        std::uint32_t v = (pixel & mask) >> shift;
        if (max < sizeof(lut))
            return lut[v];
        return static_cast<std::uint8_t>((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

// Sets up a channel from its mask. Returns false for a mask whose bits are
// not contiguous.
bool setUpChannel(std::uint32_t mask, Channel& c)
{
    if (mask == 0) {
        c.max = 0;
        return true;
    }
    c.shift = std::countr_zero(mask);
    std::uint32_t m = mask >> c.shift;
    if ((m & (m + 1)) != 0)
        return false;
    c.max = m;
    if (m < sizeof(c.lut))
        for (std::uint32_t v = 0; v <= m; ++v)
            c.lut[v] = static_cast<std::uint8_t>((v * 255 + m / 2) / m);
    return true;
}

struct Header {
    std::uint32_t headerSize = 0;
    std::uint32_t pixelOffset = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // positive; topDown tells the row order
    bool topDown = false;
    unsigned bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    std::uint32_t masks[3] = {0, 0, 0}; // red, green, blue
};

// Reads and checks the two headers, of which d[0..size) holds at least the
// first bytes: everything but where the pixel data starts.
int readHeaderFields(const std::uint8_t* d, std::size_t size, Header& h)
{
    if (size < kFileHeaderSize + 4 || d[0] != 'B' || d[1] != 'M')
        return BMP2JPG_ERR_INPUT_DAMAGED;
    h.pixelOffset = le32(d + 10);
    h.headerSize = le32(d + 14);
    switch (h.headerSize) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
        break;
    case 16:
    case 64: // OS/2 2.x
        return BMP2JPG_ERR_INPUT_UNSUPPORTED;
    default:
        return h.headerSize < 12 ? BMP2JPG_ERR_INPUT_DAMAGED : BMP2JPG_ERR_INPUT_UNSUPPORTED;
    }
    if (size - kFileHeaderSize < h.headerSize)
        return BMP2JPG_ERR_INPUT_DAMAGED;
    const std::uint8_t* p = d + kFileHeaderSize;
    unsigned planes;
    if (h.headerSize == 12) {
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        planes = le16(p + 8);
        h.bpp = le16(p + 10);
    } else {
        h.width = static_cast<std::int32_t>(le32(p + 4));
        std::int64_t height = static_cast<std::int32_t>(le32(p + 8));
        planes = le16(p + 12);
        h.bpp = le16(p + 14);
        h.compression = le32(p + 16);
        h.coloursUsed = le32(p + 32);
        h.topDown = height < 0;
        h.height = height < 0 ? -height : height;
    }
    if (planes != 1 || h.width <= 0 || h.height <= 0)
        return BMP2JPG_ERR_INPUT_DAMAGED;

    switch (h.compression) {
    case kRgb:
        if (h.bpp == 2 || h.bpp == 0)
            return BMP2JPG_ERR_INPUT_UNSUPPORTED;
        if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
            return BMP2JPG_ERR_INPUT_DAMAGED;
        if (h.headerSize == 12 && (h.bpp == 16 || h.bpp == 32))
            return BMP2JPG_ERR_INPUT_DAMAGED;
        break;
    case kRle8:
    case kRle4:
        if (h.bpp != (h.compression == kRle8 ? 8u : 4u) || h.topDown)
            return BMP2JPG_ERR_INPUT_DAMAGED;
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (h.bpp == 24)
            return BMP2JPG_ERR_INPUT_UNSUPPORTED;
        if (h.bpp != 16 && h.bpp != 32)
            return BMP2JPG_ERR_INPUT_DAMAGED;
        break;
    default: // JPEG, PNG, CMYK and the like
        return BMP2JPG_ERR_INPUT_UNSUPPORTED;
    }

    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        // The masks follow an info header, or are part of the longer ones.
        std::size_t at = kFileHeaderSize + 40;
        if (size < at + 12)
            return BMP2JPG_ERR_INPUT_DAMAGED;
        for (int i = 0; i < 3; ++i)
            h.masks[i] = le32(d + at + 4 * i);
        if (h.bpp == 16 && ((h.masks[0] | h.masks[1] | h.masks[2]) >> 16) != 0)
            return BMP2JPG_ERR_INPUT_DAMAGED;
    } else if (h.bpp == 16) {
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
    } else if (h.bpp == 32) {
        h.masks[0] = 0xFF0000;
        h.masks[1] = 0xFF00;
        h.masks[2] = 0xFF;
    }

    return BMP2JPG_OK;
}

// Reads and checks the two headers of the file d[0..size). Everything it
// returns lies inside the file.
int readHeader(const std::uint8_t* d, std::size_t size, Header& h)
{
    if (int rc = readHeaderFields(d, size, h); rc != BMP2JPG_OK)
        return rc;
    if (h.pixelOffset < kFileHeaderSize + h.headerSize || h.pixelOffset >= size)
        return BMP2JPG_ERR_INPUT_DAMAGED;
    return BMP2JPG_OK;
}

// The bytes of the uncompressed rows: each padded to a multiple of 4 bytes,
// but the last one may lack its padding.
struct RowBytes {
    std::uint64_t row = 0;    // the pixels of one row
    std::uint64_t stride = 0; // with its padding
    std::uint64_t total(std::int64_t height) const
    {
        return stride * std::uint64_t(height - 1) + row;
    }
};

RowBytes rowBytes(const Header& h)
{
    const std::uint64_t bits = std::uint64_t(h.width) * h.bpp;
    return {(bits + 7) / 8, (bits + 31) / 32 * 4};
}

// Reads the palette of a 1-, 4- or 8-bit bitmap; entries the file does not
// give are black.
int readPalette(const std::uint8_t* d, std::size_t size, const Header& h, Palette& pal)
{
    pal.fill(Colour{0, 0, 0});
    const std::uint32_t full = 1u << h.bpp;
    std::uint32_t n = h.coloursUsed == 0 ? full : std::min(h.coloursUsed, full);
    const std::size_t entry = h.headerSize == 12 ? 3 : 4;
    std::size_t at = kFileHeaderSize + h.headerSize;
    if (at > size || (size - at) / entry < n || at + n * entry > h.pixelOffset)
        return BMP2JPG_ERR_INPUT_DAMAGED;
    for (std::uint32_t i = 0; i < n; ++i, at += entry)
        pal[i] = Colour{d[at], d[at + 1], d[at + 2]};
    return BMP2JPG_OK;
}

std::uint8_t* allocatePixels(Bitmap& out, std::int64_t w, std::int64_t h)
{
    std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
    out.pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!out.pixels)
        return nullptr;
    out.view.top = out.pixels.get();
    out.view.stride = static_cast<std::ptrdiff_t>(w) * 3;
    out.view.pixelBytes = 3;
    return out.pixels.get();
}

// Decodes one row of a 1-, 4- or 8-bit bitmap through its palette.
void paletteRow(const std::uint8_t* src, std::uint8_t* dst, int width, unsigned bpp,
                const Palette& pal)
{
    const unsigned perByte = 8 / bpp;
    const unsigned mask = (1u << bpp) - 1;
    for (int x = 0; x < width; ++x) {
        unsigned byte = src[x / perByte];
        unsigned shift = 8 - bpp * (x % perByte + 1);
        const Colour& c = pal[(byte >> shift) & mask];
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
    }
}

// Decodes RLE8 or RLE4 data into the already allocated picture, which has
// been filled with palette entry 0 (what skipped pixels show).
int decodeRle(const std::uint8_t* d, std::size_t size, const Header& h, const Palette& pal,
              Bitmap& out)
{
    const bool four = h.compression == kRle4;
    const std::int64_t w = h.width, ht = h.height;
    std::size_t p = h.pixelOffset;
    std::int64_t x = 0, y = 0; // y counts from the bottom row
    auto put = [&](unsigned index) {
        std::uint8_t* px = out.pixels.get() + ((ht - 1 - y) * w + x) * 3;
        const Colour& c = pal[index];
        px[0] = c.b;
        px[1] = c.g;
        px[2] = c.r;
        ++x;
    };
    while (y < ht) {
        if (size - p < 2)
            return BMP2JPG_ERR_INPUT_DAMAGED; // ends without an end-of-bitmap mark
        unsigned count = d[p], code = d[p + 1];
        p += 2;
        if (count > 0) { // a run of one index (RLE8) or of two alternating ones (RLE4)
            if (count > w - x)
                return BMP2JPG_ERR_INPUT_DAMAGED;
            for (unsigned i = 0; i < count; ++i)
                put(four ? ((i & 1) ? code & 15 : code >> 4) : code);
        } else if (code == 0) { // end of line
            x = 0;
            ++y;
        } else if (code == 1) { // end of bitmap
            break;
        } else if (code == 2) { // move right and up
            if (size - p < 2)
                return BMP2JPG_ERR_INPUT_DAMAGED;
            x += d[p];
            y += d[p + 1];
            p += 2;
            if (x > w || y > ht || (y == ht && x > 0))
                return BMP2JPG_ERR_INPUT_DAMAGED;
        } else { // `code` indexes given as they are, padded to an even byte count
            std::size_t bytes = four ? (code + 1) / 2 : code;
            bytes += bytes & 1;
            if (code > w - x || size - p < bytes)
                return BMP2JPG_ERR_INPUT_DAMAGED;
            for (unsigned i = 0; i < code; ++i)
                put(four ? ((i & 1) ? d[p + i / 2] & 15 : d[p + i / 2] >> 4) : d[p + i]);
            p += bytes;
        }
    }
    return BMP2JPG_OK;
}

} // namespace

std::uint64_t claimedPixels(const std::uint8_t* d, std::size_t size)
{
    Header h;
    if (readHeader(d, size, h) != BMP2JPG_OK)
        return 0;
    return std::uint64_t(h.width) * std::uint64_t(h.height);
}

std::uint64_t promisedLength(const std::uint8_t* head, std::size_t headSize)
{
    Header h;
    if (readHeaderFields(head, headSize, h) != BMP2JPG_OK || h.compression == kRle8 ||
        h.compression == kRle4)
        return 0;
    return std::uint64_t(h.pixelOffset) + rowBytes(h).total(h.height);
}

int readBmp(const std::uint8_t* d, std::size_t size, Bitmap& out)
{
    Header h;
    if (int rc = readHeader(d, size, h); rc != BMP2JPG_OK)
        return rc;

    const std::uint64_t pixels = std::uint64_t(h.width) * std::uint64_t(h.height);
    out.view = ImageView{};
    out.view.width = static_cast<int>(h.width);
    out.view.height = static_cast<int>(h.height);

    Palette pal;
    if (h.bpp <= 8)
        if (int rc = readPalette(d, size, h, pal); rc != BMP2JPG_OK)
            return rc;

    if (h.compression == kRle8 || h.compression == kRle4) {
        // Real encoders write at least one 2-byte code for every 255 pixels,
        // so a header claiming more pixels than that is damaged; checking it
        // here refuses a tiny file that claims a huge picture before any
        // allocation.
        if (pixels / 128 > size - h.pixelOffset)
            return BMP2JPG_ERR_INPUT_DAMAGED;
        if (pixels > kMaxInputPixels)
            return BMP2JPG_ERR_INPUT_TOO_LARGE;
        std::uint8_t* px = allocatePixels(out, h.width, h.height);
        if (!px)
            return BMP2JPG_ERR_NO_MEMORY;
        for (std::uint64_t i = 0; i < pixels; ++i) {
            px[3 * i] = pal[0].b;
            px[3 * i + 1] = pal[0].g;
            px[3 * i + 2] = pal[0].r;
        }
        int rc = decodeRle(d, size, h, pal, out);
        if (rc != BMP2JPG_OK) {
            out.pixels.reset();
            out.view = ImageView{};
        }
        return rc;
    }

    // Uncompressed rows, each padded to a multiple of 4 bytes. The last row
    // may lack its padding.
    const RowBytes rows = rowBytes(h);
    const std::uint64_t stride = rows.stride;
    const std::uint64_t avail = size - h.pixelOffset;
    if (rows.row > avail || std::uint64_t(h.height - 1) > (avail - rows.row) / stride)
        return BMP2JPG_ERR_INPUT_DAMAGED;
    if (pixels > kMaxInputPixels)
        return BMP2JPG_ERR_INPUT_TOO_LARGE;

    const std::uint8_t* first = d + h.pixelOffset; // first row in the file
    auto fileRow = [&](std::int64_t y) {           // y counts from the top of the picture
        std::int64_t r = h.topDown ? y : h.height - 1 - y;
        return first + r * static_cast<std::int64_t>(stride);
    };

    const bool usualMasks = h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF;
    if (h.bpp == 24 || (h.bpp == 32 && usualMasks)) {
        out.view.top = fileRow(0);
        out.view.stride =
            h.topDown ? static_cast<std::ptrdiff_t>(stride) : -static_cast<std::ptrdiff_t>(stride);
        out.view.pixelBytes = h.bpp / 8;
        return BMP2JPG_OK;
    }

    Channel channels[3];
    if (h.bpp > 8)
        for (int i = 0; i < 3; ++i)
            if (!setUpChannel(h.masks[i], channels[i]))
                return BMP2JPG_ERR_INPUT_UNSUPPORTED;

    std::uint8_t* px = allocatePixels(out, h.width, h.height);
    if (!px)
        return BMP2JPG_ERR_NO_MEMORY;
    const int w = out.view.width;
    for (std::int64_t y = 0; y < h.height; ++y) {
        const std::uint8_t* src = fileRow(y);
        std::uint8_t* dst = px + y * w * 3;
        if (h.bpp <= 8) {
            paletteRow(src, dst, w, h.bpp, pal);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = h.bpp == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
            dst[3 * x] = channels[2](v, h.masks[2]);
            dst[3 * x + 1] = channels[1](v, h.masks[1]);
            dst[3 * x + 2] = channels[0](v, h.masks[0]);
        }
    }
    return BMP2JPG_OK;
}

} // namespace conv
