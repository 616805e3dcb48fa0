/*
 * Builds test pictures, encodes them as BMP files in many header, depth and compression variants,
 * and reads and writes JPEGs through libjpeg. It also holds file, folder and guarded-memory
 * helpers. Pictures are top row first, in BGR byte order. writeBmp and asStoredBy share
 * effectiveMasks and store, so the 16- and 32-bit pixels written and the picture a test expects
 * back are rounded the same way. GuardedBytes and TempFolderTest own an mmap region and a
 * temporary folder, and release them in their destructor and TearDown.
 */
#include "support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include <jpeglib.h>

namespace test {

Picture flatPicture(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    // The size is computed in size_t, so w * h * 3 cannot overflow int for large sizes.
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
        p.bgr[i] = b;
        p.bgr[i + 1] = g;
        p.bgr[i + 2] = r;
    }
    return p;
}

Picture noisePicture(int w, int h, unsigned seed)
{
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    // The three shift-xor steps keep a zero state at zero; the +1 moves seed 0 to state 1.
    std::uint32_t s = seed * 2654435761u + 1;
    for (auto& v : p.bgr) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Each byte of bgr takes the top 8 bits of a fresh state, so the channels of one pixel
        // differ.
        v = static_cast<std::uint8_t>(s >> 24);
    }
    return p;
}

void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    // Little-endian order: x = 0x1234 puts 0x34 at `at` and 0x12 at `at + 1`; bits above 16 are
    // dropped.
    v[at] = x & 255;
    v[at + 1] = (x >> 8) & 255;
}

void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    // The low half goes first: 0x00010203 becomes the bytes 03 02 01 00.
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}

namespace {

bool hasMasks(const BmpFormat& f)
{
    // Only compressions 3 and 6 take their masks from the format; the others use the fixed
    // defaults below.
    return f.compression == 3 || f.compression == 6;
}

// The red, green, blue masks a 16- or 32-bit file of this format uses.
void effectiveMasks(const BmpFormat& f, std::uint32_t m[3])
{
    if (hasMasks(f)) {
        std::copy(f.masks, f.masks + 3, m);
    } else if (f.bpp == 16) {
        // The 16-bit default is 5 bits per channel, red highest.
        m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
    } else {
        // The 32-bit default is 8 bits per channel, red in bits 16..23.
        m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF;
    }
}

// A channel value 0..255 stored in the bits of `mask`.
std::uint32_t store(std::uint8_t c, std::uint32_t mask)
{
    // A zero mask stores nothing and reads back as 0.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const double max = double(mask >> shift);
    // Scales c to the mask's width and rounds. For c = 200 and mask 0x7C00: shift 10, max 31, 200
    // * 31 / 255 = 24.3, rounded to 24, giving 0x6000.
    return std::uint32_t(std::lround(c * max / 255.0)) << shift;
}

std::uint8_t load(std::uint32_t v, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const double max = double(mask >> shift);
    // The inverse of store: 24 under mask 0x7C00 gives 24 * 255 / 31 = 197.4, so 197. The pair
    // therefore turns 200 into 197.
    return std::uint8_t(std::lround(((v & mask) >> shift) * 255.0 / max));
}

void emitRun(std::vector<std::uint8_t>& out, int count, int index, bool four)
{
    out.push_back(std::uint8_t(count));
    // RLE4 repeats the index in both nibbles, so index 5 becomes 0x55 and every pixel of the run
    // gets 5.
    out.push_back(std::uint8_t(four ? (index << 4 | index) : index));
}

// RLE8/RLE4 as encoders write it: runs where pixels repeat, absolute stretches
// elsewhere, an end-of-line code after each row and an end-of-bitmap code.
std::vector<std::uint8_t> rleEncode(const std::vector<int>& idx, int w, int h, bool four)
{
    std::vector<std::uint8_t> out;
    // Rows go out bottom row first, the order of a bottom-up bitmap.
    for (int y = h - 1; y >= 0; --y) {
        const int* row = &idx[std::size_t(y) * w];
        auto runAt = [&](int x) {
            int n = 1;
            // Runs stop at 255 pixels because the count is a single byte.
            while (x + n < w && n < 255 && row[x + n] == row[x])
                ++n;
            return n;
        };
        int x = 0;
        while (x < w) {
            int run = runAt(x);
            // A 0 escape followed by a count of 0, 1 or 2 means end of line, end of bitmap or
            // delta. Absolute mode therefore needs at least 3 pixels, so short runs and the last
            // one or two pixels of a row go out as encoded runs.
            if (run >= 3 || w - x < 3) {
                emitRun(out, run, row[x], four);
                x += run;
                continue;
            }
            int n = 0;
            // The stretch grows until a run of 3 or more starts. Its first pixel is taken without
            // a check, since the test above already found no such run there.
            while (x + n < w && n < 255 && (n == 0 || runAt(x + n) < 3))
                ++n;
            if (n < 3) {
                for (int i = 0; i < n; ++i)
                    emitRun(out, 1, row[x + i], four);
            } else {
                out.push_back(0);
                out.push_back(std::uint8_t(n));
                // RLE4 packs two indices to a byte: n = 5 takes 3 bytes, the last low nibble being
                // 0.
                std::size_t bytes = four ? (n + 1) / 2 : n;
                for (std::size_t b = 0; b < bytes; ++b)
                    out.push_back(four ? std::uint8_t(row[x + 2 * b] << 4 |
                                                      (2 * int(b) + 1 < n ? row[x + 2 * b + 1] : 0))
                                       : std::uint8_t(row[x + b]));
                // Absolute data is padded to an even number of bytes.
                if (bytes & 1)
                    out.push_back(0);
            }
            x += n;
        }
        out.push_back(0);
        // Each row ends with 0,0, except the last one written (y == 0), which ends with 0,1, the
        // end-of-bitmap code.
        out.push_back(y == 0 ? 1 : 0);
    }
    return out;
}

} // namespace

