// Quality for the bytes: each picture written at a quality keeps at least
// the luma SSIM that the standard tables give it at that quality (what any
// libjpeg program writes), in fewer bytes, whatever the picture is like.
#include "bmp2jpg.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using test::Picture;

// Weights the channels 0.299, 0.587 and 0.114 with bytes in blue, green, red order, so byte 2 is
// red. The result is a row-major plane of width x height values.
std::vector<double> luma(const Picture& p)
{
    std::vector<double> y(std::size_t(p.width) * p.height);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299 * p.bgr[3 * i + 2] + 0.587 * p.bgr[3 * i + 1] + 0.114 * p.bgr[3 * i];
    return y;
}

// Mean SSIM of two luma planes: 11 x 11 Gaussian window of sigma 1.5,
// K1 = 0.01, K2 = 0.03, over every position where the window fits.
double ssim(const std::vector<double>& a, const std::vector<double>& b, int w, int h)
{
    // Each weight is exp(-(i-5)^2 / 4.5) for i from 0 to 10, centred on tap 5. The weights are
    // then divided by their sum so that each window gives a weighted mean.
    double g[11], sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
    for (double& v : g)
        v /= sum;
    // An 11-wide window fits w - 10 times, so a 320 x 240 picture gives 310 x 230 positions. Both
    // sides must therefore be at least 11.
    const int ow = w - 10, oh = h - 10;
    std::vector<double> in[5], mid(std::size_t(ow) * h), out[5];
    for (auto& v : in)
        v.resize(a.size());
    // The Gaussian means of a, b, a², b² and ab give each window's two means, two variances and
    // covariance.
    for (std::size_t i = 0; i < a.size(); ++i)
        in[0][i] = a[i], in[1][i] = b[i], in[2][i] = a[i] * a[i], in[3][i] = b[i] * b[i],
        in[4][i] = a[i] * b[i];
    // The filter is separable: a horizontal pass writes mid (ow x h), then a vertical pass writes
    // out[k] (ow x oh). mid is overwritten for each of the five planes.
    for (int k = 0; k < 5; ++k) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < ow; ++x) {
                double s = 0;
                for (int i = 0; i < 11; ++i)
                    s += g[i] * in[k][std::size_t(y) * w + x + i];
                mid[std::size_t(y) * ow + x] = s;
            }
        out[k].resize(std::size_t(ow) * oh);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                double s = 0;
                for (int i = 0; i < 11; ++i)
                    s += g[i] * mid[std::size_t(y + i) * ow + x];
                out[k][std::size_t(y) * ow + x] = s;
            }
    }
    // These are (0.01 x 255)² and (0.03 x 255)², the constants for 8-bit levels.
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        const double ma = out[0][i], mb = out[1][i];
        // The variance comes as E[a²] - mean², and the covariance as E[ab] - ma x mb.
        total += (2 * ma * mb + c1) * (2 * (out[4][i] - ma * mb) + c2) /
                 ((ma * ma + mb * mb + c1) * (out[2][i] - ma * ma + out[3][i] - mb * mb + c2));
    }
    return total / double(out[0].size());
}

// Pictures of different kinds, 320 x 240.
struct Kind {
    const char* name;
    Picture (*make)();
};

void PrintTo(const Kind& c, std::ostream* os)
{
    *os << c.name;
}

// Integer division keeps blue at 200 to 239 before the ripple of ±5 is added, so the sum stays
// under 256. Green runs from 120 to 179 and red from 60 to 89.
Picture smoothSky()
{
    Picture p = test::flatPicture(320, 240, 0, 0, 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = std::uint8_t(200 + 40 * y / p.height + 5 * std::sin(x / 23.0));
            px[1] = std::uint8_t(120 + 60 * y / p.height);
            px[2] = std::uint8_t(60 + 30 * x / p.width);
        }
    return p;
}

