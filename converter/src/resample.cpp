// How the resize runs.
//
// Two separable passes in float, the vertical one first. The vertical pass
// reads the source rows where they lie (in the mapped bitmap) and makes each
// output row a weighted sum of whole input rows: the same weight for every
// byte of a row, so one loop covers blue, green and red at once over
// contiguous memory, 16 floats a step with AVX-512 (8 with AVX2). On a photo
// reduction this is nearly all the work (20 megapixels to 640 x 360: some
// 370 million multiply-adds), and doing it first means the horizontal pass
// runs over the output's rows only. The horizontal pass splits each row into
// channel planes and takes, per output pixel, a dot product of its window.
//
// Float or fixed point: measured with converter_kernels_bench (6028 x 3391 to
// 640 x 360, one thread, on the development machine): the whole float
// resampler takes 25 ms with its AVX-512 vertical pass and 33 ms with AVX2; a
// fixed-point vertical pass alone (14-bit weights, pmaddwd, AVX2) 22 ms. Fixed
// point would gain about a quarter on processors without AVX-512 and nothing
// on this one, while float needs no rounding between the passes: results
// stay within one level of the double-precision reference and a flat picture
// stays exactly flat. Float it is.
//
// No integer box pre-shrink for the reductions of photos: the whole
// conversion already takes about a tenth of Pillow's time without it, and a
// box pre-filter softens the finest detail the output can still show (at a 4x
// reduction a 2-pixel box keeps only 92 % of the contrast at the output's
// Nyquist frequency), which the SSIM target has no room for.
//
// Bounded cost, whatever the shape. Two things would otherwise grow without
// bound on pictures no camera makes, such as a bitmap 16 777 216 x 1 (a
// 131 KB run-length file) made 640 x 480:
// - A window spans 6 input pixels per output pixel, so a reduction by a
//   factor f has windows of 6 f taps: tables of 6 f x output floats, and
//   rows of planes as long as the input (for 16 777 216 to 640: 400 MB
//   each). Along an axis longer than any JPEG's (65 535 pixels) reduced 32x
//   or more, blocks of floor(f / 8) whole pixels are first averaged
//   (integers, one rounding), which leaves the filter proper a reduction by
//   8 to 16: the box then spans at most an eighth of an output pixel and
//   keeps 99.4 % of the contrast at the output's Nyquist frequency. Tables
//   and rows then stay within some 100 floats per output pixel, and the
//   average costs 3 additions per input sample.
// - The vertical pass first costs the input's width times the output's
//   height times the window, the horizontal pass first the input's height
//   times the output's width times its window. For a photo both are about
//   the same, and the vertical pass first is kept; where the horizontal pass
//   first costs less than half (a long thin strip made tall, say), it runs
//   first, once over each input row, into floats, and the vertical pass then
//   runs over those. The smaller of the two products is at most the mean of
//   the input's and the output's pixel counts, so either way the work grows
//   with the pixels in and out, never with their product.
// The resampler counts its multiply-adds (Resampler::work()), which the
// tests bound by the pixels in and out.

#include "resample.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#    include <immintrin.h>
#    define CONV_HAVE_AVX2_PATH 1
#endif

