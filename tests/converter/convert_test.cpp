// The entry point end to end: sizes, flat pictures, stripes, quality, the
// JPEG's form, every failure's code and what it leaves on disk.
#include "bmp2jpg.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using test::Picture;
namespace fs = std::filesystem;

int16_t convert(const fs::path& in, const fs::path& out, int quality, int w, int h)
{
    return BMP2JPGAvecRedim(in.c_str(), out.c_str(), int16_t(quality), int16_t(w), int16_t(h));
}

// --- Sizes and flat pictures ----------------------------------------------

struct Resize {
    const char* name;
    int inW, inH, outW, outH;
};

void PrintTo(const Resize& c, std::ostream* os)
{
    *os << c.name << ": " << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH;
}

const Resize kResizes[] = {
    {"upscale_99x100_to_480x485", 99, 100, 480, 485},
    {"photo_like_reduction", 1000, 750, 640, 480},
    {"reduction_by_6_25", 1000, 750, 160, 120},
    {"to_1x1", 640, 480, 1, 1},
    {"to_one_column", 50, 40, 1, 40},
    {"to_one_row", 50, 40, 50, 1},
    {"from_1x1", 1, 1, 7, 5},
    {"thin_to_wide", 3, 200, 640, 2},
    {"same_size", 33, 17, 33, 17},
    {"odd_sizes", 301, 199, 97, 61},
};

class SizeTest : public test::TempFolderTest, public ::testing::WithParamInterface<Resize> {};

// Exactly the size asked for, and a flat picture comes out flat (JPEG
// rounding allows a level or two).
TEST_P(SizeTest, FlatPictureComesOutFlatAtExactlyTheRequestedSize)
{
    const auto& r = GetParam();
    test::writeFile(dir / "in.bmp",
                    test::writeBmp(test::flatPicture(r.inW, r.inH, 40, 160, 220), {}));
    ASSERT_EQ(convert(dir / "in.bmp", dir / "out.jpg", 95, r.outW, r.outH), BMP2JPG_OK);
    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
    EXPECT_EQ(out.width, r.outW);
    EXPECT_EQ(out.height, r.outH);
    EXPECT_TRUE(test::allNear(out, 40, 160, 220, 2));
}

INSTANTIATE_TEST_SUITE_P(Table, SizeTest, ::testing::ValuesIn(kResizes),
                         [](const auto& info) { return std::string(info.param.name); });

class ConvertTest : public test::TempFolderTest {};

TEST_F(ConvertTest, FineStripesReducedFourTimesComeOutEvenGrey)
{
    Picture src = test::flatPicture(400, 300, 0, 0, 0);
    for (int y = 0; y < src.height; ++y)
        for (int x = 1; x < src.width; x += 2)
            std::fill(src.at(x, y), src.at(x, y) + 3, 255);
    test::writeFile(dir / "in.bmp", test::writeBmp(src, {}));
    ASSERT_EQ(convert(dir / "in.bmp", dir / "out.jpg", 90, 100, 75), BMP2JPG_OK);
    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
    // Away from the left and right edges (see the resampler's stripe test).
    for (int y = 0; y < out.height; ++y)
        for (int x = 3; x < out.width - 3; ++x)
            ASSERT_NEAR(out.at(x, y)[1], 128, 2) << x << ", " << y;
}

TEST_F(ConvertTest, LowerQualityGivesASmallerFile)
{
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(320, 240, 5), {}));
    std::uintmax_t sizes[4];
    const int qualities[4] = {1, 50, 75, 100};
    for (int i = 0; i < 4; ++i) {
        const fs::path out = dir / (std::to_string(qualities[i]) + ".jpg");
        ASSERT_EQ(convert(dir / "in.bmp", out, qualities[i], 160, 120), BMP2JPG_OK);
        sizes[i] = fs::file_size(out);
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
    EXPECT_LT(sizes[2], sizes[3]);
}

// The markers of a JPEG file in order, with each marker segment's bytes
// (after its length); entropy-coded data after each SOS is skipped.
struct Segment {
    int marker;
    std::vector<std::uint8_t> body;
};

