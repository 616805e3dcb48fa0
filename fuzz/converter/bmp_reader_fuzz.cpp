// Fuzz target: the converter's bitmap reader on any bytes. Every picture it
// accepts is read whole (AddressSanitizer catches a view that reaches
// outside the bytes or the decoded pixels) and a refusal keeps no pixels.
#include "bmp2jpg.h"
#include "bmp_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    conv::Bitmap bmp;
    const int rc = conv::readBmp(data, size, bmp);
    if (rc != BMP2JPG_OK) {
        if (bmp.pixels || (rc != BMP2JPG_ERR_INPUT_DAMAGED && rc != BMP2JPG_ERR_INPUT_UNSUPPORTED &&
                           rc != BMP2JPG_ERR_INPUT_TOO_LARGE && rc != BMP2JPG_ERR_NO_MEMORY))
            std::abort();
        return 0;
    }
    const conv::ImageView& v = bmp.view;
    if (v.width <= 0 || v.height <= 0 || (v.pixelBytes != 3 && v.pixelBytes != 4)) std::abort();
    unsigned sum = 0;
    for (int y = 0; y < v.height; ++y) {
        const std::uint8_t* row = v.row(y);
        for (int i = 0; i < v.width * v.pixelBytes; ++i) sum += row[i];
    }
    // Keeps the reads from being optimised away.
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
