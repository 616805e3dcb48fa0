// The entry point that takes the pixels from memory: the same JPEG file, to
// the byte, as through a bitmap file of the same picture, whatever the
// pixels' layout; its refusals and a failed write, each with its code and
// nothing left on disk.
#include "bmp2jpg.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

using test::Picture;
namespace fs = std::filesystem;

// Pixels held in memory as a caller holds them.
struct Held {
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
};

// Fills bytes with noise: what a fourth byte or a row's padding holds must
// not reach the JPEG.
void fillNoise(std::vector<std::uint8_t>& bytes, std::uint32_t seed)
{
    std::uint32_t s = seed * 2246822519u + 7;
    for (auto& v : bytes) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = static_cast<std::uint8_t>(s >> 24);
    }
}

// `pic` with bytesPerPixel bytes a pixel (blue, green, red, then a fourth
// byte of noise), `padding` bytes of noise after each row, the rows top
// first in memory or, for a bottom-up layout, bottom first with a negative
// stride.
Held layOut(const Picture& pic, int bytesPerPixel, int padding, bool bottomUp)
{
    const std::size_t pitch = std::size_t(pic.width) * bytesPerPixel + std::size_t(padding);
    Held h;
    h.bytes.resize(pitch * std::size_t(pic.height));
    fillNoise(h.bytes, std::uint32_t(pic.width * 131 + pic.height));
    for (int y = 0; y < pic.height; ++y) {
        const std::size_t row = std::size_t(bottomUp ? pic.height - 1 - y : y);
        for (int x = 0; x < pic.width; ++x)
            std::memcpy(&h.bytes[row * pitch + std::size_t(x) * bytesPerPixel], pic.at(x, y), 3);
    }
    h.top = h.bytes.data() + (bottomUp ? (std::size_t(pic.height) - 1) * pitch : 0);
    h.stride = bottomUp ? -std::ptrdiff_t(pitch) : std::ptrdiff_t(pitch);
    return h;
}

int16_t fromPixels(const Held& h, int width, int height, int bytesPerPixel, const fs::path& out,
                   int quality, int outW, int outH)
{
    return BMP2JPGDepuisPixels(h.top, h.stride, width, height, bytesPerPixel, out.c_str(),
                               int16_t(quality), int16_t(outW), int16_t(outH));
}

// --- The same file as through a bitmap ------------------------------------

struct Layout {
    const char* name;
    int width, height;
    int bytesPerPixel;
    int padding; // bytes after each row
    bool bottomUp;
    int outW, outH;
    int quality;
};

void PrintTo(const Layout& c, std::ostream* os)
{
    *os << c.name << ": " << c.width << "x" << c.height << ", " << c.bytesPerPixel
        << " bytes a pixel, to " << c.outW << "x" << c.outH;
}

const Layout kLayouts[] = {
    {"three_bytes_packed", 64, 48, 3, 0, false, 32, 24, 75},
    {"four_bytes_as_qimage_rgb32", 200, 150, 4, 0, false, 64, 48, 75},
    {"photo_like_four_bytes", 1000, 750, 4, 0, false, 640, 480, 75},
    {"negative_stride_three_bytes", 120, 90, 3, 0, true, 80, 60, 90},
    {"negative_stride_three_bytes_padded", 121, 90, 3, 1, true, 80, 60, 90},
    {"negative_stride_four_bytes_padded", 90, 120, 4, 12, true, 60, 80, 50},
    {"odd_width_padded_like_a_bitmap", 301, 199, 3, 1, false, 97, 61, 75},
    {"odd_width_four_bytes_enlarged", 33, 17, 4, 0, false, 99, 51, 95},
    {"one_pixel", 1, 1, 4, 0, false, 1, 1, 75},
    {"one_pixel_enlarged_three_bytes", 1, 1, 3, 0, false, 7, 5, 100},
};

class PixelsLayoutTest : public test::TempFolderTest,
                         public ::testing::WithParamInterface<Layout> {};