std::vector<Segment> segments(const std::vector<std::uint8_t>& j)
{
    std::vector<Segment> out;
    std::size_t p = 2;
    while (p + 2 <= j.size() && j[p] == 0xFF) {
        const int m = j[p + 1];
        if (m == 0xD9) {
            out.push_back({m, {}});
            break;
        }
        if (p + 4 > j.size())
            break;
        const std::size_t len = std::size_t(j[p + 2]) << 8 | j[p + 3];
        if (len < 2 || p + 2 + len > j.size())
            break;
        out.push_back({m, std::vector<std::uint8_t>(j.begin() + std::ptrdiff_t(p + 4),
                                                    j.begin() + std::ptrdiff_t(p + 2 + len))});
        p += 2 + len;
        if (m == 0xDA) { // entropy-coded data up to the next marker other than a stuffed 0
            while (p + 1 < j.size() &&
                   !(j[p] == 0xFF && j[p + 1] != 0 && (j[p + 1] < 0xD0 || j[p + 1] > 0xD7)))
                ++p;
        }
    }
    return out;
}

// The file holds a baseline JFIF JPEG, which every viewer shows (photo
// frames and older phones show no progressive file), with 4:2:0 chroma and
// no other metadata: SOI, APP0 "JFIF", then only tables, one SOF0 frame and
// its one interleaved scan, EOI. No other frame kind, progressive SOF2
// above all. The Huffman tables are the picture's own, made for the symbols
// it uses: fewer than the standard's tables hold (12 for DC, 162 for AC).
TEST_F(ConvertTest, WritesBaselineJfifWithFourTwoZeroChromaOptimizedTablesAndNoMetadata)
{
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(64, 48, 4), {}));
    ASSERT_EQ(convert(dir / "in.bmp", dir / "out.jpg", 75, 32, 24), BMP2JPG_OK);
    const auto j = test::readFile(dir / "out.jpg");
    ASSERT_GT(j.size(), 20u);
    ASSERT_EQ(j[0], 0xFF);
    ASSERT_EQ(j[1], 0xD8);
    const std::vector<Segment> seg = segments(j);
    ASSERT_GE(seg.size(), 4u);
    EXPECT_EQ(seg.front().marker, 0xE0);
    EXPECT_EQ(std::memcmp(seg.front().body.data(), "JFIF\0", 5), 0);
    EXPECT_EQ(seg.back().marker, 0xD9) << "no end of image";
    int baselineFrames = 0, otherFrames = 0, scans = 0, huffmanTables = 0;
    for (const Segment& s : seg) {
        EXPECT_TRUE(s.marker == 0xE0 || s.marker == 0xDB || s.marker == 0xC4 || s.marker == 0xC0 ||
                    s.marker == 0xDA || s.marker == 0xD9)
            << "unexpected marker 0xFF" << std::hex << s.marker;
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 &&
                           s.marker != 0xC8 && s.marker != 0xCC;
        if (s.marker == 0xC0) { // precision, height, width, 3 x (id, sampling, table)
            ++baselineFrames;
            ASSERT_EQ(s.body.size(), 15u);
            EXPECT_EQ(s.body[0], 8) << "8-bit samples";
            EXPECT_EQ(s.body[1] << 8 | s.body[2], 24);
            EXPECT_EQ(s.body[3] << 8 | s.body[4], 32);
            EXPECT_EQ(s.body[5], 3);
            EXPECT_EQ(s.body[7], 0x22);
            EXPECT_EQ(s.body[10], 0x11);
            EXPECT_EQ(s.body[13], 0x11);
        } else if (frame) {
            ++otherFrames;
            EXPECT_NE(s.marker, 0xC2) << "a progressive frame";
        }
        if (s.marker == 0xDA) {
            ++scans;
            ASSERT_GE(s.body.size(), 1u);
            EXPECT_EQ(s.body[0], 3) << "the scan holds all three components";
        }
        // Each table: class and id, 16 counts of codes by length, symbols.
        for (std::size_t p = 0; s.marker == 0xC4 && p + 17 <= s.body.size(); ++huffmanTables) {
            int symbols = 0;
            for (int k = 1; k <= 16; ++k)
                symbols += s.body[p + k];
            const bool ac = s.body[p] >> 4;
            EXPECT_LT(symbols, ac ? 162 : 12) << "table " << std::hex << int(s.body[p]);
            p += 17 + std::size_t(symbols);
        }
    }
    EXPECT_EQ(baselineFrames, 1);
    EXPECT_EQ(otherFrames, 0);
    EXPECT_EQ(scans, 1) << "a baseline file sends its picture in one scan";
    EXPECT_EQ(huffmanTables, 4) << "DC and AC, for luma and for chroma";
    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 24);
}