namespace conv {

double lanczos3(double x)
{
    x = std::fabs(x);
    if (x >= 3.0)
        return 0.0;
    if (x < 1e-9)
        return 1.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

AxisWindows makeWindows(int inSize, int outSize)
{
    return makeWindows(inSize, outSize, static_cast<double>(inSize) / outSize);
}

AxisWindows makeWindows(int inSize, int outSize, double scale)
{
    AxisWindows w;
    const double stretch = std::max(scale, 1.0);
    const double support = 3.0 * stretch;
    // Input pixel i has its centre at i + 0.5 and takes part when that centre
    // lies strictly within `support` of the output pixel's centre.
    const int widest = static_cast<int>(std::ceil(2.0 * support)) + 1;
    w.stride = (std::min(widest, inSize) + 7) / 8 * 8;
    w.first.resize(outSize);
    w.count.resize(outSize);
    w.weights.assign(static_cast<std::size_t>(outSize) * w.stride, 0.0f);
    std::vector<double> tmp(w.stride);
    for (int i = 0; i < outSize; ++i) {
        const double centre = (i + 0.5) * scale;
        int lo = static_cast<int>(std::floor(centre - support - 0.5)) + 1;
        int hi = static_cast<int>(std::ceil(centre + support - 0.5)) - 1;
        lo = std::max(lo, 0);
        hi = std::min(hi, inSize - 1);
        if (hi <
            lo) // cannot happen for a support of at least 3 pixels; keep the window valid anyway
            hi = lo = std::clamp(static_cast<int>(centre), 0, inSize - 1);
        const int n = std::min(hi - lo + 1, w.stride);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            tmp[k] = lanczos3((lo + k + 0.5 - centre) / stretch);
            sum += tmp[k];
        }
        float* dst = &w.weights[static_cast<std::size_t>(i) * w.stride];
        for (int k = 0; k < n; ++k)
            dst[k] = static_cast<float>(sum != 0.0 ? tmp[k] / sum : 1.0 / n);
        w.first[i] = lo;
        w.count[i] = n;
    }
    return w;
}

namespace {

inline std::uint8_t toByte(float v)
{
    v = std::min(std::max(v, 0.0f), 255.0f);
    return static_cast<std::uint8_t>(v + 0.5f);
}

// The vertical pass for one output row: out[i] = sum over k of w[k] times
// byte i of input row first + k, for every byte of the row (all channels at
// once: the same weight applies to each).
void verticalGeneric(const ImageView& src, int first, const float* w, int n, float* out)
{
    const int len = src.width * src.pixelBytes;
    std::fill(out, out + len, 0.0f);
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* r = src.row(first + k);
        const float wk = w[k];
        for (int i = 0; i < len; ++i)
            out[i] += wk * r[i];
    }
}

// The horizontal pass for one output row, from the three channel planes of
// the vertical pass's result.
void horizontalGeneric(const float* const planes[3], const AxisWindows& h, int outWidth,
                       std::uint8_t* out)
{
    for (int x = 0; x < outWidth; ++x) {
        const float* w = &h.weights[static_cast<std::size_t>(x) * h.stride];
        const int f = h.first[x], n = h.count[x];
        for (int c = 0; c < 3; ++c) {
            const float* p = planes[c] + f;
            float acc = 0.0f;
            for (int k = 0; k < n; ++k)
                acc += w[k] * p[k];
            out[3 * x + c] = toByte(acc);
        }
    }
}

#ifdef CONV_HAVE_AVX2_PATH
__attribute__((target("avx2,fma"))) inline __m256 bytesToFloats(const std::uint8_t* p)
{
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b));
}

// verticalGeneric with AVX2: 64 bytes of the row per step, in eight
// independent accumulators so the multiply-adds can overlap.
__attribute__((target("avx2,fma"))) void verticalAvx2(const ImageView& src, int first,
                                                      const float* w, int n, float* out)
{
    const int len = src.width * src.pixelBytes;
    const std::uint8_t* base = src.row(first);
    const std::ptrdiff_t stride = src.stride;
    int i = 0;
    for (; i + 64 <= len; i += 64) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0,
               a7 = a0;
        const std::uint8_t* r = base + i;
        for (int k = 0; k < n; ++k, r += stride) {
            const __m256 wk = _mm256_set1_ps(w[k]);
            a0 = _mm256_fmadd_ps(wk, bytesToFloats(r), a0);
            a1 = _mm256_fmadd_ps(wk, bytesToFloats(r + 8), a1);
            a2 = _mm256_fmadd_ps(wk, bytesToFloats(r + 16), a2);
            a3 = _mm256_fmadd_ps(wk, bytesToFloats(r + 24), a3);
            a4 = _mm256_fmadd_ps(wk, bytesToFloats(r + 32), a4);
            a5 = _mm256_fmadd_ps(wk, bytesToFloats(r + 40), a5);
            a6 = _mm256_fmadd_ps(wk, bytesToFloats(r + 48), a6);
            a7 = _mm256_fmadd_ps(wk, bytesToFloats(r + 56), a7);
        }
        _mm256_storeu_ps(out + i, a0);
        _mm256_storeu_ps(out + i + 8, a1);
        _mm256_storeu_ps(out + i + 16, a2);
        _mm256_storeu_ps(out + i + 24, a3);
        _mm256_storeu_ps(out + i + 32, a4);
        _mm256_storeu_ps(out + i + 40, a5);
        _mm256_storeu_ps(out + i + 48, a6);
        _mm256_storeu_ps(out + i + 56, a7);
    }
    for (; i + 8 <= len; i += 8) {
        __m256 a = _mm256_setzero_ps();
        const std::uint8_t* r = base + i;
        for (int k = 0; k < n; ++k, r += stride)
            a = _mm256_fmadd_ps(_mm256_set1_ps(w[k]), bytesToFloats(r), a);
        _mm256_storeu_ps(out + i, a);
    }
    for (; i < len; ++i) {
        float a = 0.0f;
        const std::uint8_t* r = base + i;
        for (int k = 0; k < n; ++k, r += stride)
            a += w[k] * *r;
        out[i] = a;
    }
}