// The picture written as a 24-bit bitmap file and converted, then handed
// from memory in the case's layout: two JPEG files of the same bytes.
TEST_P(PixelsLayoutTest, GivesTheSameJpegFileAsTheBitmapFile)
{
    const Layout& c = GetParam();
    const Picture pic = test::noisePicture(c.width, c.height, unsigned(c.width * 7 + c.height));
    test::writeFile(dir / "in.bmp", test::writeBmp(pic, {}));
    ASSERT_EQ(BMP2JPGAvecRedim((dir / "in.bmp").c_str(), (dir / "file.jpg").c_str(),
                               int16_t(c.quality), int16_t(c.outW), int16_t(c.outH)),
              BMP2JPG_OK);

    const Held held = layOut(pic, c.bytesPerPixel, c.padding, c.bottomUp);
    ASSERT_EQ(held.stride < 0, c.bottomUp);
    ASSERT_EQ(fromPixels(held, c.width, c.height, c.bytesPerPixel, dir / "pixels.jpg", c.quality,
                         c.outW, c.outH),
              BMP2JPG_OK);

    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "pixels.jpg", out));
    EXPECT_EQ(out.width, c.outW);
    EXPECT_EQ(out.height, c.outH);
    EXPECT_TRUE(test::readFile(dir / "pixels.jpg") == test::readFile(dir / "file.jpg"))
        << "the JPEG made from the pixels differs from the one made from the bitmap";
    EXPECT_EQ(test::folderEntries(dir),
              (std::vector<std::string>{"file.jpg", "in.bmp", "pixels.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(Table, PixelsLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Refusals and a failed write ------------------------------------------

// One call, good in every argument until a case changes one.
struct Call {
    Held held = layOut(test::noisePicture(40, 30, 3), 4, 0, false);
    int width = 40, height = 30, bytesPerPixel = 4;
    std::string out = "out.jpg"; // in the test's folder; "" for a null path
    int quality = 75, outW = 20, outH = 15;
    // A reserved mapping that holds a picture over the limit, read as zeros.
    void* mapped = nullptr;
    std::size_t mappedSize = 0;

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call()
    {
        if (mapped)
            munmap(mapped, mappedSize);
    }

    int run(const fs::path& dir) const
    {
        const std::string path = (dir / out).string();
        return BMP2JPGDepuisPixels(held.top, held.stride, width, height, bytesPerPixel,
                                   out.empty() ? nullptr : path.c_str(), int16_t(quality),
                                   int16_t(outW), int16_t(outH));
    }
};

struct Refusal {
    const char* name;
    void (*change)(Call& call, const fs::path& dir);
    int expected;
};

void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name << ", refused with code " << c.expected;
}

// The good call's picture is 40 pixels of 4 bytes a row: 160 bytes.
const Refusal kRefusals[] = {
    {"pixels_null", [](Call& c, const fs::path&) { c.held.top = nullptr; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"output_path_null", [](Call& c, const fs::path&) { c.out.clear(); }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"picture_width_0", [](Call& c, const fs::path&) { c.width = 0; }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"picture_height_0", [](Call& c, const fs::path&) { c.height = 0; }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"picture_width_negative", [](Call& c, const fs::path&) { c.width = -40; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"picture_height_negative", [](Call& c, const fs::path&) { c.height = -30; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"two_bytes_a_pixel", [](Call& c, const fs::path&) { c.bytesPerPixel = 2; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"five_bytes_a_pixel",
     [](Call& c, const fs::path&) {
         c.bytesPerPixel = 5;
         c.width = 32; // 160 bytes a row: the stride would do
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"stride_0", [](Call& c, const fs::path&) { c.held.stride = 0; }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"stride_a_byte_short", [](Call& c, const fs::path&) { c.held.stride = 159; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"negative_stride_a_byte_short",
     [](Call& c, const fs::path&) {
         c.held.top = c.held.bytes.data() + 29 * 160; // the bottom row holds the top
         c.held.stride = -159;
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"stride_most_negative", [](Call& c, const fs::path&) { c.held.stride = PTRDIFF_MIN; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"rows_beyond_any_address", [](Call& c, const fs::path&) { c.held.stride = PTRDIFF_MAX / 16; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"quality_0", [](Call& c, const fs::path&) { c.quality = 0; }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"quality_101", [](Call& c, const fs::path&) { c.quality = 101; }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"output_width_0", [](Call& c, const fs::path&) { c.outW = 0; }, BMP2JPG_ERR_BAD_ARGUMENT},
    {"output_height_negative", [](Call& c, const fs::path&) { c.outH = -15; },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"output_too_large",
     [](Call& c, const fs::path&) {
         c.outW = 32767;
         c.outH = 32767;
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    // One pixel over the limit, 805 MB reserved but never backed: zeros
    // where anything would read it.
    {"picture_over_the_limit",
     [](Call& c, const fs::path&) {
         c.width = 16385;
         c.height = 16385;
         c.bytesPerPixel = 3;
         c.mappedSize = std::size_t(c.width) * std::size_t(c.height) * 3;
         c.mapped = mmap(nullptr, c.mappedSize, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
         ASSERT_NE(c.mapped, MAP_FAILED);
         c.held.top = static_cast<const std::uint8_t*>(c.mapped);
         c.held.stride = std::ptrdiff_t(c.width) * 3;
         ASSERT_GT(std::int64_t(c.width) * c.height, BMP2JPG_MAX_INPUT_PIXELS);
     },
     BMP2JPG_ERR_INPUT_TOO_LARGE},
    {"output_folder_missing", [](Call& c, const fs::path&) { c.out = "nowhere/out.jpg"; },
     BMP2JPG_ERR_OUTPUT_WRITE},
    {"output_folder_is_a_file",
     [](Call& c, const fs::path& d) {
         test::writeFile(d / "file", {'x'});
         c.out = "file/out.jpg";
     },
     BMP2JPG_ERR_OUTPUT_WRITE},
};

class PixelsRefusalTest : public test::TempFolderTest,
                          public ::testing::WithParamInterface<Refusal> {};

// Each refusal gives its code, writes nothing (no temporary file either)
// and leaves the JPEG already at the output path as it was.
TEST_P(PixelsRefusalTest, GivesItsCodeWritesNothingAndKeepsTheOldOutput)
{
    const std::vector<std::uint8_t> old = {'o', 'l', 'd', ' ', 'j', 'p', 'g'};
    test::writeFile(dir / "out.jpg", old);
    Call call;
    GetParam().change(call, dir);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> before = test::folderEntries(dir);
    const int rc = call.run(dir);
    EXPECT_EQ(rc, GetParam().expected) << bmp2jpgErrorMessage(int16_t(rc));
    EXPECT_EQ(test::folderEntries(dir), before) << "a file was left behind";
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(test::readFile(dir / "out.jpg") == old) << "the existing output was changed";
}

INSTANTIATE_TEST_SUITE_P(Table, PixelsRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The good call of the table above writes its JPEG: each refusal is its one
// changed argument's doing.
class PixelsTest : public test::TempFolderTest {};

TEST_F(PixelsTest, GoodCallOfTheRefusalsWritesTheJpeg)
{
    Call call;
    ASSERT_EQ(call.run(dir), BMP2JPG_OK);
    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
    EXPECT_EQ(out.width, 20);
    EXPECT_EQ(out.height, 15);
}

} // namespace
