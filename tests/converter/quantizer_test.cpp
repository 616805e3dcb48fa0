// The quantizer that chooses each block's levels by rate against
// distortion: on synthetic blocks whose best levels are known, against an
// exhaustive search of every choice, and against plain rounding.
#include "jpeg_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The natural index of the k-th coefficient of the zigzag order.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using Block = std::array<float, 64>;
using Levels = std::array<short, 64>;

struct Tables {
    Block step, weight;
    std::array<float, 256> bits;
};

// Steps of 10, every error weighed alike, every symbol 4 bits but the end
// of block (2) and sixteen zeros (11).
Tables plainTables()
{
    Tables s;
    s.step.fill(10.0f);
    s.weight.fill(1.0f);
    s.bits.fill(4.0f);
    s.bits[0x00] = 2.0f;
    s.bits[0xF0] = 11.0f;
    return s;
}

Levels quantize(const Block& coef, const Tables& s, float lambda)
{
    Levels out;
    out.fill(99);
    conv_quantize_block(coef.data(), s.step.data(), s.weight.data(), lambda, s.bits.data(),
                        out.data());
    return out;
}

double distortion(const Block& coef, const Levels& l, const Tables& s)
{
    double d = 0;
    for (int k = 1; k < 64; ++k) {
        const double e = coef[k] - double(l[k]) * s.step[k];
        d += s.weight[k] * e * e;
    }
    return d;
}

Levels rounded(const Block& coef, const Tables& s)
{
    Levels l;
    for (int k = 0; k < 64; ++k)
        l[k] = short(std::lround(coef[k] / s.step[k]));
    return l;
}

// --- Synthetic blocks whose best levels are known ------------------------------