__attribute__((target("avx512f"))) inline __m512 bytesToFloats16(const std::uint8_t* p)
{
    // The zero-masked forms: the plain ones trip GCC 12's uninitialized warning.
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_maskz_cvtepu8_epi32(0xFFFF, b));
}

// verticalAvx2 with 16-float AVX-512 vectors: half the instructions for the
// resampler's heaviest loop.
__attribute__((target("avx512f,avx2,fma"))) void verticalAvx512(const ImageView& src, int first,
                                                                const float* w, int n, float* out)
{
    const int len = src.width * src.pixelBytes;
    const std::uint8_t* base = src.row(first);
    const std::ptrdiff_t stride = src.stride;
    int i = 0;
    for (; i + 128 <= len; i += 128) {
        __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0,
               a7 = a0;
        const std::uint8_t* r = base + i;
        for (int k = 0; k < n; ++k, r += stride) {
            const __m512 wk = _mm512_set1_ps(w[k]);
            a0 = _mm512_fmadd_ps(wk, bytesToFloats16(r), a0);
            a1 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 16), a1);
            a2 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 32), a2);
            a3 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 48), a3);
            a4 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 64), a4);
            a5 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 80), a5);
            a6 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 96), a6);
            a7 = _mm512_fmadd_ps(wk, bytesToFloats16(r + 112), a7);
        }
        _mm512_storeu_ps(out + i, a0);
        _mm512_storeu_ps(out + i + 16, a1);
        _mm512_storeu_ps(out + i + 32, a2);
        _mm512_storeu_ps(out + i + 48, a3);
        _mm512_storeu_ps(out + i + 64, a4);
        _mm512_storeu_ps(out + i + 80, a5);
        _mm512_storeu_ps(out + i + 96, a6);
        _mm512_storeu_ps(out + i + 112, a7);
    }
    for (; i + 16 <= len; i += 16) {
        __m512 a = _mm512_setzero_ps();
        const std::uint8_t* r = base + i;
        for (int k = 0; k < n; ++k, r += stride)
            a = _mm512_fmadd_ps(_mm512_set1_ps(w[k]), bytesToFloats16(r), a);
        _mm512_storeu_ps(out + i, a);
    }
    for (; i < len; ++i) {
        float a = 0.0f;
        const std::uint8_t* r = base + i;
        for (int k = 0; k < n; ++k, r += stride)
            a += w[k] * *r;
        out[i] = a;
    }
}

