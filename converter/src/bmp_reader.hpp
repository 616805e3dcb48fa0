// Our own reader of BMP files held in memory.
#pragma once

#include "bmp2jpg.h"
#include "image.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace conv {

// The largest picture the reader accepts, in pixels. A 24-bit bitmap of that
// size is 805 MB; real photos are far smaller.
inline constexpr std::uint64_t kMaxInputPixels = BMP2JPG_MAX_INPUT_PIXELS;

struct Bitmap {
    // The picture. For uncompressed 24-bit files and 32-bit files with the
    // usual byte order it points straight into the file's bytes; for every
    // other kind it points into `pixels`, which holds the picture decoded to
    // 3 bytes a pixel.
    ImageView view;
    std::unique_ptr<std::uint8_t[]> pixels;
};

// The number of pixels the header of the BMP file data[0..size) claims, or 0
// when the header is not one readBmp() takes. Reads the header only.
std::uint64_t claimedPixels(const std::uint8_t* data, std::size_t size);

// The length of file that the headers of an uncompressed bitmap promise: its
// pixel data's offset and every row (the last one without its padding). 0
// when they do not say: run-length data ends on a mark of its own, and a
// header readBmp() does not take promises nothing. `head` holds the file's
// first bytes, the headers at least (kHeadBytes do for every kind).
inline constexpr std::size_t kHeadBytes = 14 + 124;
std::uint64_t promisedLength(const std::uint8_t* head, std::size_t headSize);

// Reads the BMP file whose bytes are data[0..size). Returns BMP2JPG_OK, or
// BMP2JPG_ERR_INPUT_DAMAGED, BMP2JPG_ERR_INPUT_UNSUPPORTED,
// BMP2JPG_ERR_INPUT_TOO_LARGE or BMP2JPG_ERR_NO_MEMORY. Never reads outside data[0..size), and
// allocates only after the header has been checked against the file's size. `out.view` may point
// into `data`, which must then outlive it.
int readBmp(const std::uint8_t* data, std::size_t size, Bitmap& out);

} // namespace conv