Picture asStoredBy(const Picture& pic, const BmpFormat& fmt)
{
    if (fmt.bpp != 16 && fmt.bpp != 32)
        return pic;
    std::uint32_t m[3];
    effectiveMasks(fmt, m);
    Picture out = pic;
    // Each channel goes through the same store that writeBmp uses and back through load, so the
    // result matches what a reader should decode.
    for (std::size_t i = 0; i < out.bgr.size(); i += 3)
        for (int c = 0; c < 3; ++c) // c: blue, green, red; masks: red, green, blue
            out.bgr[i + c] = load(store(pic.bgr[i + c], m[2 - c]), m[2 - c]);
    return out;
}

std::vector<std::uint8_t> writeBmp(const Picture& pic, const BmpFormat& f)
{
    const int w = pic.width, h = pic.height;
    // Palette of the colours in order of first use, and each pixel's index.
    std::vector<std::uint32_t> palette;
    std::vector<int> idx(std::size_t(w) * h);
    if (f.bpp <= 8) {
        std::map<std::uint32_t, int> seen;
        for (int i = 0; i < w * h; ++i) {
            const std::uint8_t* p = &pic.bgr[std::size_t(i) * 3];
            // Keys hold blue in the low byte, the order in which palette entries are written
            // below.
            std::uint32_t c = p[0] | p[1] << 8 | p[2] << 16;
            // emplace leaves an existing key alone, so a colour keeps the index of its first use.
            auto [it, added] = seen.emplace(c, int(palette.size()));
            if (added)
                palette.push_back(c);
            idx[i] = it->second;
        }
        // Reported as a non-fatal failure; the file is still written.
        if (palette.size() > (1u << f.bpp))
            ADD_FAILURE() << "picture has " << palette.size() << " colours, too many for " << f.bpp
                          << " bits";
    }
    // A full palette has 2^bpp entries (16 for 4 bpp); the entries past the colours used are
    // written as zeros.
    const std::size_t paletteCount = f.bpp > 8        ? 0
                                     : f.shortPalette ? palette.size()
                                                      : (1u << f.bpp);
    // The 12-byte core header uses 3-byte palette entries; every other header uses 4-byte entries.
    const std::size_t entry = f.headerSize == 12 ? 3 : 4;
    // Only the 40-byte header keeps its masks in a separate block after it: 3 masks, or 4 when
    // compression 6 adds alpha. The longer headers hold the masks inside.
    const std::size_t maskBlock =
        (f.headerSize == 40 && hasMasks(f)) ? (f.compression == 6 ? 16 : 12) : 0;
    // For example, a 40-byte header with an 8-bit full palette gives 14 + 40 + 256 * 4 = 1078.
    const std::size_t offset =
        14 + f.headerSize + maskBlock + paletteCount * entry + f.gapBeforePixels;

    std::vector<std::uint8_t> pixels;
    if (f.compression == 1 || f.compression == 2) {
        pixels = rleEncode(idx, w, h, f.compression == 2);
    } else {
        // Rows are padded to a multiple of 4 bytes: w = 5 at 24 bpp is 120 bits, so (120 + 31) /
        // 32 * 4 = 16 bytes.
        const std::size_t stride = (std::size_t(w) * f.bpp + 31) / 32 * 4;
        // Zero fill keeps the row padding clear, and gives the packed indices, which are OR'ed in,
        // a clean start.
        pixels.assign(stride * h, 0);
        std::uint32_t m[3];
        effectiveMasks(f, m);
        for (int y = 0; y < h; ++y) {
            // Bottom-up files store the picture's last row first.
            std::uint8_t* row = &pixels[stride * (f.topDown ? y : h - 1 - y)];
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = pic.at(x, y);
                if (f.bpp <= 8) {
                    const int per = 8 / f.bpp;
                    // The leftmost pixel takes the high bits: at 4 bpp, x = 0 shifts by 4 and x =
                    // 1 by 0; at 1 bpp, x = 0 shifts by 7.
                    row[x / per] |=
                        std::uint8_t(idx[std::size_t(y) * w + x] << (8 - f.bpp * (x % per + 1)));
                } else if (f.bpp == 24) {
                    // BMP stores 24-bit pixels as blue, green, red, the same order as Picture.
                    std::copy(p, p + 3, row + 3 * x);
                } else {
                    // p holds blue, green, red, while m holds the red, green and blue masks.
                    std::uint32_t v = store(p[2], m[0]) | store(p[1], m[1]) | store(p[0], m[2]);
                    v |= f.masks[3]; // alpha, opaque
                    // The value goes out little-endian: 2 bytes at 16 bpp, 4 at 32 bpp.
                    for (int b = 0; b < f.bpp / 8; ++b)
                        row[x * f.bpp / 8 + b] = std::uint8_t(v >> (8 * b));
                }
            }
        }
    }

    // Zero fill leaves the reserved fields, the important-colours field and any gap before the
    // pixels at 0.
    std::vector<std::uint8_t> file(offset + pixels.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, std::uint32_t(file.size()));
    put32(file, 10, std::uint32_t(offset));
    put32(file, 14, f.headerSize);
    // The core header has only 16-bit width, height, planes and depth fields.
    if (f.headerSize == 12) {
        put16(file, 18, w);
        put16(file, 20, h);
        put16(file, 22, 1);
        put16(file, 24, f.bpp);
    } else {
        put32(file, 18, std::uint32_t(w));
        // A negative height marks top-down rows; the cast stores its two's complement.
        put32(file, 22, std::uint32_t(f.topDown ? -h : h));
        put16(file, 26, 1);
        put16(file, 28, f.bpp);
        put32(file, 30, f.compression);
        put32(file, 34, std::uint32_t(pixels.size()));
        put32(file, 38, 2835); // 72 dpi
        put32(file, 42, 2835);
        put32(file, 46, std::uint32_t(f.shortPalette ? paletteCount : 0));
        // Offset 54 (14 + 40) is both where the separate mask block starts and where the longer
        // headers keep their masks, so one set of writes serves both. Depths other than 16 and 32
        // get zero masks.
        if (hasMasks(f) || f.headerSize >= 52) { // after the info header, or inside the longer ones
            std::uint32_t m[3] = {0, 0, 0};
            if (f.bpp == 16 || f.bpp == 32)
                effectiveMasks(f, m);
            for (int i = 0; i < 3; ++i)
                put32(file, 54 + 4 * i, m[i]);
            // The alpha mask is a field of headers of 56 bytes or more, or the fourth entry of the
            // 16-byte block.
            if (f.headerSize >= 56 || f.compression == 6)
                put32(file, 66, f.masks[3]);
        }
        if (f.headerSize >= 108)
            put32(file, 70, 0x73524742); // colour space 'sRGB'
        // Offset 122 (14 + 108) is the first field beyond the 108-byte header.
        if (f.headerSize >= 124)
            put32(file, 122, 4); // rendering intent: pictures
    }
    std::size_t at = 14 + f.headerSize + maskBlock;
    for (std::size_t i = 0; i < paletteCount; ++i, at += entry) {
        // Entries past the colours used stay black. The fourth byte of a 4-byte entry stays 0 from
        // the fill.
        std::uint32_t c = i < palette.size() ? palette[i] : 0;
        file[at] = c & 255;
        file[at + 1] = (c >> 8) & 255;
        file[at + 2] = (c >> 16) & 255;
    }
    std::copy(pixels.begin(), pixels.end(), file.begin() + offset);
    return file;
}

