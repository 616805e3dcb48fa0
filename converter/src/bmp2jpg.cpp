// The library's entry points.
#include "bmp2jpg.h"

#include "bmp_reader.hpp"
#include "input_file.hpp"
#include "jpeg_encode.h"
#include "output_file.hpp"
#include "resample.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

struct FreeDeleter {
    void operator()(unsigned char* p) const
    {
        std::free(p);
    }
};

// The output's arguments, which both entry points take: a path, a quality
// of 1 to 100 and a size within BMP2JPG_MAX_OUTPUT_PIXELS.
bool validOutput(const char* jpgPath, int quality, int width, int height)
{
    return jpgPath && quality >= 1 && quality <= 100 && width > 0 && height > 0 &&
           static_cast<long>(width) * height <= BMP2JPG_MAX_OUTPUT_PIXELS;
}

// Everything from the picture's pixels on, the same for both entry points:
// resizes `picture` to width x height, encodes it and writes the file.
// The arguments have been checked.
int writeJpeg(const conv::ImageView& picture, const char* jpgPath, int quality, int width,
              int height)
{
    std::unique_ptr<std::uint8_t[]> pixels(
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(width) * height * 3]);
    if (!pixels)
        return BMP2JPG_ERR_NO_MEMORY;

    // The resampler's threads write the rows; the encoder takes them.
    struct Rows {
        conv::Resampler resampler;
        const std::uint8_t* pixels;
        std::size_t rowBytes;
        static const std::uint8_t* get(void* self, int y) noexcept // called from C
        {
            Rows& r = *static_cast<Rows*>(self);
            try {
                return r.resampler.waitForRow(y) ? r.pixels + y * r.rowBytes : nullptr;
            } catch (...) {
                return nullptr;
            }
        }
    } rows{conv::Resampler(picture, width, height, pixels.get()), pixels.get(),
           static_cast<std::size_t>(width) * 3};

    // The luma table's scale is measured on the whole resized picture.
    if (!rows.resampler.finish())
        return BMP2JPG_ERR_NO_MEMORY;
    const double lumaScale = conv_luma_scale(pixels.get(), width, height, quality);

    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    int rc = conv_encode_jpeg(&Rows::get, &rows, width, height, quality, lumaScale, &bytes, &size);
    std::unique_ptr<unsigned char, FreeDeleter> jpeg(bytes);
    // Sizes and quality were checked above, so neither the resampler nor
    // libjpeg can fail but for want of memory.
    if (rc != CONV_JPEG_OK)
        return BMP2JPG_ERR_NO_MEMORY;
    return conv::writeFileAtomically(jpgPath, jpeg.get(), size);
}

int convertFile(const char* bmpPath, const char* jpgPath, int quality, int width, int height)
{
    if (!bmpPath || !validOutput(jpgPath, quality, width, height))
        return BMP2JPG_ERR_BAD_ARGUMENT;

    conv::InputFile input;
    if (int rc = input.open(bmpPath); rc != BMP2JPG_OK)
        return rc;
    // Read the file in one go only for a picture within the limit: a file
    // over it is refused from its header alone, however large it is.
    const std::uint64_t claimed = conv::claimedPixels(input.data(), input.size());
    if (claimed > 0 && claimed <= conv::kMaxInputPixels)
        input.prefetch();
    conv::Bitmap bitmap;
    if (int rc = conv::readBmp(input.data(), input.size(), bitmap); rc != BMP2JPG_OK)
        return rc;
    return writeJpeg(bitmap.view, jpgPath, quality, width, height);
}

int convertPixels(const unsigned char* top, std::ptrdiff_t stride, std::int32_t pictureWidth,
                  std::int32_t pictureHeight, std::int32_t bytesPerPixel, const char* jpgPath,
                  int quality, int width, int height)
{
    if (!top || pictureWidth <= 0 || pictureHeight <= 0 ||
        (bytesPerPixel != 3 && bytesPerPixel != 4) || !validOutput(jpgPath, quality, width, height))
        return BMP2JPG_ERR_BAD_ARGUMENT;
    // |stride| at least a row, and the rows within what an address can
    // reach (stride x (height - 1) + a row), computed without negating the
    // stride, which may be the most negative value.
    const std::uint64_t rowBytes = std::uint64_t(pictureWidth) * std::uint64_t(bytesPerPixel);
    const std::uint64_t pitch =
        stride < 0 ? std::uint64_t(-(stride + 1)) + 1 : std::uint64_t(stride);
    if (pitch < rowBytes ||
        pitch > (std::uint64_t(PTRDIFF_MAX) - rowBytes) / std::uint64_t(pictureHeight))
        return BMP2JPG_ERR_BAD_ARGUMENT;
    if (static_cast<std::uint64_t>(pictureWidth) * static_cast<std::uint64_t>(pictureHeight) >
        conv::kMaxInputPixels)
        return BMP2JPG_ERR_INPUT_TOO_LARGE;
    const conv::ImageView picture{top, stride, pictureWidth, pictureHeight, bytesPerPixel};
    return writeJpeg(picture, jpgPath, quality, width, height);
}

// Runs a conversion, its exceptions turned into a result.
template <typename Conversion>
int16_t guarded(Conversion&& conversion)
{
    try {
        return static_cast<int16_t>(conversion());
    } catch (...) {
        // Only allocations inside the standard library can throw here.
        return BMP2JPG_ERR_NO_MEMORY;
    }
}

} // namespace

extern "C" BMP2JPG_API int16_t BMP2JPGAvecRedim(const char* bmpPath, const char* jpgPath,
                                                int16_t quality, int16_t width, int16_t height)
{
    return guarded([&] { return convertFile(bmpPath, jpgPath, quality, width, height); });
}

extern "C" BMP2JPG_API int16_t BMP2JPGDepuisPixels(const unsigned char* pixels, ptrdiff_t stride,
                                                   int32_t pictureWidth, int32_t pictureHeight,
                                                   int32_t bytesPerPixel, const char* jpgPath,
                                                   int16_t quality, int16_t width, int16_t height)
{
    return guarded([&] {
        return convertPixels(pixels, stride, pictureWidth, pictureHeight, bytesPerPixel, jpgPath,
                             quality, width, height);
    });
}

extern "C" BMP2JPG_API const char* bmp2jpgErrorMessage(int16_t code)
{
    switch (code) {
    case BMP2JPG_OK:
        return "the JPEG file was written";
    case BMP2JPG_ERR_INPUT_READ:
        return "cannot open or read the input file";
    case BMP2JPG_ERR_INPUT_DAMAGED:
        return "the input is not a bitmap, or is damaged or truncated";
    case BMP2JPG_ERR_INPUT_UNSUPPORTED:
        return "this kind of bitmap is not supported";
    case BMP2JPG_ERR_BAD_ARGUMENT:
        return "bad argument: quality must be 1 to 100, width and height positive, "
               "at most 64 megapixels";
    case BMP2JPG_ERR_OUTPUT_WRITE:
        return "cannot write the output file";
    case BMP2JPG_ERR_NO_MEMORY:
        return "not enough memory";
    case BMP2JPG_ERR_INPUT_TOO_LARGE:
        return "the picture has more pixels than the converter accepts (268 435 456)";
    default:
        return "unknown result";
    }
}
