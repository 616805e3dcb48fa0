// The bitmap reader: every variant, damaged files, reads that stay inside the file.
#include "bmp2jpg.h"
#include "bmp_reader.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// The reader allocates its pixels with new (std::nothrow) T[]: these
// replacements record the largest array request, so a test can tell that a
// file was refused before a large allocation. Every form of array new and
// delete is replaced together, all on malloc and free, so that each block is
// released by the allocator that made it (AddressSanitizer checks this).
static std::atomic<std::size_t> gLargestArrayAllocation{0};

// Raises gLargestArrayAllocation to at least size, then hands out the block. A zero-byte request
// still gets a one-byte block, so it gets a distinct pointer and is not mistaken for a failed
// allocation.
static void* recordedArrayAllocation(std::size_t size) noexcept
{
    std::size_t seen = gLargestArrayAllocation.load();
    // compare_exchange_weak reloads seen whenever it fails, so the loop ends once the stored
    // maximum is already at least size, or once this thread's size has been stored. Concurrent
    // requests can only ever raise the record.
    while (size > seen && !gLargestArrayAllocation.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size ? size : 1);
}

// The nothrow form passes a null from malloc straight back, as callers of new (std::nothrow)
// expect.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return recordedArrayAllocation(size);
}

// The plain form must never return null, so a failed malloc becomes std::bad_alloc.
void* operator new[](std::size_t size)
{
    if (void* p = recordedArrayAllocation(size))
        return p;
    throw std::bad_alloc();
}

// Every delete form frees with std::free, which matches the std::malloc in
// recordedArrayAllocation.
void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

using test::BmpFormat;
using test::Picture;

// The pixels a reader's view shows, as a plain picture.
Picture fromView(const conv::ImageView& v)
{
    // Only the first three bytes of each pixel are copied, whatever v.pixelBytes is. Rows are
    // found through v.row(y), so the view's row order and stride decide where each one lies.
    Picture p{v.width, v.height, std::vector<std::uint8_t>(std::size_t(v.width) * v.height * 3)};
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            std::memcpy(p.at(x, y), v.row(y) + x * v.pixelBytes, 3);
    return p;
}

using test::GuardedBytes;

// Hands the whole vector to the reader, which sees exactly bytes.size() bytes.
int read(const std::vector<std::uint8_t>& bytes, conv::Bitmap& out)
{
    return conv::readBmp(bytes.data(), bytes.size(), out);
}

// --- Every variant against its 24-bit twin --------------------------------

struct Variant {
    const char* name;
    BmpFormat format;
};

// GoogleTest calls this to print a parameter, so a failure names its variant instead of dumping
// raw bytes.
void PrintTo(const Variant& c, std::ostream* os)
{
    *os << c.name;
}

// Compression defaults to 0 and every mask to 0. For example, fmt(40, 16, 3, false, 0xF800,
// 0x07E0, 0x001F) asks for a 40-byte header, 16 bits a pixel, compression code 3 and a 5-6-5
// split.
BmpFormat fmt(int header, int bpp, std::uint32_t compression = 0, bool topDown = false,
              std::uint32_t r = 0, std::uint32_t g = 0, std::uint32_t b = 0, std::uint32_t a = 0)
{
    BmpFormat f;
    f.headerSize = header;
    f.bpp = bpp;
    f.compression = compression;
    f.topDown = topDown;
    // The comma operator chains four assignments, in the order red, green, blue, alpha.
    f.masks[0] = r, f.masks[1] = g, f.masks[2] = b, f.masks[3] = a;
    return f;
}

BmpFormat withShortPalette(BmpFormat f)
{
    f.shortPalette = true;
    return f;
}

// Puts 10 bytes between the headers and the pixels, so the reader must seek to the stated pixel
// offset rather than assume the pixels follow the headers.
BmpFormat withGap(BmpFormat f)
{
    f.gapBeforePixels = 10;
    return f;
}