// horizontalGeneric with AVX2, 8 taps at a time; the weights past a window's
// count are zero and the planes carry 8 zeros past their end. The three
// channel sums are reduced together and rounded as one vector.
__attribute__((target("avx2,fma"))) void horizontalAvx2(const float* const planes[3],
                                                        const AxisWindows& h, int outWidth,
                                                        std::uint8_t* out)
{
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
    for (int x = 0; x < outWidth; ++x) {
        const float* w = &h.weights[static_cast<std::size_t>(x) * h.stride];
        const int f = h.first[x], n = (h.count[x] + 7) & ~7;
        __m256 b = _mm256_setzero_ps(), g = b, r = b;
        for (int k = 0; k < n; k += 8) {
            const __m256 wk = _mm256_loadu_ps(w + k);
            b = _mm256_fmadd_ps(wk, _mm256_loadu_ps(planes[0] + f + k), b);
            g = _mm256_fmadd_ps(wk, _mm256_loadu_ps(planes[1] + f + k), g);
            r = _mm256_fmadd_ps(wk, _mm256_loadu_ps(planes[2] + f + k), r);
        }
        // [b g r r] = the sums of each vector's 8 lanes.
        const __m256 bg = _mm256_hadd_ps(b, g), rr = _mm256_hadd_ps(r, r);
        const __m256 q = _mm256_hadd_ps(bg, rr);
        __m128 sums = _mm_add_ps(_mm256_castps256_ps128(q), _mm256_extractf128_ps(q, 1));
        // As toByte: clamp to 0..255, add a half, truncate.
        sums = _mm_add_ps(_mm_min_ps(_mm_max_ps(sums, zero), top), half);
        const __m128i i32 = _mm_cvttps_epi32(sums);
        const std::uint32_t bytes = static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(i32, i32), _mm_setzero_si128())));
        std::memcpy(out + 3 * x, &bytes, 3);
    }
}
// Splits a row of interleaved blue, green, red floats into three planes,
// 8 pixels at a time: two blends gather each channel's lanes from the three
// vectors, one permutation puts them in order.
__attribute__((target("avx2,fma"))) void splitAvx2(const float* row, int width, int pixelBytes,
                                                   float* const planes[3])
{
    int x = 0;
    if (pixelBytes == 3) {
        const __m256i order0 = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
        const __m256i order1 = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
        const __m256i order2 = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
        for (; x + 8 <= width; x += 8) {
            const float* p = row + 3 * x;
            const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8),
                         c = _mm256_loadu_ps(p + 16);
            // Lane i of a, b, c holds channel i % 3, (i + 2) % 3, (i + 1) % 3.
            const __m256 c0 = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24);
            const __m256 c1 = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49);
            const __m256 c2 = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92);
            _mm256_storeu_ps(planes[0] + x, _mm256_permutevar8x32_ps(c0, order0));
            _mm256_storeu_ps(planes[1] + x, _mm256_permutevar8x32_ps(c1, order1));
            _mm256_storeu_ps(planes[2] + x, _mm256_permutevar8x32_ps(c2, order2));
        }
    }
    for (; x < width; ++x) {
        planes[0][x] = row[pixelBytes * x];
        planes[1][x] = row[pixelBytes * x + 1];
        planes[2][x] = row[pixelBytes * x + 2];
    }
}
#endif

void splitGeneric(const float* row, int width, int pixelBytes, float* const planes[3])
{
    for (int x = 0; x < width; ++x) {
        planes[0][x] = row[pixelBytes * x];
        planes[1][x] = row[pixelBytes * x + 1];
        planes[2][x] = row[pixelBytes * x + 2];
    }
}

// The passes when the horizontal one runs first (see Resampler::State).

// Splits a row of bytes into three float planes.
void splitBytes(const std::uint8_t* row, int width, int pixelBytes, float* const planes[3])
{
    for (int x = 0; x < width; ++x) {
        planes[0][x] = row[pixelBytes * x];
        planes[1][x] = row[pixelBytes * x + 1];
        planes[2][x] = row[pixelBytes * x + 2];
    }
}

// The horizontal pass into floats, blue, green and red interleaved, without
// rounding.
void horizontalToFloats(const float* const planes[3], const AxisWindows& h, int outWidth,
                        float* out)
{
    for (int x = 0; x < outWidth; ++x) {
        const float* w = &h.weights[static_cast<std::size_t>(x) * h.stride];
        const int f = h.first[x], n = h.count[x];
        for (int c = 0; c < 3; ++c) {
            const float* p = planes[c] + f;
            float acc = 0.0f;
            for (int k = 0; k < n; ++k)
                acc += w[k] * p[k];
            out[3 * x + c] = acc;
        }
    }
}

// The vertical pass over rows of floats `rowFloats` apart: each output float
// is the weighted sum of the same float in rows first .. first + n - 1.
void verticalFloats(const float* rows, std::size_t rowFloats, int first, const float* w, int n,
                    float* out)
{
    std::fill(out, out + rowFloats, 0.0f);
    for (int k = 0; k < n; ++k) {
        const float* r = rows + (first + k) * rowFloats;
        const float wk = w[k];
        for (std::size_t i = 0; i < rowFloats; ++i)
            out[i] += wk * r[i];
    }
}