// The quality number's colour: at every quality the chroma steps are the
// standard table's as libjpeg scales it, and the luma DC step (the level of
// smooth areas) is no coarser than the standard's.
TEST_F(ConvertTest, ChromaStepsAndTheLumaDcStepAreTheStandardsAtEveryQuality)
{
    const unsigned standardChroma[64] = {
        17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
        99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // Zigzag order: the k-th coefficient sent is natural index kZigzag[k].
    const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(64, 48, 4), {}));
    for (int q : {1, 25, 50, 60, 75, 90, 100}) {
        ASSERT_EQ(convert(dir / "in.bmp", dir / "out.jpg", q, 32, 24), BMP2JPG_OK);
        const int scaling = q < 50 ? 5000 / q : 200 - 2 * q;
        auto step = [&](unsigned v) { return std::clamp((int(v) * scaling + 50) / 100, 1, 255); };
        std::map<int, std::vector<int>> tables; // table id -> 64 steps, natural order
        for (const Segment& s : segments(test::readFile(dir / "out.jpg"))) {
            if (s.marker != 0xDB)
                continue;
            for (std::size_t p = 0; p + 65 <= s.body.size(); p += 65) {
                ASSERT_EQ(s.body[p] >> 4, 0) << "8-bit steps";
                std::vector<int> t(64);
                for (int k = 0; k < 64; ++k)
                    t[kZigzag[k]] = s.body[p + 1 + k];
                tables[s.body[p] & 15] = t;
            }
        }
        ASSERT_EQ(tables.size(), 2u) << "quality " << q;
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(tables[1][i], step(standardChroma[i])) << "quality " << q << ", step " << i;
        EXPECT_LE(tables[0][0], step(16)) << "quality " << q;
    }
}

TEST_F(ConvertTest, ReplacesAnExistingFileAndLeavesNoTemporaryFile)
{
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(40, 30, 6), {}));
    test::writeFile(dir / "out.jpg", {'o', 'l', 'd'});
    ASSERT_EQ(convert(dir / "in.bmp", dir / "out.jpg", 75, 20, 15), BMP2JPG_OK);
    Picture out;
    ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
    EXPECT_EQ(out.width, 20);
    EXPECT_EQ(test::folderEntries(dir), (std::vector<std::string>{"in.bmp", "out.jpg"}));
    // A plain new file's permissions, not mkstemp's private ones.
    const mode_t mask = umask(022);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((dir / "out.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ConvertTest, ReadsAndWritesRelativePaths)
{
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(40, 30, 6), {}));
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const int rc = convert("in.bmp", "out.jpg", 75, 20, 15);
    fs::current_path(before);
    EXPECT_EQ(rc, BMP2JPG_OK);
    EXPECT_EQ(test::folderEntries(dir), (std::vector<std::string>{"in.bmp", "out.jpg"}));
}

// --- Failures ------------------------------------------------------------------

struct Failure {
    const char* name;
    // Prepares the folder; returns the result of the conversion it makes.
    int (*run)(const fs::path& dir);
    int expected;
};

void PrintTo(const Failure& c, std::ostream* os)
{
    *os << c.name << ", refused with code " << c.expected;
}

void goodInput(const fs::path& dir)
{
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(40, 30, 8), {}));
}