// Each entry is decoded and compared against the same picture written with the default
// BmpFormat{}. The codes pair as the rle8 and rle4 helpers below use them: 1 goes with 8 bits and
// 2 with 4 bits.
const Variant kVariants[] = {
    {"info_24_bottom_up", fmt(40, 24)},
    {"info_24_top_down", fmt(40, 24, 0, true)},
    {"info_24_gap_before_pixels", withGap(fmt(40, 24))},
    {"core_24", fmt(12, 24)},
    {"core_8", fmt(12, 8)},
    {"core_4", fmt(12, 4)},
    {"core_1", fmt(12, 1)},
    {"info_8", fmt(40, 8)},
    {"info_8_top_down", fmt(40, 8, 0, true)},
    {"info_8_short_palette", withShortPalette(fmt(40, 8))},
    {"info_4", fmt(40, 4)},
    {"info_4_short_palette", withShortPalette(fmt(40, 4))},
    {"info_1", fmt(40, 1)},
    {"info_1_top_down", fmt(40, 1, 0, true)},
    {"info_rle8", fmt(40, 8, 1)},
    {"info_rle8_short_palette", withShortPalette(fmt(40, 8, 1))},
    {"info_rle4", fmt(40, 4, 2)},
    {"v5_rle8", fmt(124, 8, 1)},
    {"info_16_x555", fmt(40, 16)},
    {"info_16_x555_top_down", fmt(40, 16, 0, true)},
    {"info_16_bitfields_565", fmt(40, 16, 3, false, 0xF800, 0x07E0, 0x001F)},
    {"info_16_bitfields_555", fmt(40, 16, 3, false, 0x7C00, 0x03E0, 0x001F)},
    {"info_16_alphabitfields_1555", fmt(40, 16, 6, false, 0x7C00, 0x03E0, 0x001F, 0x8000)},
    {"v2_16_bitfields_565", fmt(52, 16, 3, false, 0xF800, 0x07E0, 0x001F)},
    {"v3_16_bitfields_4444", fmt(56, 16, 3, false, 0x0F00, 0x00F0, 0x000F, 0xF000)},
    {"v4_16_bitfields_565", fmt(108, 16, 3, true, 0xF800, 0x07E0, 0x001F)},
    {"info_32", fmt(40, 32)},
    {"info_32_top_down", fmt(40, 32, 0, true)},
    {"info_32_bitfields_xrgb", fmt(40, 32, 3, false, 0xFF0000, 0xFF00, 0xFF)},
    {"info_32_bitfields_xbgr", fmt(40, 32, 3, false, 0xFF, 0xFF00, 0xFF0000)},
    {"info_32_alphabitfields_argb", fmt(40, 32, 6, false, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {"v3_32_bitfields_argb", fmt(56, 32, 3, false, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {"v4_32_bitfields_rgba", fmt(108, 32, 3, false, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)},
    {"v5_32_bitfields_argb", fmt(124, 32, 3, false, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {"v5_32_bitfields_a2r10g10b10", fmt(124, 32, 3, true, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)},
    {"v5_32_plain", fmt(124, 32)},
    {"v5_24_top_down", fmt(124, 24, 0, true)},
};

// A picture this variant can hold exactly: at most 2^bpp colours, runs on
// the left (for RLE's repeat codes), varied pixels on the right (for its
// absolute stretches), an odd width (for row padding), each channel as the
// format stores it.
Picture variantPicture(const BmpFormat& f)
{
    // Paletted formats get 2^bpp indexes, for example 16 at 4 bits. Deeper formats are held to 256
    // distinct indexes.
    const int colours = f.bpp <= 8 ? 1 << f.bpp : 256;
    Picture p{37, 9, std::vector<std::uint8_t>(37 * 9 * 3)};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // On the left, x / 5 + y gives runs of five equal indexes: on row 0, x 0 to 4 give
            // index 0 and x 5 to 9 give index 1. On the right, the products vary from pixel to
            // pixel. The modulo keeps every index below colours.
            const int i = (x < 16 ? x / 5 + y : x * 7 + y * 13 + x * y) % colours;
            std::uint8_t* px = p.at(x, y);
            // The factors 97, 57 and 31 are odd, so each channel maps the indexes 0 to 255 to 256
            // different bytes. Distinct indexes therefore give distinct colours.
            px[0] = std::uint8_t(i * 97 + 13);
            px[1] = std::uint8_t(i * 57 + 101);
            px[2] = std::uint8_t(i * 31 + 7);
        }
    // The expected picture is taken after test::asStoredBy, so even formats with fewer bits a
    // channel can be held to exact equality.
    return test::asStoredBy(p, f);
}

class BmpVariantTest : public test::TempFolderTest,
                       public ::testing::WithParamInterface<Variant> {};

TEST_P(BmpVariantTest, DecodesToTheSamePixelsAsItsTwentyFourBitTwin)
{
    const BmpFormat& f = GetParam().format;
    const Picture pic = variantPicture(f);
    // The twin is written with the default BmpFormat{}, the same as the plain24 helper below uses.
    const auto variantFile = test::writeBmp(pic, f), twinFile = test::writeBmp(pic, BmpFormat{});
    // Declared after the files, the bitmaps are destroyed first, so views that point into the
    // files' bytes never outlive them.
    conv::Bitmap variant, twin; // their views may point into the files' bytes
    ASSERT_EQ(read(variantFile, variant), BMP2JPG_OK);
    ASSERT_EQ(read(twinFile, twin), BMP2JPG_OK);
    const Picture got = fromView(variant.view);
    EXPECT_EQ(got.width, pic.width);
    EXPECT_EQ(got.height, pic.height);
    // The variant must match both its twin and the source picture exactly, so a fault shared by
    // both decoders would still show.
    EXPECT_EQ(test::maxAbsDiff(got, fromView(twin.view)), 0);
    EXPECT_EQ(test::maxAbsDiff(got, pic), 0);
}

TEST_P(BmpVariantTest, ConvertsToTheSameJpegAsItsTwin)
{
    const BmpFormat& f = GetParam().format;
    const Picture pic = variantPicture(f);
    test::writeFile(dir / "variant.bmp", test::writeBmp(pic, f));
    test::writeFile(dir / "twin.bmp", test::writeBmp(pic, BmpFormat{}));
    // Both files are converted with the same arguments. The JPEG files are then compared byte for
    // byte, so any difference in decoded pixels would show up.
    ASSERT_EQ(
        BMP2JPGAvecRedim((dir / "variant.bmp").c_str(), (dir / "variant.jpg").c_str(), 90, 20, 7),
        BMP2JPG_OK);
    ASSERT_EQ(BMP2JPGAvecRedim((dir / "twin.bmp").c_str(), (dir / "twin.jpg").c_str(), 90, 20, 7),
              BMP2JPG_OK);
    const auto a = test::readFile(dir / "variant.jpg");
    // Guards against two empty outputs passing the equality check below.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == test::readFile(dir / "twin.jpg"));
}

// Cut the file at every length: the reader must refuse each cut that loses
// pixels, and must never read a byte past the end (the guard page would
// crash the test).
TEST_P(BmpVariantTest, RefusesEveryTruncationWithoutReadingPastTheEnd)
{
    const BmpFormat& f = GetParam().format;
    const std::vector<std::uint8_t> whole = test::writeBmp(variantPicture(f), f);
    // The pixel offset is read little-endian from bytes 10 and 11. For the plain 24-bit twin this
    // is 54: a 14-byte file header plus a 40-byte header.
    const std::size_t offset = whole[10] | whole[11] << 8;
    // Every proper prefix of the file is tried, from an empty one up to one byte short of the
    // whole.
    for (std::size_t len = 0; len < whole.size(); ++len) {
        GuardedBytes bytes({whole.begin(), whole.begin() + std::ptrdiff_t(len)});
        conv::Bitmap bmp;
        const int rc = conv::readBmp(bytes.data(), bytes.size(), bmp);
        // Only the last row's padding may be missing.
        const bool onlyPaddingCut =
            f.compression != 1 && f.compression != 2 && len + 3 >= whole.size() && len > offset;
        if (rc == BMP2JPG_OK) {
            EXPECT_TRUE(onlyPaddingCut)
                << "accepted a file cut to " << len << " of " << whole.size();
            // Reading every pixel makes an accepted file that points past its bytes hit the guard
            // page.
            fromView(bmp.view); // touches every pixel
        } else {
            // Every refusal of a cut file must be reported as damaged, not as unsupported or as
            // some other code.
            EXPECT_EQ(rc, BMP2JPG_ERR_INPUT_DAMAGED) << "cut to " << len;
        }
    }
}

// Each test is named after its variant, so the names must be valid GoogleTest identifiers.
INSTANTIATE_TEST_SUITE_P(AllVariants, BmpVariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Damaged and unsupported files ----------------------------------------

std::vector<std::uint8_t> plain24()
{
    // An 8 x 4 picture at 24 bits has 24-byte rows with no padding. The lambdas below patch its
    // header fields in place: the offset at 10, the header size at 14, the width at 18, the height
    // at 22, the planes at 26, the bits per pixel at 28 and the compression at 30.
    return test::writeBmp(test::noisePicture(8, 4, 1), BmpFormat{});
}

// An 8-bit RLE file of the given size whose pixel data is `stream`.
std::vector<std::uint8_t> rle8(int w, int h, std::vector<std::uint8_t> stream)
{
    // The short palette holds only the two colours the 2 x 1 picture uses. The tests below expect
    // index 0 to be (10, 20, 30) and index 1 to be (200, 20, 30).
    BmpFormat f = fmt(40, 8, 1);
    f.shortPalette = true;
    Picture two = test::flatPicture(2, 1, 10, 20, 30);
    two.at(1, 0)[0] = 200;
    std::vector<std::uint8_t> file = test::writeBmp(two, f);
    const std::size_t offset = file[10] | file[11] << 8;
    // Everything from the pixel offset on is replaced by the caller's codes. The width and height
    // are then overwritten, so the palette and headers stay those of the 2 x 1 file.
    file.resize(offset);
    file.insert(file.end(), stream.begin(), stream.end());
    test::put32(file, 18, std::uint32_t(w));
    test::put32(file, 22, std::uint32_t(h));
    return file;
}

std::vector<std::uint8_t> rle4(int w, int h, std::vector<std::uint8_t> stream)
{
    // Reuses the 8-bit file and sets bits per pixel to 4 and compression to 2. The two-entry
    // palette is kept.
    std::vector<std::uint8_t> file = rle8(w, h, std::move(stream));
    test::put16(file, 28, 4);
    test::put32(file, 30, 2);
    return file;
}

// Takes the file by value, so each table entry edits its own copy.
template <typename F>
std::vector<std::uint8_t> changed(std::vector<std::uint8_t> file, F change)
{
    change(file);
    return file;
}

struct BadFile {
    const char* name;
    // Builds the bytes afresh on every call, so the two tests on an entry never share state.
    std::vector<std::uint8_t> (*make)();
    int expected;
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name << ", refused with code " << c.expected;
}

constexpr int kDamaged = BMP2JPG_ERR_INPUT_DAMAGED;
constexpr int kUnsupported = BMP2JPG_ERR_INPUT_UNSUPPORTED;

const BadFile kBadFiles[] = {
    {"empty", [] { return std::vector<std::uint8_t>{}; }, kDamaged},
    {"text",
     [] {
         const char t[] = "hello, this is not a bitmap but some text";
         return std::vector<std::uint8_t>(t, t + sizeof t);
     },
     kDamaged},
    {"png_signature",
     [] {
         return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 13,  10,  26, 10, 0, 0,
                                          0,    13,  'I', 'H', 'D', 'R', 0,  0,  0, 1};
     },
     kDamaged},
    {"cut_in_file_header",
     [] {
         auto f = plain24();
         f.resize(10);
         return f;
     },
     kDamaged},
    {"cut_in_info_header",
     [] {
         auto f = plain24();
         f.resize(30);
         return f;
     },
     kDamaged},
    {"header_size_past_end",
     [] {
         auto f = plain24();
         f.resize(60);
         // Claims a 124-byte header while the file stops 46 bytes after the header's start.
         test::put32(f, 14, 124);
         return f;
     },
     kDamaged},
    {"header_size_too_small",
     [] { return changed(plain24(), [](auto& f) { test::put32(f, 14, 8); }); }, kDamaged},
    {"huge_picture_in_small_file",
     [] {
         return changed(plain24(), [](auto& f) {
             test::put32(f, 18, 100000);
             test::put32(f, 22, 100000);
         });
     },
     kDamaged},
    {"huge_width_overflowing_row_size",
     [] {
         return changed(plain24(), [](auto& f) {
             // At 32 bits, a width of 2^31 - 1 needs about 8 GB a row, which overflows 32-bit
             // arithmetic for the row size.
             test::put32(f, 18, 0x7FFFFFFF);
             test::put16(f, 28, 32);
         });
     },
     kDamaged},
    {"huge_top_down_height",
     [] { return changed(plain24(), [](auto& f) { test::put32(f, 22, 0x80000001u); }); }, kDamaged},
    {"most_negative_height",
     [] { return changed(plain24(), [](auto& f) { test::put32(f, 22, 0x80000000u); }); }, kDamaged},
    {"zero_width", [] { return changed(plain24(), [](auto& f) { test::put32(f, 18, 0); }); },
     kDamaged},
    {"negative_width",
     [] { return changed(plain24(), [](auto& f) { test::put32(f, 18, 0xFFFFFFF8u); }); }, kDamaged},
    {"zero_height", [] { return changed(plain24(), [](auto& f) { test::put32(f, 22, 0); }); },
     kDamaged},
    {"two_planes", [] { return changed(plain24(), [](auto& f) { test::put16(f, 26, 2); }); },
     kDamaged},
    {"seven_bits_a_pixel",
     [] { return changed(plain24(), [](auto& f) { test::put16(f, 28, 7); }); }, kDamaged},
    {"pixel_data_truncated",
     [] {
         auto f = plain24();
         f.erase(f.end() - 20, f.end()); // the last 20 bytes of pixels
         return f;
     },
     kDamaged},
    {"pixel_offset_past_end",
     [] {
         return changed(plain24(),
                        [](auto& f) { test::put32(f, 10, std::uint32_t(f.size() + 10)); });
     },
     kDamaged},
    {"pixel_offset_inside_header",
     [] { return changed(plain24(), [](auto& f) { test::put32(f, 10, 20); }); }, kDamaged},
    {"pixel_offset_leaves_too_few_rows",
     [] {
         return changed(plain24(),
                        [](auto& f) { test::put32(f, 10, std::uint32_t(f.size() - 24)); });
     },
     kDamaged},
    {"palette_past_end",
     [] {
         auto f = test::writeBmp(test::flatPicture(4, 4, 1, 2, 3), fmt(40, 8));
         f.resize(14 + 40 + 100);
         // An offset of 14 + 40 + 1024 claims room for 256 four-byte palette entries, but the file
         // was cut to 154 bytes.
         test::put32(f, 10, 14 + 40 + 1024);
         return f;
     },
     kDamaged},
    {"palette_overlapping_pixels",
     [] {
         return changed(test::writeBmp(test::flatPicture(4, 4, 1, 2, 3), fmt(40, 8)),
                        [](auto& f) { test::put32(f, 10, 14 + 40 + 16); });
     },
     kDamaged},
    {"bitfields_on_24_bits_missing_masks",
     [] {
         auto f = plain24();
         // Cut to 60 bytes, the file holds only 6 of the 12 bytes that three 4-byte masks after
         // the header would need.
         f.resize(60);
         test::put32(f, 30, 3);
         test::put16(f, 28, 16);
         return f;
     },
     kDamaged},
    {"bitfields_16_mask_past_16_bits",
     [] {
         // The red mask 0xF80000 has bits above bit 15. The lambda changes nothing, so writeBmp's
         // own output is the damaged file.
         return changed(test::writeBmp(test::flatPicture(4, 4, 1, 2, 3),
                                       fmt(40, 16, 3, false, 0xF80000, 0x07E0, 0x1F)),
                        [](auto&) {});
     },
     kDamaged},
    {"rle8_run_past_row_end",
     [] {
         // A run of 10 pixels in a row 4 pixels wide.
         return rle8(4, 2, {10, 1, 0, 1});
     },
     kDamaged},
    {"rle8_absolute_past_row_end",
     [] {
         // An absolute stretch of 6 pixels in a row 4 pixels wide.
         return rle8(4, 2, {0, 6, 1, 1, 1, 1, 1, 1, 0, 1});
     },
     kDamaged},
    {"rle8_absolute_past_file_end",
     [] {
         // An absolute stretch of 30 pixels with only 3 bytes of data left.
         return rle8(40, 2, {0, 30, 1, 1, 1});
     },
     kDamaged},
    {"rle8_no_end_mark",
     [] {
         // Two runs and an end-of-line, then the codes stop with no end-of-bitmap mark.
         return rle8(4, 3, {4, 1, 0, 0, 4, 1});
     },
     kDamaged},
    {"rle8_cut_in_delta",
     [] {
         // A delta code needs two bytes after 0, 2, and only one is left.
         return rle8(4, 3, {0, 2, 1});
     },
     kDamaged},
    {"rle8_delta_past_right_edge",
     [] {
         return rle8(4, 3, {0, 2, 9, 0, 0, 1});
     },
     kDamaged},
    {"rle8_delta_past_top",
     [] {
         return rle8(4, 3, {0, 2, 0, 9, 0, 1});
     },
     kDamaged},
    {"rle8_huge_picture_in_small_file",
     [] {
         // Only an end-of-bitmap mark for 900 million pixels. Unlike the next entry, which
         // supplies the codes such a picture needs at the least, this one is expected to be
         // damaged rather than too large.
         return rle8(30000, 30000, {0, 1});
     },
     kDamaged},
    {"rle8_over_the_pixel_limit",
     [] {
         // 16 385 x 16 384 pixels, just over 2^28, with as many bytes of
         // codes as such a picture needs at the least.
         std::vector<std::uint8_t> stream((16385ull * 16384 + 127) / 128 + 2, 0);
         // Bytes 0 and 1 become the end-of-bitmap mark 0, 1. The stream is 2,097,282 bytes: 16385
         // x 16384 / 128 = 2,097,280, plus 2.
         stream[1] = 1;
         return rle8(16385, 16384, stream);
     },
     BMP2JPG_ERR_INPUT_TOO_LARGE},
    {"rle8_top_down",
     [] {
         // A height of -2 asks for a top-down run-length picture.
         return rle8(4, -2, {4, 1, 0, 1});
     },
     kDamaged},
    {"rle8_on_24_bits",
     [] {
         return changed(rle8(4, 2, {4, 1, 0, 1}), [](auto& f) { test::put16(f, 28, 24); });
     },
     kDamaged},
    {"rle4_run_past_row_end",
     [] {
         return rle4(4, 2, {5, 0x11, 0, 1});
     },
     kDamaged},
    {"rle4_absolute_past_file_end",
     [] {
         return rle4(60, 2, {0, 50, 0x11, 0x11});
     },
     kDamaged},
    {"jpeg_inside", [] { return changed(plain24(), [](auto& f) { test::put32(f, 30, 4); }); },
     kUnsupported},
    {"png_inside",
     [] {
         return changed(plain24(), [](auto& f) {
             test::put32(f, 30, 5);
             test::put16(f, 28, 0);
         });
     },
     kUnsupported},
    {"cmyk_compression", [] { return changed(plain24(), [](auto& f) { test::put32(f, 30, 11); }); },
     kUnsupported},
    {"os2_v2_header",
     [] {
         // 24 zero bytes extend the header to 64 bytes, and the offset moves with it. Only the
         // header size can explain the refusal.
         auto f = plain24();
         f.insert(f.begin() + 54, 24, 0);
         test::put32(f, 14, 64);
         test::put32(f, 10, 54 + 24);
         return f;
     },
     kUnsupported},
    {"unknown_header_size",
     [] {
         auto f = plain24();
         f.insert(f.begin() + 54, 46, 0);
         test::put32(f, 14, 86);
         test::put32(f, 10, 54 + 46);
         return f;
     },
     kUnsupported},
    {"two_bits_a_pixel",
     [] {
         return changed(test::writeBmp(test::flatPicture(4, 4, 1, 2, 3), fmt(40, 4)),
                        [](auto& f) { test::put16(f, 28, 2); });
     },
     kUnsupported},
    {"scattered_mask",
     [] {
         // The red mask 0x5500 has gaps between its bits.
         return test::writeBmp(test::flatPicture(4, 4, 1, 2, 3),
                               fmt(40, 16, 3, false, 0x5500, 0x00F0, 0x000F));
     },
     kUnsupported},
    {"bitfields_on_24_bits",
     [] { return changed(plain24(), [](auto& f) { test::put32(f, 30, 3); }); }, kUnsupported},
};

class BadFileTest : public test::TempFolderTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, IsRefusedWithItsCodeWithoutReadingPastTheEnd)
{
    const std::vector<std::uint8_t> bytes = GetParam().make();
    // GuardedBytes puts the data against a guard page, so a read past the end faults.
    GuardedBytes guarded(bytes);
    conv::Bitmap bmp;
    // Reset just before the read, so only this read's array allocations are measured.
    gLargestArrayAllocation = 0;
    EXPECT_EQ(conv::readBmp(guarded.data(), guarded.size(), bmp), GetParam().expected);
    EXPECT_EQ(bmp.pixels, nullptr) << "kept pixels of a file it refused";
    // Every file in the table is small, whatever its header claims.
    EXPECT_LE(gLargestArrayAllocation.load(), 64u * 1024u) << "allocated for a refused file";
}

TEST_P(BadFileTest, ConverterGivesTheSameCodeAndWritesNothing)
{
    // The whole command is run on the same bytes, written to disk.
    test::writeFile(dir / "in.bmp", GetParam().make());
    EXPECT_EQ(BMP2JPGAvecRedim((dir / "in.bmp").c_str(), (dir / "out.jpg").c_str(), 75, 16, 16),
              GetParam().expected);
    // The folder must hold only the input: no JPEG and no leftover file of any other name.
    EXPECT_EQ(test::folderEntries(dir), std::vector<std::string>{"in.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Table, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// --- RLE details -----------------------------------------------------------

// A delta code skips pixels; they keep palette colour 0, as do the pixels of
// rows that end early.
TEST(RleTest, SkippedPixelsShowPaletteColourZero)
{
    // 4 x 3, bottom row first: two pixels of colour 1, end of line; move 3
    // right and 0 up; one pixel of colour 1; end of bitmap.
    const auto file = rle8(4, 3, {2, 1, 0, 0, 0, 2, 3, 0, 1, 1, 0, 1});
    conv::Bitmap bmp;
    ASSERT_EQ(read(file, bmp), BMP2JPG_OK);
    const Picture got = fromView(bmp.view);
    const char* rows[3] = {"0000", "0001", "1100"}; // top row first
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool one = rows[y][x] == '1';
            // Colour 0 has 10 in its first channel and colour 1 has 200. The other two channels
            // are 20 and 30 for both.
            EXPECT_EQ(got.at(x, y)[0], one ? 200 : 10) << x << "," << y;
            EXPECT_EQ(got.at(x, y)[1], 20) << x << "," << y;
            EXPECT_EQ(got.at(x, y)[2], 30) << x << "," << y;
        }
}

TEST(RleTest, Rle4AlternatesTheTwoIndexesOfARun)
{
    // 5 x 1: a run of 5 alternating colours 1 and 0, end of bitmap.
    const auto file = rle4(5, 1, {5, 0x10, 0, 1});
    conv::Bitmap bmp;
    ASSERT_EQ(read(file, bmp), BMP2JPG_OK);
    const Picture got = fromView(bmp.view);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(got.at(x, 0)[0], x % 2 == 0 ? 200 : 10) << x;
}

// --- Reading in place -------------------------------------------------------

TEST(InPlaceTest, TwentyFourBitPixelsAreReadWhereTheyLie)
{
    const auto file = test::writeBmp(test::noisePicture(5, 3, 2), BmpFormat{});
    conv::Bitmap bmp;
    ASSERT_EQ(read(file, bmp), BMP2JPG_OK);
    // A null pixels pointer means the reader allocated nothing; the view reads the file itself.
    EXPECT_EQ(bmp.pixels, nullptr);
    EXPECT_GE(bmp.view.top, file.data());
    EXPECT_LT(bmp.view.top, file.data() + file.size());
    // Bottom-up rows put the top row last in the file, so the view steps backward from it.
    EXPECT_LT(bmp.view.stride, 0); // bottom-up
}

} // namespace
