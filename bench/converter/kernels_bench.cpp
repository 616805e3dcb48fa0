// Float or fixed point for the resampler? Times, on one thread, the whole
// float resampler (both passes; AVX-512 where the processor has it, AVX2,
// plain loops) against the vertical pass alone written in fixed point
// (14-bit integer weights, AVX2 pmaddwd on pairs of rows, 32-bit
// accumulators: the usual fastest integer form), on a 20-megapixel picture
// reduced to 640 x 360. The vertical pass is the bulk of the work, so if the
// fixed-point pass alone is not faster than the whole float resampler, fixed
// point has nothing to offer but lost precision. Prints figures; run by hand:
//   converter_kernels_bench [runs]
#include "resample.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#    include <immintrin.h>

namespace {

// Output row y of the vertical pass in fixed point: rows first..first+n-1 of
// `src` (bytes), 14-bit weights, rounded and clamped to bytes.
__attribute__((target("avx2"))) void verticalFixed(const conv::ImageView& src, int first,
                                                   const std::int16_t* w, int n, std::uint8_t* out)
{
    const int len = src.width * src.pixelBytes;
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        __m256i lo = _mm256_set1_epi32(1 << 13), hi = lo;
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m256i a = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.row(first + k) + i)));
            const __m256i b = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.row(first + k + 1) + i)));
            const __m256i wk = _mm256_set1_epi32(int(std::uint16_t(w[k])) |
                                                 int(std::uint32_t(std::uint16_t(w[k + 1])) << 16));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wk));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wk));
        }
        if (k < n) {
            const __m256i a = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.row(first + k) + i)));
            const __m256i wk = _mm256_set1_epi32(int(std::uint16_t(w[k])));
            lo = _mm256_add_epi32(
                lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, _mm256_setzero_si256()), wk));
            hi = _mm256_add_epi32(
                hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, _mm256_setzero_si256()), wk));
        }
        const __m256i packed =
            _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    for (; i < len; ++i) {
        int acc = 1 << 13;
        for (int k = 0; k < n; ++k)
            acc += w[k] * src.row(first + k)[i];
        out[i] = std::uint8_t(std::clamp(acc >> 14, 0, 255));
    }
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int W = 6028, H = 3391, outW = 640, outH = 360;
    std::vector<std::uint8_t> pixels(std::size_t(W) * H * 3);
    std::uint32_t s = 12345;
    for (auto& p : pixels)
        p = std::uint8_t((s = s * 1664525u + 1013904223u) >> 24);
    const conv::ImageView src{pixels.data(), W * 3, W, H, 3};

    const conv::AxisWindows v = conv::makeWindows(H, outH);
    std::vector<std::int16_t> fixedWeights(v.weights.size());
    for (std::size_t i = 0; i < v.weights.size(); ++i)
        fixedWeights[i] = std::int16_t(std::lround(v.weights[i] * 16384.0));

    std::vector<std::uint8_t> out(std::size_t(outW) * outH * 3), rows(std::size_t(W) * 3);
    std::vector<double> tBest, tFloat, tFixed, tPortable;
    for (int r = 0; r < runs; ++r) {
        double t0 = seconds();
        conv::resample(src, outW, outH, out.data(), {1, conv::KernelChoice::best});
        tBest.push_back(seconds() - t0);
        t0 = seconds();
        conv::resample(src, outW, outH, out.data(), {1, conv::KernelChoice::avx2});
        tFloat.push_back(seconds() - t0);
        t0 = seconds();
        conv::resample(src, outW, outH, out.data(), {1, conv::KernelChoice::portable});
        tPortable.push_back(seconds() - t0);
        t0 = seconds();
        for (int y = 0; y < outH; ++y)
            verticalFixed(src, v.first[y], &fixedWeights[std::size_t(y) * v.stride], v.count[y],
                          rows.data());
        tFixed.push_back(seconds() - t0);
    }
    auto median = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2] * 1e3;
    };
    std::printf("%dx%d -> %dx%d, one thread, median of %d runs\n", W, H, outW, outH, runs);
    std::printf("  float resampler, best kernels, both passes:      %7.1f ms\n", median(tBest));
    std::printf("  float resampler, AVX2 kernels, both passes:      %7.1f ms\n", median(tFloat));
    std::printf("  float resampler, portable loops, both passes:    %7.1f ms\n", median(tPortable));
    std::printf("  fixed point (14 bits, AVX2), vertical pass only: %7.1f ms\n", median(tFixed));
    return 0;
}
#else
int main()
{
    std::puts("This comparison needs an x86-64 processor and GCC or Clang.");
    return 0;
}
#endif