using VerticalFn = void (*)(const ImageView&, int, const float*, int, float*);
using HorizontalFn = void (*)(const float* const[3], const AxisWindows&, int, std::uint8_t*);
using SplitFn = void (*)(const float*, int, int, float* const[3]);

struct Kernels {
    VerticalFn vertical = verticalGeneric;
    SplitFn split = splitGeneric;
    HorizontalFn horizontal = horizontalGeneric;
};

const Kernels& kernels(KernelChoice choice)
{
    static const Kernels plain;
    static const Kernels best = [] {
        Kernels r;
#ifdef CONV_HAVE_AVX2_PATH
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            r.vertical = verticalAvx2;
            r.split = splitAvx2;
            r.horizontal = horizontalAvx2;
            if (__builtin_cpu_supports("avx512f"))
                r.vertical = verticalAvx512;
        }
#endif
        return r;
    }();
    static const Kernels avx2 = [] {
        Kernels r = best;
#ifdef CONV_HAVE_AVX2_PATH
        if (r.vertical == verticalAvx512)
            r.vertical = verticalAvx2;
#endif
        return r;
    }();
    switch (choice) {
    case KernelChoice::portable:
        return plain;
    case KernelChoice::avx2:
        return avx2;
    default:
        return best;
    }
}

// How much of the work each order of the passes costs, in multiply-adds.
struct PassCosts {
    double verticalFirst;
    double horizontalFirst;
};

double windowTaps(const AxisWindows& w)
{
    double taps = 0.0;
    for (int n : w.count)
        taps += n;
    return taps;
}

PassCosts passCosts(const ImageView& src, const AxisWindows& h, const AxisWindows& v, int outWidth,
                    int outHeight)
{
    const double hTaps = 3.0 * windowTaps(h), vTaps = windowTaps(v);
    return {vTaps * src.width * src.pixelBytes + double(outHeight) * hTaps,
            double(src.height) * hTaps + vTaps * outWidth * 3.0};
}

// One thread's scratch rows. Vertical pass first: its result for one output
// row, and that row's three channel planes for the horizontal pass.
// Horizontal pass first: the vertical pass's result for one output row.
class RowWorker {
public:
    bool init(const ImageView& src, bool horizontalFirst, int outWidth)
    {
        if (horizontalFirst) {
            rowLen_ = static_cast<std::size_t>(outWidth) * 3;
            planeLen_ = 0;
        } else {
            rowLen_ = static_cast<std::size_t>(src.width) * src.pixelBytes;
            planeLen_ = static_cast<std::size_t>(src.width) + 8;
        }
        buf_.reset(new (std::nothrow) float[rowLen_ + 3 * planeLen_]);
        if (!buf_)
            return false;
        // The planes end with 8 zeros that the 8-wide horizontal loop may read.
        std::fill(buf_.get() + rowLen_, buf_.get() + rowLen_ + 3 * planeLen_, 0.0f);
        return true;
    }

    // Output rows [y0, y1): the vertical pass over the input rows each needs,
    // straight from the source, then the horizontal pass over its result.
    // Returns the multiply-adds done.
    std::uint64_t run(const ImageView& src, const AxisWindows& h, const AxisWindows& v,
                      int outWidth, int y0, int y1, std::uint8_t* out, const Kernels& kern)
    {
        const int pb = src.pixelBytes;
        float* row = buf_.get();
        float* planes[3] = {row + rowLen_, row + rowLen_ + planeLen_,
                            row + rowLen_ + 2 * planeLen_};
        const std::uint64_t hTaps = 3 * static_cast<std::uint64_t>(windowTaps(h));
        std::uint64_t work = 0;
        for (int y = y0; y < y1; ++y) {
            kern.vertical(src, v.first[y], &v.weights[static_cast<std::size_t>(y) * v.stride],
                          v.count[y], row);
            kern.split(row, src.width, pb, planes);
            kern.horizontal(planes, h, outWidth, out + static_cast<std::size_t>(y) * outWidth * 3);
            work += std::uint64_t(v.count[y]) * rowLen_ + hTaps;
        }
        return work;
    }

