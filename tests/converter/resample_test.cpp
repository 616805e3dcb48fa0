// The resampler on its own: windows, exactness against the double-precision
// reference, flat pictures, fine stripes.
#include "resample.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

namespace {

using test::Picture;

Picture resampled(const conv::ImageView& src, int w, int h, conv::ResampleOptions opt = {})
{
    Picture out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    EXPECT_TRUE(conv::resample(src, w, h, out.bgr.data(), opt));
    return out;
}

Picture reference(const conv::ImageView& src, int w, int h)
{
    Picture out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    conv::resampleReference(src, w, h, out.bgr.data());
    return out;
}

struct Resize {
    const char* name;
    int inW, inH, outW, outH;
};

void PrintTo(const Resize& c, std::ostream* os)
{
    *os << c.name << ": " << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH;
}

std::string resizeName(const ::testing::TestParamInfo<Resize>& info)
{
    return info.param.name;
}

const Resize kResizes[] = {
    {"same_size", 40, 30, 40, 30},        {"halve", 80, 60, 40, 30},
    {"quarter", 160, 120, 40, 30},        {"by_6_25_like_4000_to_640", 250, 150, 40, 24},
    {"by_2_7_uneven", 100, 81, 37, 30},   {"slight_reduction", 101, 99, 100, 98},
    {"double", 20, 15, 40, 30},           {"upscale_99x100_to_480x485", 99, 100, 480, 485},
    {"widen_and_shrink", 30, 90, 71, 20}, {"to_one_pixel", 37, 23, 1, 1},
    {"to_one_column", 37, 23, 1, 23},     {"to_one_row", 37, 23, 37, 1},
    {"from_one_pixel", 1, 1, 9, 4},       {"from_a_thin_row", 200, 1, 30, 3},
};

// --- Windows -----------------------------------------------------------------

class WindowTest : public ::testing::TestWithParam<Resize> {};

TEST_P(WindowTest, WindowsStayInsideSumToOneAndWidenWithTheReduction)
{
    for (auto [in, out] :
         {std::pair{GetParam().inW, GetParam().outW}, {GetParam().inH, GetParam().outH}}) {
        const conv::AxisWindows w = conv::makeWindows(in, out);
        ASSERT_EQ(int(w.first.size()), out);
        EXPECT_EQ(w.stride % 8, 0);
        const double scale = double(in) / out;
        for (int i = 0; i < out; ++i) {
            SCOPED_TRACE("in " + std::to_string(in) + " out " + std::to_string(out) + " pixel " +
                         std::to_string(i));
            ASSERT_GE(w.first[i], 0);
            ASSERT_LE(w.first[i] + w.count[i], in);
            ASSERT_LE(w.count[i], w.stride);
            const float* wt = &w.weights[std::size_t(i) * w.stride];
            EXPECT_NEAR(std::accumulate(wt, wt + w.count[i], 0.0), 1.0, 1e-5);
            for (int k = w.count[i]; k < w.stride; ++k)
                EXPECT_EQ(wt[k], 0.0f);
            // Away from the edges a window covers the kernel's whole support:
            // 6 input pixels, times the reduction factor on a reduction.
            const double support = 3.0 * std::max(1.0, scale), centre = (i + 0.5) * scale;
            if (centre - support > 0 && centre + support < in) {
                EXPECT_NEAR(w.count[i], 2 * support, 1.0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowTest, ::testing::ValuesIn(kResizes), resizeName);

TEST(Lanczos3Test, KnownValues)
{
    EXPECT_DOUBLE_EQ(conv::lanczos3(0.0), 1.0);
    for (double x : {1.0, 2.0, -1.0, -2.0, 3.0, 3.5, -4.0})
        EXPECT_NEAR(conv::lanczos3(x), 0.0, 1e-12) << x;
    // sinc(0.5) sinc(1/6) = (2/pi) * (3/pi) * sin(pi/6) * 2 ... = 0.6079271
    EXPECT_NEAR(conv::lanczos3(0.5), 0.6079271, 1e-6);
    EXPECT_NEAR(conv::lanczos3(-1.5), -0.1350949, 1e-6);
}

// --- Against the reference ----------------------------------------------------

struct Kernel {
    const char* name;
    conv::ResampleOptions options;
};

void PrintTo(const Kernel& c, std::ostream* os)
{
    *os << c.name;
}
// On a processor without some vector extension, the kernels using it fall
// back to the next best, so every row runs everywhere.
const Kernel kKernels[] = {
    {"best_one_thread", {1, conv::KernelChoice::best}},
    {"best_two_threads", {2, conv::KernelChoice::best}},
    {"avx2_two_threads", {2, conv::KernelChoice::avx2}},
    {"portable_one_thread", {1, conv::KernelChoice::portable}},
    {"portable_three_threads", {3, conv::KernelChoice::portable}},
};

class ReferenceTest : public ::testing::TestWithParam<std::tuple<Resize, Kernel>> {};

TEST_P(ReferenceTest, WithinOneLevelOfTheDoublePrecisionReference)
{
    const auto& [r, k] = GetParam();
    const Picture src = test::noisePicture(r.inW, r.inH, 7);
    EXPECT_LE(test::maxAbsDiff(resampled(src.view(), r.outW, r.outH, k.options),
                               reference(src.view(), r.outW, r.outH)),
              1);
}

INSTANTIATE_TEST_SUITE_P(SizesAndKernels, ReferenceTest,
                         ::testing::Combine(::testing::ValuesIn(kResizes),
                                            ::testing::ValuesIn(kKernels)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The same picture seen bottom-up or with a fourth byte per pixel resizes the same.
TEST(ViewTest, RowOrderAndPixelSizeDoNotChangeTheResult)
{
    const Picture src = test::noisePicture(53, 41, 3);
    const Picture expected = resampled(src.view(), 17, 13);

    std::vector<std::uint8_t> flipped(src.bgr.size());
    for (int y = 0; y < src.height; ++y)
        std::copy(src.at(0, y), src.at(0, y) + src.width * 3,
                  &flipped[std::size_t(src.height - 1 - y) * src.width * 3]);
    conv::ImageView bottomUp{&flipped[std::size_t(src.height - 1) * src.width * 3], -src.width * 3,
                             src.width, src.height, 3};
    EXPECT_EQ(test::maxAbsDiff(resampled(bottomUp, 17, 13), expected), 0);

    std::vector<std::uint8_t> four(std::size_t(src.width) * src.height * 4, 0xAB);
    for (std::size_t i = 0; i < std::size_t(src.width) * src.height; ++i)
        std::copy(&src.bgr[3 * i], &src.bgr[3 * i] + 3, &four[4 * i]);
    conv::ImageView fourBytes{four.data(), src.width * 4, src.width, src.height, 4};
    EXPECT_EQ(test::maxAbsDiff(resampled(fourBytes, 17, 13), expected), 0);
}

// The vector loops read whole vectors of bytes: rows whose length is no
// multiple of the vector size must not make them read past the picture's
// last byte (here the end of a guarded buffer).
TEST(BoundsTest, NeverReadsPastThePicture)
{
    for (int width : {1, 5, 37, 43, 50}) {
        for (int pb : {3, 4}) {
            const Picture pic = test::noisePicture(width, 9, unsigned(width));
            std::vector<std::uint8_t> bytes(std::size_t(width) * 9 * pb);
            for (std::size_t i = 0; i < std::size_t(width) * 9; ++i)
                std::copy(&pic.bgr[3 * i], &pic.bgr[3 * i] + 3, &bytes[pb * i]);
            test::GuardedBytes guarded(bytes);
            const conv::ImageView topDown{guarded.data(), width * pb, width, 9, pb};
            const conv::ImageView bottomUp{guarded.data() + std::size_t(8) * width * pb,
                                           -width * pb, width, 9, pb};
            for (const auto& view : {topDown, bottomUp}) {
                // The plain loops read byte by byte, inside each row.
                const Picture expected = resampled(view, 3, 4, {1, conv::KernelChoice::portable});
                for (auto kernels : {conv::KernelChoice::best, conv::KernelChoice::avx2})
                    EXPECT_LE(test::maxAbsDiff(resampled(view, 3, 4, {1, kernels}), expected), 1)
                        << "width " << width << ", " << pb << " bytes a pixel";
            }
        }
    }
}

TEST(IdentityTest, SameSizeGivesBackTheSamePixels)
{
    const Picture src = test::noisePicture(31, 17, 9);
    EXPECT_EQ(test::maxAbsDiff(resampled(src.view(), 31, 17), src), 0);
}

// --- Flat pictures and fine stripes -------------------------------------------

class FlatTest : public ::testing::TestWithParam<Resize> {};

// Weights that do not sum to one, or a window that misses a pixel, show as a
// flat picture that is no longer flat.
TEST_P(FlatTest, FlatPictureStaysExactlyFlat)
{
    const auto& r = GetParam();
    for (std::uint8_t level : {0, 1, 128, 254, 255}) {
        const Picture src = test::flatPicture(r.inW, r.inH, level, std::uint8_t(255 - level), 77);
        EXPECT_TRUE(test::allNear(resampled(src.view(), r.outW, r.outH), level,
                                  std::uint8_t(255 - level), 77, 0))
            << "level " << int(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlatTest, ::testing::ValuesIn(kResizes), resizeName);

struct Pattern {
    const char* name;
    bool (*white)(int x, int y);
};

void PrintTo(const Pattern& c, std::ostream* os)
{
    *os << c.name;
}

const Pattern kPatterns[] = {
    {"vertical_stripes", [](int x, int) { return x % 2 == 1; }},
    {"horizontal_stripes", [](int, int y) { return y % 2 == 1; }},
    {"checkerboard", [](int x, int y) { return (x + y) % 2 == 1; }},
};

class StripeTest : public ::testing::TestWithParam<Pattern> {};

// One-pixel black and white stripes reduced four times hold no detail the
// output can show: they must come out an even mid grey, without moire.
// Within 3 output pixels of an edge (the kernel's reach at this reduction)
// the window is cut by the picture's edge and sees unequal shares of black
// and white, which shifts the grey a little there, never a pattern inside.
TEST_P(StripeTest, FineStripesReducedFourTimesGiveEvenGrey)
{
    Picture src = test::flatPicture(400, 300, 0, 0, 0);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            if (GetParam().white(x, y))
                std::fill(src.at(x, y), src.at(x, y) + 3, 255);
    const Picture out = resampled(src.view(), 100, 75);
    const int reach = 3;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const bool inside =
                x >= reach && x < out.width - reach && y >= reach && y < out.height - reach;
            const int tolerance = inside ? 1 : 12;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out.at(x, y)[c], 128, tolerance) << "pixel " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Patterns, StripeTest, ::testing::ValuesIn(kPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
