// Work and memory grow with the pixels in and out, whatever the shapes: the
// resampler's counted work on long thin pictures, the box average along
// axes longer than any JPEG's, and hostile run-length files through the
// command, their memory measured in a child process and their work counted.
// No bound here depends on the machine's speed.
#include "bmp2jpg.h"
#include "bmp_reader.hpp"
#include "resample.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#    define CONV_TEST_SANITIZED 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define CONV_TEST_SANITIZED 1
#    endif
#endif
#ifndef CONV_TEST_SANITIZED
#    define CONV_TEST_SANITIZED 0
#endif

namespace {

using test::Picture;
namespace fs = std::filesystem;

// --- Counted work ---------------------------------------------------------------

struct Shape {
    const char* name;
    int inW, inH, outW, outH;
};

void PrintTo(const Shape& c, std::ostream* os)
{
    *os << c.name << ": " << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH;
}

// The work allowed: this many multiply-adds per pixel in and out. A photo's
// reduction takes some 20 per input pixel (6 taps a pass, 3 channels).
constexpr std::uint64_t kWorkPerPixel = 64;

const Shape kShapes[] = {
    {"photo_reduction", 1200, 800, 640, 427},
    {"photo_enlargement", 200, 150, 640, 480},
    {"wide_strip_made_tall", 16384, 1, 640, 480},
    {"tall_strip_made_wide", 1, 16384, 480, 640},
    {"row_made_one_tall_column", 4096, 1, 1, 4096},
    {"column_made_one_long_row", 1, 4096, 4096, 1},
    {"wide_picture_made_tall_and_narrow", 8000, 3, 40, 2000},
};

class WorkTest : public ::testing::TestWithParam<Shape> {};

TEST_P(WorkTest, GrowsWithThePixelsInAndOutNotTheirProduct)
{
    const Shape& s = GetParam();
    const Picture src = test::flatPicture(s.inW, s.inH, 30, 140, 250);
    Picture out{s.outW, s.outH, std::vector<std::uint8_t>(std::size_t(s.outW) * s.outH * 3)};
    conv::Resampler r(src.view(), s.outW, s.outH, out.bgr.data(), {2, conv::KernelChoice::best});
    ASSERT_TRUE(r.finish());
    const std::uint64_t in = std::uint64_t(s.inW) * s.inH, made = std::uint64_t(s.outW) * s.outH;
    // Every output sample is a sum of at least one weighted input sample.
    EXPECT_GE(r.work(), 3 * made);
    EXPECT_LE(r.work(), kWorkPerPixel * (in + made))
        << r.work() / double(in + made) << " multiply-adds per pixel in and out";
    EXPECT_TRUE(test::allNear(out, 30, 140, 250, 0));
}

INSTANTIATE_TEST_SUITE_P(Shapes, WorkTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Axes longer than any JPEG's -------------------------------------------------

Picture resampled(const conv::ImageView& src, int w, int h)
{
    Picture out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    EXPECT_TRUE(conv::resample(src, w, h, out.bgr.data()));
    return out;
}

Picture transposed(const Picture& p)
{
    Picture t{p.height, p.width, std::vector<std::uint8_t>(p.bgr.size())};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            std::copy(p.at(x, y), p.at(x, y) + 3, t.at(y, x));
    return t;
}

// 70 000 pixels to 30: blocks of 291 pixels are averaged first, the last of
// them only 160 pixels wide. The result stays within two levels of the
// exact filter on noise, along either axis, and a flat picture stays flat.
TEST(BoxTest, LongAxisReducedVeryMuchStaysCloseToTheExactFilter)
{
    const Picture wide = test::noisePicture(70000, 2, 11);
    Picture expected{30, 2, std::vector<std::uint8_t>(30 * 2 * 3)};
    conv::resampleReference(wide.view(), 30, 2, expected.bgr.data());
    EXPECT_LE(test::maxAbsDiff(resampled(wide.view(), 30, 2), expected), 2);

    const Picture tall = transposed(wide);
    EXPECT_LE(test::maxAbsDiff(resampled(tall.view(), 2, 30), transposed(expected)), 2);

    const Picture flat = test::flatPicture(70000, 2, 3, 128, 252);
    EXPECT_TRUE(test::allNear(resampled(flat.view(), 30, 2), 3, 128, 252, 0));
}

TEST(BoxTest, FineStripesAlongALongAxisGiveEvenGrey)
{
    Picture src = test::flatPicture(100001, 1, 0, 0, 0);
    for (int x = 1; x < src.width; x += 2)
        std::fill(src.at(x, 0), src.at(x, 0) + 3, 255);
    const Picture out = resampled(src.view(), 50, 1);
    for (int x = 0; x < out.width; ++x)
        ASSERT_NEAR(out.at(x, 0)[0], 128, 1) << x;
}

// --- Hostile files through the command ----------------------------------------------

// A run-length bitmap width x 1 in runs of 255 pixels, of palette colours 0
// and 1 in turn: the fewest bytes a picture that wide can take.
std::vector<std::uint8_t> runLengthStrip(std::uint32_t width)
{
    std::vector<std::uint8_t> codes;
    for (std::uint32_t left = width, i = 0; left > 0; ++i) {
        const std::uint32_t n = std::min<std::uint32_t>(255, left);
        codes.push_back(std::uint8_t(n));
        codes.push_back(std::uint8_t(i % 2));
        left -= n;
    }
    codes.push_back(0);
    codes.push_back(1);
    const std::size_t offset = 14 + 40 + 8;
    std::vector<std::uint8_t> f(offset + codes.size(), 0);
    std::copy(codes.begin(), codes.end(), f.begin() + offset);
    f[0] = 'B';
    f[1] = 'M';
    test::put32(f, 2, std::uint32_t(f.size()));
    test::put32(f, 10, std::uint32_t(offset));
    test::put32(f, 14, 40);
    test::put32(f, 18, width);
    test::put32(f, 22, 1);
    test::put16(f, 26, 1);
    test::put16(f, 28, 8);
    test::put32(f, 30, 1); // RLE8
    test::put32(f, 46, 2);
    const std::uint8_t palette[8] = {10, 20, 30, 0, 200, 100, 50, 0}; // blue, green, red, 0
    std::copy(palette, palette + 8, f.begin() + 54);
    return f;
}

struct Hostile {
    const char* name;
    std::uint32_t width; // of the run-length strip
    int outW, outH;
};

void PrintTo(const Hostile& c, std::ostream* os)
{
    *os << c.name << ": a strip " << c.width << " wide to " << c.outW << "x" << c.outH;
}

const Hostile kHostile[] = {
    {"strip_16777216x1_made_640x480", 16777216, 640, 480},
    {"strip_1048576x1_made_1x32767", 1048576, 1, 32767},
};

// What the command used, from wait4().
struct ChildUse {
    int status = -1;
    long maxRssKb = 0;
};

// Runs the bmp2jpg command in a child process limited to `addressSpace`
// bytes (not under AddressSanitizer, which reserves far more address space
// than it uses).
ChildUse runTool(const std::vector<std::string>& args, rlim_t addressSpace)
{
    std::vector<char*> argv;
    std::string tool = BMP2JPG_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!CONV_TEST_SANITIZED) {
            struct rlimit limit = {addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildUse use;
    struct rusage ru;
    int status = 0;
    if (child < 0 || wait4(child, &status, 0, &ru) != child)
        return use;
    use.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    use.maxRssKb = ru.ru_maxrss;
    return use;
}

class HostileFileTest : public test::TempFolderTest,
                        public ::testing::WithParamInterface<Hostile> {};

// Unbounded, the work on these files takes 20 to 30 s and up to 1.2 GB. The
// command stays under 256 MB, even with its address space limited to
// that, and the work of the same file's conversion, as the resampler counts
// it, stays within the bound every other shape keeps.
TEST_P(HostileFileTest, FinishesWithinTheCountedWorkAnd256MegabytesWithTheMeanColour)
{
    const Hostile& h = GetParam();
    const std::vector<std::uint8_t> file = runLengthStrip(h.width);
    test::writeFile(dir / "in.bmp", file);
    const rlim_t limit = 256u << 20;
    const ChildUse use = runTool({(dir / "in.bmp").string(), (dir / "out.jpg").string(), "75",
                                  std::to_string(h.outW), std::to_string(h.outH)},
                                 limit);
    EXPECT_EQ(use.status, 0);
    EXPECT_LT(use.maxRssKb, long(limit >> 10));
    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
    EXPECT_EQ(out.width, h.outW);
    EXPECT_EQ(out.height, h.outH);
    // Half the pixels of each palette colour: (10, 20, 30) and (200, 100, 50).
    EXPECT_TRUE(test::allNear(out, 105, 60, 40, 3));

    // The same file read and resized as the command does it.
    conv::Bitmap bitmap;
    ASSERT_EQ(conv::readBmp(file.data(), file.size(), bitmap), BMP2JPG_OK);
    std::vector<std::uint8_t> pixels(std::size_t(h.outW) * h.outH * 3);
    conv::Resampler r(bitmap.view, h.outW, h.outH, pixels.data());
    ASSERT_TRUE(r.finish());
    const std::uint64_t in = h.width, made = std::uint64_t(h.outW) * h.outH;
    EXPECT_LE(r.work(), kWorkPerPixel * (in + made))
        << r.work() / double(in + made) << " multiply-adds per pixel in and out";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// An uncompressed bitmap one row and column past the pixel limit is 805 MB,
// all of it needed by its header, so it is not damaged: it is refused as too
// large from its header alone, without the rest of the file being read into
// memory. The file is sparse, so it costs no disk.
class OverLimitFileTest : public test::TempFolderTest {};

TEST_F(OverLimitFileTest, IsRefusedFromItsHeaderWithoutBeingRead)
{
    const std::uint32_t side = 16385; // 16385 x 16385 > 2^28
    static_assert(std::uint64_t(16385) * 16385 > BMP2JPG_MAX_INPUT_PIXELS);
    const std::uint64_t stride = (std::uint64_t(side) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    test::put32(header, 10, 54);
    test::put32(header, 14, 40);
    test::put32(header, 18, side);
    test::put32(header, 22, side);
    test::put16(header, 26, 1);
    test::put16(header, 28, 24);
    const fs::path in = dir / "in.bmp";
    test::writeFile(in, header);
    fs::resize_file(in, 54 + stride * side);

    const ChildUse use =
        runTool({in.string(), (dir / "out.jpg").string(), "75", "640", "480"}, RLIM_INFINITY);
    EXPECT_EQ(use.status, 10 - BMP2JPG_ERR_INPUT_TOO_LARGE);
    EXPECT_LT(use.maxRssKb, 64L << 10) << "the file was read into memory";
    EXPECT_FALSE(fs::exists(dir / "out.jpg"));

    // The reader, given the file's length of which only the first page can
    // be read (the rest reserved, unreadable), refuses it: a single byte
    // read past the header would end the child with a fault.
    const std::size_t length = 54 + stride * side;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    void* memory =
        mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(mprotect(memory, page, PROT_READ | PROT_WRITE), 0);
    auto* bytes = static_cast<std::uint8_t*>(memory);
    std::copy(header.begin(), header.end(), bytes);
    ASSERT_EQ(mprotect(memory, page, PROT_READ), 0);
    EXPECT_EXIT(
        {
            conv::Bitmap bitmap;
            const int rc = conv::readBmp(bytes, length, bitmap);
            std::_Exit(rc == BMP2JPG_ERR_INPUT_TOO_LARGE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    munmap(memory, length);
}

} // namespace