// Squeezes the seeded noise into greenish ranges: blue 30 to 93, green 60 to 187, red 40 to 125.
Picture grassLikeNoise()
{
    Picture p = test::noisePicture(320, 240, 17);
    for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
        p.bgr[i] = std::uint8_t(p.bgr[i] / 4 + 30);
        p.bgr[i + 1] = std::uint8_t(p.bgr[i + 1] / 2 + 60);
        p.bgr[i + 2] = std::uint8_t(p.bgr[i + 2] / 3 + 40);
    }
    return p;
}

// On a 240 grey ground, pixels in every third diagonal band of 9 x 13 cells, plus those where (x²
// + y²) % 1013 < 200, get a dark grey from 20 to 59.
Picture sharpEdges()
{
    Picture p = test::flatPicture(320, 240, 240, 240, 240);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if ((x / 9 + y / 13) % 3 == 0 || (x * x + y * y) % 1013 < 200)
                std::fill(p.at(x, y), p.at(x, y) + 3, std::uint8_t(20 + (x + y) % 40));
    return p;
}

// Rows 120 to 239 are copied from the noise picture, which leaves a hard boundary under the smooth
// top half. Each row is copied as 3 x width bytes from at(0, y).
Picture mixed()
{
    Picture p = smoothSky();
    const Picture noise = grassLikeNoise();
    for (int y = p.height / 2; y < p.height; ++y)
        std::copy(noise.at(0, y), noise.at(0, y) + 3 * p.width, p.at(0, y));
    return p;
}

// Combined with qualities 50 and 75, these four kinds give eight test instances.
const Kind kKinds[] = {
    {"smooth_sky", smoothSky},
    {"grass_like_noise", grassLikeNoise},
    {"sharp_edges", sharpEdges},
    {"sky_over_grass", mixed},
};

class QualityTest : public test::TempFolderTest,
                    public ::testing::WithParamInterface<std::tuple<Kind, int>> {};

TEST_P(QualityTest, KeepsTheStandardTablesLumaSsimInFewerBytes)
{
    const auto& [kind, quality] = GetParam();
    const Picture pic = kind.make();
    test::writeFile(dir / "in.bmp", test::writeBmp(pic, {}));
    // The target size equals the picture's own size.
    ASSERT_EQ(BMP2JPGAvecRedim((dir / "in.bmp").c_str(), (dir / "ours.jpg").c_str(),
                               int16_t(quality), int16_t(pic.width), int16_t(pic.height)),
              BMP2JPG_OK);
    // A copy of quality: clang 14 cannot capture a structured binding.
    test::writeFile(dir / "standard.jpg", [&, quality = quality] {
        const auto b = test::standardJpeg(pic, quality);
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }());
    Picture ours, standard;
    ASSERT_TRUE(test::decodeJpeg(dir / "ours.jpg", ours));
    ASSERT_TRUE(test::decodeJpeg(dir / "standard.jpg", standard));
    const std::vector<double> y = luma(pic);
    // Both decoded pictures are scored against the luma of the original, not against each other.
    const double ssimOurs = ssim(y, luma(ours), pic.width, pic.height);
    const double ssimStandard = ssim(y, luma(standard), pic.width, pic.height);
    // A drop in SSIM of up to 0.001 below the standard tables is tolerated.
    EXPECT_GE(ssimOurs, ssimStandard - 0.001)
        << "ours " << ssimOurs << ", standard tables " << ssimStandard;
    const auto oursBytes = std::filesystem::file_size(dir / "ours.jpg");
    const auto standardBytes = std::filesystem::file_size(dir / "standard.jpg");
    // The byte count must be strictly smaller; equal sizes fail.
    EXPECT_LT(oursBytes, standardBytes);
    std::printf("  %s at %d: SSIM %+.5f, bytes x %.3f\n", kind.name, quality,
                ssimOurs - ssimStandard, double(oursBytes) / double(standardBytes));
}

// The names read like smooth_sky_at_50.
INSTANTIATE_TEST_SUITE_P(KindsAndQualities, QualityTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::Values(50, 75)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_at_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