int maxAbsDiff(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size())
        return 255;
    int worst = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bgr[i]) - int(b.bgr[i])));
    return worst;
}

::testing::AssertionResult allNear(const Picture& p, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                   int tolerance)
{
    // The values are in blue, green, red order, so want[c] lines up with the channel index c.
    const int want[3] = {b, g, r};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(p.at(x, y)[c] - want[c]) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel "
                           << "BGR"[c] << " is " << int(p.at(x, y)[c]) << ", expected " << want[c]
                           << " +/- " << tolerance;
    return ::testing::AssertionSuccess();
}

namespace {

struct JpegErrors {
    // pub must stay the first member: jpegFailed casts the library's pointer to it back to
    // JpegErrors.
    jpeg_error_mgr pub;
    std::jmp_buf back;
};

void jpegFailed(j_common_ptr cinfo)
{
    // libjpeg expects error_exit not to return; this jumps back to the setjmp in decodeJpeg.
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->back, 1);
}

} // namespace

std::vector<unsigned char> standardJpeg(const Picture& p, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // This uses the library's standard error manager, whose error exit ends the process instead of
    // returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // The library allocates the output buffer with malloc; it is copied out and freed at the end.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = 3;
    // JCS_EXT_BGR, a libjpeg-turbo extension, reads Picture's byte order directly.
    cinfo.in_color_space = JCS_EXT_BGR;
    // jpeg_set_defaults reads in_color_space, so the input fields must be set before it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is non-const, but compression only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(p.at(0, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(mem, mem + size);
    std::free(mem);
    return bytes;
}