const Failure kFailures[] = {
    {"input_missing",
     [](const fs::path& d) { return int(convert(d / "missing.bmp", d / "out.jpg", 75, 20, 15)); },
     BMP2JPG_ERR_INPUT_READ},
    {"input_is_a_folder",
     [](const fs::path& d) {
         fs::create_directory(d / "sub");
         return int(convert(d / "sub", d / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_INPUT_READ},
    {"input_empty",
     [](const fs::path& d) {
         test::writeFile(d / "in.bmp", {});
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_INPUT_DAMAGED},
    {"input_not_a_bitmap",
     [](const fs::path& d) {
         test::writeFile(d / "in.bmp",
                         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_INPUT_DAMAGED},
    {"input_truncated",
     [](const fs::path& d) {
         auto f = test::writeBmp(test::noisePicture(40, 30, 8), {});
         f.resize(f.size() / 2);
         test::writeFile(d / "in.bmp", f);
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_INPUT_DAMAGED},
    {"input_png_inside",
     [](const fs::path& d) {
         auto f = test::writeBmp(test::noisePicture(4, 4, 8), {});
         test::put32(f, 30, 5);
         test::writeFile(d / "in.bmp", f);
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_INPUT_UNSUPPORTED},
    {"quality_0",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "out.jpg", 0, 20, 15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"quality_101",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "out.jpg", 101, 20, 15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"quality_negative",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "out.jpg", -75, 20, 15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"width_0",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 0, 15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"height_negative",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 20, -15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"size_too_large",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 32767, 32767));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"input_path_null",
     [](const fs::path& d) {
         return int(BMP2JPGAvecRedim(nullptr, (d / "out.jpg").c_str(), 75, 20, 15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"output_path_null",
     [](const fs::path& d) {
         goodInput(d);
         return int(BMP2JPGAvecRedim((d / "in.bmp").c_str(), nullptr, 75, 20, 15));
     },
     BMP2JPG_ERR_BAD_ARGUMENT},
    {"output_folder_missing",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "nowhere" / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_OUTPUT_WRITE},
    {"output_is_a_folder",
     [](const fs::path& d) {
         goodInput(d);
         fs::create_directory(d / "out.jpg");
         return int(convert(d / "in.bmp", d / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_OUTPUT_WRITE},
    {"output_path_ends_with_slash",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d.string() + "/", 75, 20, 15));
     },
     BMP2JPG_ERR_OUTPUT_WRITE},
    {"output_folder_is_a_file",
     [](const fs::path& d) {
         goodInput(d);
         return int(convert(d / "in.bmp", d / "in.bmp" / "out.jpg", 75, 20, 15));
     },
     BMP2JPG_ERR_OUTPUT_WRITE},
};

class FailureTest : public test::TempFolderTest, public ::testing::WithParamInterface<Failure> {};

// Each failure gives its own code, leaves no file behind (no temporary file
// either) and leaves an existing output as it was.
TEST_P(FailureTest, GivesItsCodeLeavesNothingBehindAndKeepsTheOldOutput)
{
    const std::vector<std::uint8_t> old = {'o', 'l', 'd', ' ', 'j', 'p', 'g'};
    // An existing output (where the case has not put something else there).
    const fs::path existing = dir / "out.jpg";
    test::writeFile(existing, old);
    const std::string name = GetParam().name;
    if (name == "output_is_a_folder")
        fs::remove(existing);
    int rc = GetParam().run(dir);
    EXPECT_EQ(rc, GetParam().expected) << bmp2jpgErrorMessage(int16_t(rc));
    for (const std::string& e : test::folderEntries(dir))
        EXPECT_NE(e.front(), '.') << "left a temporary file: " << e;
    if (fs::is_regular_file(existing)) {
        EXPECT_TRUE(test::readFile(existing) == old) << "the existing output was changed";
    } else {
        EXPECT_EQ(name, "output_is_a_folder");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailureCodesTest, EveryFailureHasItsOwnCodeAndMessage)
{
    const int codes[] = {BMP2JPG_ERR_INPUT_READ,        BMP2JPG_ERR_INPUT_DAMAGED,
                         BMP2JPG_ERR_INPUT_UNSUPPORTED, BMP2JPG_ERR_BAD_ARGUMENT,
                         BMP2JPG_ERR_OUTPUT_WRITE,      BMP2JPG_ERR_NO_MEMORY,
                         BMP2JPG_ERR_INPUT_TOO_LARGE};
    std::set<int> distinct;
    std::set<std::string> messages;
    for (int c : codes) {
        EXPECT_LT(c, 0);
        distinct.insert(c);
        messages.insert(bmp2jpgErrorMessage(int16_t(c)));
    }
    EXPECT_EQ(distinct.size(), std::size(codes));
    messages.insert(bmp2jpgErrorMessage(BMP2JPG_OK));
    EXPECT_EQ(messages.size(), std::size(codes) + 1);
    EXPECT_STREQ(bmp2jpgErrorMessage(-99), "unknown result");
}

// A disk that fills up while the JPEG is written: a file size limit makes
// write() fail the same way. Run in a child process so the limit does not
// touch the test runner.
TEST_F(ConvertTest, FullDiskGivesTheOutputCodeAndKeepsTheOldFile)
{
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(200, 150, 9), {}));
    const std::vector<std::uint8_t> old(300, 'x');
    test::writeFile(dir / "out.jpg", old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000}; // the JPEG is some 30 KB
        setrlimit(RLIMIT_FSIZE, &limit);
        const int rc = convert(dir / "in.bmp", dir / "out.jpg", 90, 200, 150);
        _exit(rc == BMP2JPG_ERR_OUTPUT_WRITE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the conversion did not report BMP2JPG_ERR_OUTPUT_WRITE";
    EXPECT_EQ(test::folderEntries(dir), (std::vector<std::string>{"in.bmp", "out.jpg"}));
    EXPECT_TRUE(test::readFile(dir / "out.jpg") == old);
}

} // namespace