    // The same when the horizontal pass has already run: output rows [y0, y1)
    // from the rows of `mid`, 3 * outWidth floats each. Returns the
    // multiply-adds done.
    std::uint64_t runOnFloats(const float* mid, const AxisWindows& v, int y0, int y1,
                              std::uint8_t* out)
    {
        float* row = buf_.get();
        std::uint64_t work = 0;
        for (int y = y0; y < y1; ++y) {
            verticalFloats(mid, rowLen_, v.first[y],
                           &v.weights[static_cast<std::size_t>(y) * v.stride], v.count[y], row);
            std::uint8_t* o = out + static_cast<std::size_t>(y) * rowLen_;
            for (std::size_t i = 0; i < rowLen_; ++i)
                o[i] = toByte(row[i]);
            work += std::uint64_t(v.count[y]) * rowLen_;
        }
        return work;
    }

private:
    std::unique_ptr<float[]> buf_;
    std::size_t rowLen_ = 0, planeLen_ = 0;
};

// Along an axis longer than kBoxFromLength pixels reduced by kBoxFromFactor
// or more, blocks of whole pixels are averaged first, so that the filter
// proper reduces by kBoxLeaves to 2 * kBoxLeaves along that axis (see the
// top of this file). A JPEG holds at most 65 500 pixels a side, so no photo
// the program reads is ever boxed.
constexpr int kBoxFromLength = 65535;
constexpr double kBoxFromFactor = 32.0;
constexpr int kBoxLeaves = 8;

int boxFactor(int inSize, int outSize)
{
    const double factor = static_cast<double>(inSize) / outSize;
    return inSize > kBoxFromLength && factor >= kBoxFromFactor
               ? static_cast<int>(factor / kBoxLeaves)
               : 1;
}

// Windows over the blocks of k pixels of an axis of inSize pixels: the last
// block may hold fewer pixels, and its weight shrinks in proportion, so that
// each of its pixels weighs as much as any other's.
AxisWindows boxWindows(int inSize, int k, int outSize)
{
    const int blocks = (inSize + k - 1) / k;
    AxisWindows w = makeWindows(blocks, outSize, static_cast<double>(inSize) / outSize / k);
    const int last = inSize - (blocks - 1) * k;
    if (last == k)
        return w;
    for (int i = 0; i < outSize; ++i) {
        float* wt = &w.weights[static_cast<std::size_t>(i) * w.stride];
        const int at = blocks - 1 - w.first[i];
        if (at >= w.count[i])
            continue;
        double sum = 0.0;
        wt[at] *= static_cast<float>(last) / k;
        for (int j = 0; j < w.count[i]; ++j)
            sum += wt[j];
        if (sum != 0.0)
            for (int j = 0; j < w.count[i]; ++j)
                wt[j] = static_cast<float>(wt[j] / sum);
    }
    return w;
}

} // namespace

namespace {

// boxShrink with column sums of type Sum, wide enough for ky * 255.
template <class Sum>
void boxShrinkWith(const ImageView& src, int kx, int ky, std::uint8_t* out, int w, int h)
{
    const int pb = src.pixelBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(src.width) * pb;
    std::vector<Sum> sums(rowBytes);
    for (int by = 0; by < h; ++by) {
        std::fill(sums.begin(), sums.end(), Sum(0));
        const int y0 = by * ky, y1 = std::min(src.height, y0 + ky);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* r = src.row(y);
            Sum* a = sums.data();
            for (std::size_t i = 0; i < rowBytes; ++i)
                a[i] = static_cast<Sum>(a[i] + r[i]);
        }
        std::uint8_t* o = out + static_cast<std::size_t>(by) * w * 3;
        for (int bx = 0; bx < w; ++bx) {
            const int x0 = bx * kx, x1 = std::min(src.width, x0 + kx);
            std::uint64_t b = 0, g = 0, red = 0;
            for (int x = x0; x < x1; ++x) {
                b += sums[pb * x];
                g += sums[pb * x + 1];
                red += sums[pb * x + 2];
            }
            const std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            o[3 * bx] = static_cast<std::uint8_t>((b + n / 2) / n);
            o[3 * bx + 1] = static_cast<std::uint8_t>((g + n / 2) / n);
            o[3 * bx + 2] = static_cast<std::uint8_t>((red + n / 2) / n);
        }
    }
}

} // namespace

