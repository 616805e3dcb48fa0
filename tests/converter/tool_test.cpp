// The bmp2jpg command: exit statuses and messages.
#include "bmp2jpg.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// One command line of the tool, its expected exit status, and whether out.jpg must exist
// afterwards.
struct Run {
    const char* name;
    const char* args; // "$D" stands for the test's folder, which holds in.bmp
    int status;
    bool writesJpeg;
};

// gtest uses this to print the parameter when a run fails.
void PrintTo(const Run& c, std::ostream* os)
{
    *os << c.name << ": bmp2jpg " << c.args << ", status " << c.status;
}

// Usage errors must exit with 2; library errors with 10 minus the library's error code; success
// with 0.
const Run kRuns[] = {
    {"converts", "$D/in.bmp $D/out.jpg 75 32 24", 0, true},
    {"help", "--help", 0, false},
    {"no_arguments", "", 2, false},
    {"four_arguments", "$D/in.bmp $D/out.jpg 75 32", 2, false},
    {"six_arguments", "$D/in.bmp $D/out.jpg 75 32 24 1", 2, false},
    {"quality_not_a_number", "$D/in.bmp $D/out.jpg high 32 24", 2, false},
    {"width_with_units", "$D/in.bmp $D/out.jpg 75 32px 24", 2, false},
    {"input_missing", "$D/none.bmp $D/out.jpg 75 32 24", 10 - BMP2JPG_ERR_INPUT_READ, false},
    {"input_damaged", "$D/text.bmp $D/out.jpg 75 32 24", 10 - BMP2JPG_ERR_INPUT_DAMAGED, false},
    {"quality_out_of_range", "$D/in.bmp $D/out.jpg 101 32 24", 10 - BMP2JPG_ERR_BAD_ARGUMENT,
     false},
    {"width_beyond_16_bits", "$D/in.bmp $D/out.jpg 75 40000 24", 10 - BMP2JPG_ERR_BAD_ARGUMENT,
     false},
    {"output_folder_missing", "$D/in.bmp $D/no/out.jpg 75 32 24", 10 - BMP2JPG_ERR_OUTPUT_WRITE,
     false},
    {"input_over_the_pixel_limit", "$D/huge.bmp $D/out.jpg 75 32 24",
     10 - BMP2JPG_ERR_INPUT_TOO_LARGE, false},
};

// A run-length bitmap of 16 385 x 16 384 pixels, just over the converter's
// limit, in the fewest bytes such a picture can take (some 2 MB).
std::vector<std::uint8_t> overTheLimit()
{
    const std::uint32_t w = 16385, h = 16384;
    // Two 4-byte palette entries follow the 40-byte header. The data is (16385 * 16384 + 127) /
    // 128 + 2 = 2 097 282 bytes.
    const std::size_t offset = 14 + 40 + 8, data = (std::size_t(w) * h + 127) / 128 + 2;
    std::vector<std::uint8_t> f(offset + data, 0);
    f[0] = 'B';
    f[1] = 'M';
    test::put32(f, 2, std::uint32_t(f.size()));
    test::put32(f, 10, std::uint32_t(offset));
    test::put32(f, 14, 40);
    test::put32(f, 18, w);
    test::put32(f, 22, h);
    test::put16(f, 26, 1);
    test::put16(f, 28, 8);
    test::put32(f, 30, 1); // RLE8
    test::put32(f, 46, 2); // two palette entries, both black
    // The first two data bytes, 0 then 1, end the bitmap at once; the rest stay zero.
    f[offset + 1] = 1;     // end of bitmap
    return f;
}

class ToolTest : public test::TempFolderTest, public ::testing::WithParamInterface<Run> {};

TEST_P(ToolTest, ExitStatusAndMessage)
{
    // Both inputs are written for every run: a default 24-bit 64 x 48 bitmap, and bytes that are
    // not a BMP.
    test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(64, 48, 3), {}));
    test::writeFile(dir / "text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    std::string args = GetParam().args;
    // The large file is written only for the run that names it.
    if (args.find("$D/huge.bmp") != std::string::npos)
        test::writeFile(dir / "huge.bmp", overTheLimit());
    // The search restarts from the start of the string each time, until no "$D" is left.
    for (std::size_t at; (at = args.find("$D")) != std::string::npos;)
        args.replace(at, 2, dir.string());
    // The paths are single-quoted for the shell, and both output streams are captured to files in
    // the test folder.
    const std::string command = std::string("'") + BMP2JPG_TOOL + "' " + args + " >'" +
                                (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() +
                                "'";
    const int raw = std::system(command.c_str());
    // A run killed by a signal, such as a crash, has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), GetParam().status) << command;
    const auto err = test::readFile(dir / "stderr");
    const auto out = test::readFile(dir / "stdout");
    // Success must print nothing on stderr, and every failure must explain itself there.
    if (GetParam().status == 0) {
        EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
    } else {
        EXPECT_FALSE(err.empty()) << "no message on failure";
    }
    if (std::string(GetParam().name) == "help") {
        EXPECT_NE(std::string(out.begin(), out.end()).find("Exit status"), std::string::npos);
    }
    // Failing runs must not leave a partial out.jpg behind.
    EXPECT_EQ(fs::exists(dir / "out.jpg"), GetParam().writesJpeg);
    if (GetParam().writesJpeg) {
        test::Picture pic;
        ASSERT_TRUE(test::decodeJpeg(dir / "out.jpg", pic));
        // The size comes from the width and height arguments, 32 and 24.
        EXPECT_EQ(pic.width, 32);
        EXPECT_EQ(pic.height, 24);
    }
}

// Each instance is named after Run::name, so failures show which command line broke.
INSTANTIATE_TEST_SUITE_P(Table, ToolTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