struct Case {
    const char* name;
    int zigzagPosition; // of the one coefficient set (0: none)
    float value;        // its value (steps are 10)
    float symbolBits;   // the code length of its run/size symbol
    float lambda;
    int expected; // its level
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// With steps of 10 and weights of 1, a lone coefficient of 11 right after
// the DC costs 1 kept as 1 (error 1, squared) against 121 dropped, and its
// symbol and sign bit (3 bits here) against nothing: kept while lambda x 3
// < 120. At the 40th position it needs two runs of sixteen zeros first
// (2 x 11 bits), so the same lambda drops it. A 43 costs 9 as a 4 (size 3)
// and 169 as a 3 (size 2), one bit less: the 3 once a bit is worth 160.
const Case kCases[] = {
    {"zeros_stay_zeros", 0, 0.0f, 4.0f, 50.0f, 0},
    {"under_half_a_step_is_zero_even_for_free", 5, 4.9f, 1.0f, 0.0f, 0},
    {"just_above_its_step_kept_when_its_bits_are_cheap", 1, 11.0f, 2.0f, 20.0f, 1},
    {"just_above_its_step_dropped_when_its_bits_cost_more", 1, 11.0f, 2.0f, 60.0f, 0},
    {"far_down_the_zigzag_dropped_at_the_same_lambda", 40, 11.0f, 2.0f, 20.0f, 0},
    {"far_down_the_zigzag_kept_when_bits_are_cheap", 40, 11.0f, 2.0f, 3.0f, 1},
    {"negative_kept_with_its_sign", 1, -11.0f, 2.0f, 20.0f, -1},
    {"rounded_level_kept_while_a_bit_is_cheap", 3, 43.0f, 4.0f, 100.0f, 4},
    {"level_below_when_its_smaller_size_pays", 3, 43.0f, 4.0f, 200.0f, 3},
    {"no_lambda_rounds", 7, 26.0f, 16.0f, 0.0f, 3},
};

class QuantizerCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(QuantizerCaseTest, ChoosesTheLevelTheRateAndDistortionCall)
{
    const Case& c = GetParam();
    Tables s = plainTables();
    Block coef{};
    coef[0] = 123.0f; // the DC: rounded whatever lambda
    const int k = kZigzag[c.zigzagPosition];
    if (c.zigzagPosition > 0) {
        coef[k] = c.value;
        const int run = (c.zigzagPosition - 1) % 16;
        for (int size = 1; size <= 3; ++size)
            s.bits[std::size_t(run << 4 | size)] = c.symbolBits;
    }
    const Levels l = quantize(coef, s, c.lambda);
    EXPECT_EQ(l[0], 12) << "the DC is rounded";
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(l[i], i == k && c.zigzagPosition > 0 ? c.expected : 0) << "coefficient " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, QuantizerCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Against every choice, and against rounding --------------------------------

// Code lengths shaped like a photo's: short for short runs of small levels.
Tables photoLikeTables(std::mt19937& rng)
{
    Tables s;
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    for (int k = 0; k < 64; ++k) {
        const int u = k % 8, v = k / 8;
        s.step[k] = std::round(8.0f + 6.0f * float(u + v) + 3.0f * jitter(rng));
        s.weight[k] = 100.0f / (s.step[k] * s.step[k]);
    }
    for (int sym = 0; sym < 256; ++sym) {
        const int run = sym >> 4, size = sym & 15;
        s.bits[std::size_t(sym)] =
            std::min(16.0f, 2.0f + 0.8f * float(run) + 1.1f * float(size) + jitter(rng));
    }
    s.bits[0x00] = 3.0f;
    s.bits[0xF0] = 10.0f;
    return s;
}

// A few coefficients of 0.5 to 3.5 steps at random positions, the others
// under half a step: every choice of the quantizer (each of those rounded,
// one less, or zero) can be tried.
TEST(QuantizerTest, FindsTheCheapestOfEveryChoiceOfLevels)
{
    std::mt19937 rng(30);
    for (int trial = 0; trial < 300; ++trial) {
        const Tables s = photoLikeTables(rng);
        Block coef{};
        std::uniform_real_distribution<float> small(-0.45f, 0.45f), big(0.5f, 3.5f);
        for (int k = 1; k < 64; ++k)
            coef[k] = small(rng) * s.step[k];
        int chosen[4];
        for (int& p : chosen) {
            p = kZigzag[1 + int(rng() % 63)];
            coef[p] = big(rng) * s.step[p] * (rng() % 2 ? 1.0f : -1.0f);
        }
        const float lambda = 10.0f * float(trial % 7);
        const Levels best = quantize(coef, s, lambda);
        const double bestCost =
            distortion(coef, best, s) + lambda * conv_block_bits(best.data(), s.bits.data());

        double cheapest = 1e30;
        for (int choice = 0; choice < 81; ++choice) {
            Levels l{};
            l[0] = best[0];
            for (int i = 0, c = choice; i < 4; ++i, c /= 3) {
                const int p = chosen[i];
                const int r = std::abs(int(std::lround(coef[p] / s.step[p])));
                const int level = c % 3 == 0 ? 0 : c % 3 == 1 ? r : std::max(r - 1, 0);
                l[p] = short(coef[p] < 0 ? -level : level);
            }
            cheapest = std::min(cheapest, distortion(coef, l, s) +
                                              lambda * conv_block_bits(l.data(), s.bits.data()));
        }
        ASSERT_LE(bestCost, cheapest * (1 + 1e-5) + 1e-3) << "trial " << trial;
        for (int k = 1; k < 64; ++k) {
            if (std::abs(coef[k]) < 0.5f * s.step[k]) {
                ASSERT_EQ(best[k], 0) << "trial " << trial << ", coefficient " << k;
            }
        }
    }
}

// On blocks like a photo's, the chosen levels never cost more bits than
// the rounded ones, and never more bits and distortion together; with no
// weight on the bits they are the rounded ones.
TEST(QuantizerTest, NeverCostsMoreBitsThanRoundingAndRoundsWhenBitsAreFree)
{
    std::mt19937 rng(7);
    int fewerBits = 0;
    for (int trial = 0; trial < 500; ++trial) {
        const Tables s = photoLikeTables(rng);
        Block coef;
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        coef[0] = 300.0f * gauss(rng);
        for (int k = 1; k < 64; ++k)
            coef[k] = gauss(rng) * 60.0f / float(1 + k % 8 + k / 8);
        const Levels r = rounded(coef, s);
        ASSERT_EQ(quantize(coef, s, 0.0f), r) << "trial " << trial;
        const float lambda = 5.0f + 5.0f * float(trial % 10);
        const Levels l = quantize(coef, s, lambda);
        EXPECT_EQ(l[0], r[0]);
        const float bits = conv_block_bits(l.data(), s.bits.data());
        const float roundedBits = conv_block_bits(r.data(), s.bits.data());
        ASSERT_LE(bits, roundedBits + 1e-3f) << "trial " << trial;
        ASSERT_LE(distortion(coef, l, s) + lambda * bits,
                  (distortion(coef, r, s) + lambda * roundedBits) * (1 + 1e-5))
            << "trial " << trial;
        fewerBits += bits < roundedBits;
    }
    EXPECT_GT(fewerBits, 250) << "the quantizer should save bits on most blocks";
}

// --- The encoder when a row cannot be had -----------------------------------

struct FailingRows {
    int width, failAt; // the first row that cannot be had (-1: none)
    std::vector<std::uint8_t> row;
    int furthest = -1;
    static const std::uint8_t* get(void* self, int y)
    {
        auto& r = *static_cast<FailingRows*>(self);
        r.furthest = std::max(r.furthest, y);
        if (y == r.failAt)
            return nullptr;
        for (int x = 0; x < r.width; ++x) { // a ramp, different on every row
            r.row[std::size_t(3 * x)] = std::uint8_t(x * 5 + y);
            r.row[std::size_t(3 * x + 1)] = std::uint8_t(y * 7);
            r.row[std::size_t(3 * x + 2)] = std::uint8_t(255 - x);
        }
        return r.row.data();
    }
};

// The encoder asks for the rows in order; the first it cannot have ends the
// encoding there, with no bytes, whichever row of the blocks it is.
TEST(EncoderTest, StopsWithNoBytesAtTheFirstRowItCannotHave)
{
    const int width = 37, height = 29; // edge blocks on both sides
    for (const int failAt : {0, 7, 8, 16, 17, height - 1, -1}) {
        FailingRows rows{width, failAt, std::vector<std::uint8_t>(std::size_t(3 * width))};
        unsigned char* jpeg = reinterpret_cast<unsigned char*>(&rows); // overwritten
        unsigned long size = 99;
        const int rc =
            conv_encode_jpeg(&FailingRows::get, &rows, width, height, 75, 0.8, &jpeg, &size);
        if (failAt < 0) {
            EXPECT_EQ(rc, CONV_JPEG_OK);
            EXPECT_NE(jpeg, nullptr);
            EXPECT_GT(size, 100u);
            EXPECT_EQ(rows.furthest, height - 1);
            std::free(jpeg);
            continue;
        }
        EXPECT_EQ(rc, CONV_JPEG_NO_ROW) << "failing at row " << failAt;
        EXPECT_EQ(jpeg, nullptr) << "failing at row " << failAt;
        EXPECT_EQ(size, 0u) << "failing at row " << failAt;
        EXPECT_EQ(rows.furthest, failAt) << "asked past the row it could not have";
    }
}

} // namespace
