// A picture as rows of pixels, the way the resampler reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace conv {

// Rows of pixels, top row first. Each pixel holds its blue, green and red bytes
// at offsets 0, 1 and 2, followed by one ignored byte when pixelBytes is 4.
// Rows may run upwards in memory (negative stride), as in a bottom-up bitmap
// read in place.
struct ImageView {
    const std::uint8_t* top = nullptr; // first byte of the top row
    std::ptrdiff_t stride = 0;         // bytes from one row to the row below it
    int width = 0;
    int height = 0;
    int pixelBytes = 3; // 3 or 4

    const std::uint8_t* row(int y) const
    {
        return top + static_cast<std::ptrdiff_t>(y) * stride;
    }
};

} // namespace conv