// The rows of a block are added up column by column first, over contiguous
// bytes (the compiler makes vector code of it), so that every input byte is
// read once, in order; each block's columns are then added across. Sums of
// 16 bits while they hold (up to 257 rows, the preview's case), twice as many
// to a vector as sums of 32 bits, which hold up to 2^24 rows.
void boxShrink(const ImageView& src, int kx, int ky, std::uint8_t* out, int w, int h)
{
    if (ky <= 65535 / 255)
        boxShrinkWith<std::uint16_t>(src, kx, ky, out, w, h);
    else
        boxShrinkWith<std::uint32_t>(src, kx, ky, out, w, h);
}

struct Resampler::State {
    ImageView src; // the picture resized: the caller's, or its box-shrunk copy
    std::unique_ptr<std::uint8_t[]> shrunk;
    // Horizontal pass first: its result, src.height rows of 3 * outWidth floats.
    bool horizontalFirst = false;
    std::unique_ptr<float[]> mid;
    AxisWindows h, v;
    int outWidth = 0, outHeight = 0;
    std::uint8_t* out = nullptr;
    const Kernels* kern = nullptr;
    bool failed = false; // set up failed: no memory for the windows

    int chunkRows = 8;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> workDone{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done; // per chunk: 0 pending, 1 written, 2 failed (no memory)
    int checked = 0;        // chunks [0, checked) are known to be written
    std::vector<std::thread> threads;

    // Averages blocks of the caller's picture where one axis is reduced
    // very much, and makes the windows. Returns false for want of memory.
    bool setUp(const ImageView& caller)
    {
        src = caller;
        const int kx = boxFactor(caller.width, outWidth), ky = boxFactor(caller.height, outHeight);
        if (kx > 1 || ky > 1) {
            const int w = (caller.width + kx - 1) / kx, ht = (caller.height + ky - 1) / ky;
            shrunk.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(w) * ht * 3]);
            if (!shrunk)
                return false;
            boxShrink(caller, kx, ky, shrunk.get(), w, ht);
            workDone += std::uint64_t(caller.width) * caller.height * 3;
            src = ImageView{shrunk.get(), static_cast<std::ptrdiff_t>(w) * 3, w, ht, 3};
        }
        h = boxWindows(caller.width, kx, outWidth);
        v = boxWindows(caller.height, ky, outHeight);

        // The vertical pass first suits a photo best (see the top of this
        // file), but its cost grows with the input's width times the
        // output's height: for a long thin strip made tall, the horizontal
        // pass goes first, once over each input row.
        const PassCosts costs = passCosts(src, h, v, outWidth, outHeight);
        horizontalFirst = 2.0 * costs.horizontalFirst < costs.verticalFirst;
        if (horizontalFirst && !runHorizontalFirst())
            return false;
        chunks = (outHeight + chunkRows - 1) / chunkRows;
        done.assign(chunks, 0);
        return true;
    }

    // The horizontal pass over every input row, into `mid`.
    bool runHorizontalFirst()
    {
        const std::size_t rowFloats = static_cast<std::size_t>(outWidth) * 3;
        const std::size_t planeLen = static_cast<std::size_t>(src.width);
        mid.reset(new (std::nothrow) float[static_cast<std::size_t>(src.height) * rowFloats]);
        std::unique_ptr<float[]> planeBuf(new (std::nothrow) float[3 * planeLen]);
        if (!mid || !planeBuf)
            return false;
        float* planes[3] = {planeBuf.get(), planeBuf.get() + planeLen,
                            planeBuf.get() + 2 * planeLen};
        for (int y = 0; y < src.height; ++y) {
            splitBytes(src.row(y), src.width, src.pixelBytes, planes);
            horizontalToFloats(planes, h, outWidth, mid.get() + y * rowFloats);
        }
        workDone += std::uint64_t(src.height) * 3 * static_cast<std::uint64_t>(windowTaps(h));
        return true;
    }

    void runChunks()
    {
        RowWorker worker;
        const bool ready = worker.init(src, horizontalFirst, outWidth);
        for (;;) {
            if (cancel.load(std::memory_order_relaxed))
                return;
            const int c = next.fetch_add(1);
            if (c >= chunks)
                return;
            if (ready) {
                const int y0 = c * chunkRows, y1 = std::min(outHeight, (c + 1) * chunkRows);
                workDone += horizontalFirst ? worker.runOnFloats(mid.get(), v, y0, y1, out)
                                            : worker.run(src, h, v, outWidth, y0, y1, out, *kern);
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                done[c] = ready ? 1 : 2;
            }
            changed.notify_all();
        }
    }
};

