// Every file the encoder writes, whatever the picture's size and content
// and the quality, is a baseline JPEG that libjpeg-turbo decodes without a
// warning, and shows the picture: the same bytes through both entry points,
// the colours and the chroma where they belong at every edge.
#include "bmp2jpg.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace {

using test::Picture;

// What libjpeg-turbo says of a file: a frame of which kind, its sampling,
// warnings while decoding all of it.
struct Decoded {
    bool ok = false;
    bool baselineFrame = false; // SOF0, and no other frame marker
    bool progressive = true, arithmetic = true;
    int warnings = -1;
    int sampling[3][2] = {};
    Picture picture;
};

struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf back;
};

void failed(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->back, 1);
}

void quiet(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

Decoded decode(const std::vector<std::uint8_t>& bytes)
{
    Decoded d;
    // The frame markers before the first scan: SOF0 to SOF15 less DHT (C4),
    // JPG (C8) and DAC (CC).
    int frames = 0, sof0 = 0;
    for (std::size_t p = 2; p + 4 <= bytes.size() && bytes[p] == 0xFF;) {
        const int marker = bytes[p + 1];
        if (marker == 0xDA)
            break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            ++frames, sof0 += marker == 0xC0;
        p += 2 + std::size_t(bytes[p + 2] << 8 | bytes[p + 3]);
    }
    d.baselineFrame = frames == 1 && sof0 == 1;

    jpeg_decompress_struct cinfo;
    Errors err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = failed;
    err.pub.emit_message = quiet;
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        d.ok = false;
        return d;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    d.progressive = cinfo.progressive_mode;
    d.arithmetic = cinfo.arith_code;
    for (int c = 0; c < 3 && c < cinfo.num_components; ++c) {
        d.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
        d.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    Picture& out = d.picture;
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.bgr.resize(std::size_t(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.at(0, int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    d.warnings = int(err.pub.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    d.ok = true;
    return d;
}

double meanAbsDiff(const Picture& a, const Picture& b)
{
    double total = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i)
        total += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    return total / double(a.bgr.size());
}

// A picture with colour changing across it.
Picture colourRamps(int w, int h)
{
    Picture p = test::flatPicture(w, h, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = std::uint8_t(40 + 160 * x / std::max(w - 1, 1));
            px[1] = std::uint8_t(200 - 120 * y / std::max(h - 1, 1));
            px[2] = std::uint8_t(90 + 60 * std::sin(double(x + y) / 40.0));
        }
    return p;
}

struct Shape {
    const char* name;
    int width, height;
    bool noise; // else colour ramps
    int quality;
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << s.name;
}

// Sizes that end inside a block, inside a chroma block, on their edges.
const Shape kShapes[] = {
    {"one_pixel", 1, 1, false, 75},           {"one_row", 37, 1, true, 50},
    {"one_column", 1, 29, true, 75},          {"inside_a_block", 7, 5, false, 90},
    {"a_block_and_a_pixel", 9, 17, true, 50}, {"one_chroma_block", 16, 16, false, 75},
    {"odd_both_ways", 101, 67, true, 75},     {"odd_ramps", 97, 61, false, 90},
    {"email_size", 640, 480, true, 50},       {"portrait_ramps", 480, 719, false, 75},
    {"lowest_quality", 64, 48, true, 1},      {"highest_quality", 64, 48, true, 100},
};

class BaselineTest : public test::TempFolderTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(BaselineTest, DecodesAsBaselineWithoutWarningTheSameThroughBothEntryPoints)
{
    const Shape& s = GetParam();
    const Picture pic =
        s.noise ? test::noisePicture(s.width, s.height, 11) : colourRamps(s.width, s.height);
    test::writeFile(dir / "in.bmp", test::writeBmp(pic, {}));
    ASSERT_EQ(BMP2JPGAvecRedim((dir / "in.bmp").c_str(), (dir / "file.jpg").c_str(),
                               int16_t(s.quality), int16_t(s.width), int16_t(s.height)),
              BMP2JPG_OK);
    ASSERT_EQ(BMP2JPGDepuisPixels(pic.bgr.data(), std::ptrdiff_t(s.width) * 3, s.width, s.height, 3,
                                  (dir / "pixels.jpg").c_str(), int16_t(s.quality),
                                  int16_t(s.width), int16_t(s.height)),
              BMP2JPG_OK);
    const auto bytes = test::readFile(dir / "file.jpg");
    EXPECT_EQ(bytes, test::readFile(dir / "pixels.jpg")) << "the same pixels, other bytes";

    const Decoded d = decode(bytes);
    ASSERT_TRUE(d.ok) << "libjpeg-turbo refused the file";
    EXPECT_TRUE(d.baselineFrame) << "not one baseline (SOF0) frame";
    EXPECT_FALSE(d.progressive);
    EXPECT_FALSE(d.arithmetic);
    EXPECT_EQ(d.warnings, 0) << "libjpeg-turbo warned while decoding";
    EXPECT_EQ(d.sampling[0][0], 2);
    EXPECT_EQ(d.sampling[0][1], 2);
    EXPECT_EQ(d.sampling[1][0], 1);
    EXPECT_EQ(d.sampling[2][1], 1);
    ASSERT_EQ(d.picture.width, s.width);
    ASSERT_EQ(d.picture.height, s.height);
    // The colours come back where they were, up to the edges, about as
    // close as libjpeg-turbo's own file at that quality brings them: the
    // colour conversion, the chroma's halving and the edge blocks' padding
    // are right.
    const Decoded theirs = decode(test::standardJpeg(pic, s.quality));
    ASSERT_TRUE(theirs.ok);
    const double ours = meanAbsDiff(pic, d.picture), standard = meanAbsDiff(pic, theirs.picture);
    EXPECT_LE(ours, 1.2 * standard + 0.5) << "libjpeg-turbo's file: " << standard;
    std::printf("  %s: mean error %.2f levels, libjpeg-turbo's %.2f\n", s.name, ours, standard);
}

INSTANTIATE_TEST_SUITE_P(Table, BaselineTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