::testing::AssertionResult decodeJpeg(const std::filesystem::path& file, Picture& out)
{
    // Cleared first, so every failure path returns an empty picture.
    out = Picture{};
    const std::vector<std::uint8_t> bytes = readFile(file);
    if (bytes.empty())
        return ::testing::AssertionFailure() << file << " is missing or empty";
    jpeg_decompress_struct cinfo;
    JpegErrors err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFailed;
    // setjmp returns nonzero when jpegFailed jumps back, and the decoder is then destroyed here.
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        out = Picture{};
        return ::testing::AssertionFailure() << file << " is not a valid JPEG";
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space must be set between reading the header and starting decompression.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    // Sized before decoding, so each scanline is written straight into its row.
    out.bgr.resize(std::size_t(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.at(0, int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return ::testing::AssertionSuccess();
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as no bytes, which callers treat as missing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A fatal assertion returns only from this function; the calling test keeps running.
    ASSERT_TRUE(out.good()) << "cannot write " << p;
}

std::vector<std::string> folderEntries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted for stable comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

GuardedBytes::GuardedBytes(const std::vector<std::uint8_t>& bytes)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // The data size is rounded up to whole pages, plus one guard page. With 4096-byte pages and 10
    // bytes, that is 8192 in all, and data_ starts at base_ + 4086.
    total_ = (bytes.size() + page - 1) / page * page + page;
    void* m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    base_ = static_cast<std::uint8_t*>(m);
    // The last page becomes unreadable, so a read one byte past the data faults. A failure here is
    // only reported.
    if (mprotect(base_ + total_ - page, page, PROT_NONE) != 0)
        ADD_FAILURE() << "cannot protect the guard page";
    data_ = base_ + total_ - page - bytes.size();
    // An empty vector may have a null data(), so the copy is skipped.
    if (!bytes.empty())
        std::memcpy(data_, bytes.data(), bytes.size());
    size_ = bytes.size();
}

GuardedBytes::~GuardedBytes()
{
    munmap(base_, total_);
}

void TempFolderTest::SetUp()
{
    std::string tmpl = ::testing::TempDir() + "bmp2jpg-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, hence the writable buffer. A fatal failure in SetUp
    // skips the test body.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
}

void TempFolderTest::TearDown()
{
    // The error_code overload reports removal failures instead of throwing from TearDown.
    std::error_code ec;
    // dir stays empty when SetUp failed to create the folder.
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

} // namespace test