Resampler::Resampler(const ImageView& src, int outWidth, int outHeight, std::uint8_t* out,
                     const ResampleOptions& options)
    : s_(new State)
{
    State& s = *s_;
    s.outWidth = outWidth;
    s.outHeight = outHeight;
    s.out = out;
    s.kern = &kernels(options.kernels);
    try {
        if (!s.setUp(src)) {
            s.failed = true;
            return;
        }
    } catch (const std::bad_alloc&) {
        s.failed = true;
        return;
    }

    // Threads, when there is enough work to pay for starting one (some
    // 0.1 ms): they take chunks of rows in turn, top to bottom, so the rows
    // are finished roughly in order and the caller can use them at once.
    const PassCosts costs = passCosts(s.src, s.h, s.v, outWidth, outHeight);
    const double work = s.horizontalFirst ? costs.horizontalFirst : costs.verticalFirst;
    int n = options.threads > 0 ? options.threads
                                : static_cast<int>(std::thread::hardware_concurrency());
    n = std::clamp(n, 1, 8);
    n = std::min({n, s.chunks, static_cast<int>(work / 2e6)});
    for (int t = 0; t < n; ++t) {
        try {
            s.threads.emplace_back([&s] { s.runChunks(); });
        } catch (...) {
            break; // fewer threads, or none: see below
        }
    }
    if (s.threads.empty())
        s.runChunks(); // small job, or no thread to be had: all of it here and now
}

Resampler::~Resampler()
{
    s_->cancel = true;
    for (std::thread& t : s_->threads)
        t.join();
}

bool Resampler::waitForRow(int y)
{
    State& s = *s_;
    if (s.failed)
        return false;
    const int c = std::clamp(y, 0, s.outHeight - 1) / s.chunkRows;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.checked <= c) {
        s.changed.wait(lock, [&] { return s.done[s.checked] != 0; });
        if (s.done[s.checked] != 1)
            return false;
        ++s.checked;
    }
    return true;
}

bool Resampler::finish()
{
    return waitForRow(s_->outHeight - 1);
}

std::uint64_t Resampler::work() const
{
    return s_->workDone.load();
}

bool resample(const ImageView& src, int outWidth, int outHeight, std::uint8_t* out,
              const ResampleOptions& options)
{
    Resampler r(src, outWidth, outHeight, out, options);
    return r.finish();
}

void resampleReference(const ImageView& src, int outWidth, int outHeight, std::uint8_t* out)
{
    auto kernel = [](double x) {
        if (x == 0.0)
            return 1.0;
        if (std::fabs(x) >= 3.0)
            return 0.0;
        return std::sin(M_PI * x) / (M_PI * x) * std::sin(M_PI * x / 3.0) / (M_PI * x / 3.0);
    };
    // weights[o][i]: the normalised weight of input i for output o.
    auto weightsFor = [&](int in, int outN) {
        std::vector<std::vector<double>> wt(outN, std::vector<double>(in, 0.0));
        const double scale = double(in) / outN, stretch = std::max(1.0, scale);
        for (int o = 0; o < outN; ++o) {
            double sum = 0.0;
            for (int i = 0; i < in; ++i)
                sum += wt[o][i] = kernel((i + 0.5 - (o + 0.5) * scale) / stretch);
            for (double& x : wt[o])
                x /= sum;
        }
        return wt;
    };
    const auto wx = weightsFor(src.width, outWidth);
    const auto wy = weightsFor(src.height, outHeight);
    std::vector<double> tmp(static_cast<std::size_t>(src.height) * outWidth * 3);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < outWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0.0;
                for (int i = 0; i < src.width; ++i)
                    s += wx[x][i] * src.row(y)[i * src.pixelBytes + c];
                tmp[(static_cast<std::size_t>(y) * outWidth + x) * 3 + c] = s;
            }
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth * 3; ++x) {
            double s = 0.0;
            for (int j = 0; j < src.height; ++j)
                s += wy[y][j] * tmp[static_cast<std::size_t>(j) * outWidth * 3 + x];
            out[static_cast<std::size_t>(y) * outWidth * 3 + x] =
                static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 255.0)));
        }
}

} // namespace conv
