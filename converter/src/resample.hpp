// Separable Lanczos-3 resampling of BGR pictures.
#pragma once

#include "image.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace conv {

// The filter windows along one axis: for output position i, the input
// positions first[i] .. first[i] + count[i] - 1 and their weights, which sum
// to one. Weights are stored `stride` apart (a multiple of 8, so the inner
// loops can run whole vectors), zero beyond count[i].
struct AxisWindows {
    int stride = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
};

// The Lanczos-3 kernel, sinc(x) sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

// Windows for resizing an axis of inSize pixels to outSize pixels. The centre
// of output pixel i lies at (i + 0.5) * inSize / outSize in the input; on a
// reduction the kernel is stretched by the reduction factor (so its support
// grows with it and no detail finer than the output can alias); windows are
// cut at the picture's edges and their weights scaled back to a sum of one.
AxisWindows makeWindows(int inSize, int outSize);
// The same with the output pixel's pitch in input pixels given: output pixel
// i then has its centre at (i + 0.5) * scale. makeWindows(in, out) is
// makeWindows(in, out, double(in) / out).
AxisWindows makeWindows(int inSize, int outSize, double scale);

// Which inner loops to run: the best the processor has (AVX-512 or AVX2
// vector code), at most AVX2, or plain C++ loops everywhere.
enum class KernelChoice { best, avx2, portable };

struct ResampleOptions {
    int threads = 0; // the most threads to use; 0: up to the number of cores
    KernelChoice kernels = KernelChoice::best;
};

// A resize running on worker threads while its caller uses the rows already
// finished (a caller may take them in order as they come).
class Resampler {
public:
    // Starts resizing `src` to outWidth x outHeight into `out`: BGR rows of
    // 3 * outWidth bytes, tightly packed. A small job is done before the
    // constructor returns.
    Resampler(const ImageView& src, int outWidth, int outHeight, std::uint8_t* out,
              const ResampleOptions& options = {});
    // Stops the threads (rows not yet started are left unwritten).
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Waits until output rows 0 to y are written. False if memory ran out.
    bool waitForRow(int y);
    // Waits until every row is written. False if memory ran out.
    bool finish();
    // The multiply-adds done so far (one per input sample weighed into a
    // sum, in either pass or in the box pre-shrink): a measure of the work
    // that does not depend on the machine.
    std::uint64_t work() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Averages each kx x ky block of `src` (those at the right and bottom edges
// may be smaller) into one pixel of `out`: w x h pixels, w = ceil(width / kx)
// and h = ceil(height / ky), BGR rows of 3 * w bytes, tightly packed, each
// mean rounded to the nearest level. The converter's pre-shrink of pictures
// no camera makes, and the program's preview copy.
void boxShrink(const ImageView& src, int kx, int ky, std::uint8_t* out, int w, int h);

// Resizes `src` to outWidth x outHeight and writes BGR rows, 3 * outWidth
// bytes each, tightly packed, to `out`. Returns false if memory runs out.
bool resample(const ImageView& src, int outWidth, int outHeight, std::uint8_t* out,
              const ResampleOptions& options = {});

// The same resize computed plainly in double precision, each weight evaluated
// on the spot, with no intermediate rounding: the yardstick for `resample`.
void resampleReference(const ImageView& src, int outWidth, int outHeight, std::uint8_t* out);

} // namespace conv
