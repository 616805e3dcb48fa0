// Helpers shared by the converter's tests: pictures, a small BMP writer for
// every variant the reader takes, a JPEG decoder, temporary folders.
#pragma once

#include "image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// A picture, top row first, 3 bytes a pixel in the order blue, green, red.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;

    std::uint8_t* at(int x, int y)
    {
        return &bgr[(std::size_t(y) * width + x) * 3];
    }
    const std::uint8_t* at(int x, int y) const
    {
        return &bgr[(std::size_t(y) * width + x) * 3];
    }
    conv::ImageView view() const
    {
        return {bgr.data(), std::ptrdiff_t(width) * 3, width, height, 3};
    }
};

Picture flatPicture(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r);
// Deterministic pseudo-random pixels (a fixed seed per call site).
Picture noisePicture(int w, int h, unsigned seed);

// Which BMP variant to write.
struct BmpFormat {
    int headerSize = 40;           // 12 (core), 40 (info), 52 (v2), 56 (v3), 108 (v4), 124 (v5)
    int bpp = 24;                  // 1, 4, 8, 16, 24, 32
    std::uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    std::uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha for 16- and 32-bit files
    bool topDown = false;
    bool shortPalette = false; // palette with only the colours used (coloursUsed set)
    int gapBeforePixels = 0;   // extra bytes between the headers/palette and the pixels
};

// Encodes `pic` as a BMP file of the given format. Palette formats need a
// picture of at most 2^bpp colours; bit-field formats store each channel's
// top bits.
std::vector<std::uint8_t> writeBmp(const Picture& pic, const BmpFormat& fmt);

// What a bitmap of `fmt` holds for `pic`: each channel reduced to the bits
// its mask keeps, then scaled back to 0..255 with rounding.
Picture asStoredBy(const Picture& pic, const BmpFormat& fmt);

// Little-endian field writers, for hand-made headers.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x);
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x);

// Largest absolute difference of two pictures of the same size (255 if the
// sizes differ).
int maxAbsDiff(const Picture& a, const Picture& b);
// Checks that every channel of every pixel lies within `tolerance` of the
// given colour, reporting the first pixel that does not.
::testing::AssertionResult allNear(const Picture& p, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                   int tolerance);

// The picture as libjpeg-turbo writes it with the standard tables at this
// quality (jpeg_set_quality(), 4:2:0, baseline, its own colour conversion,
// DCT and the standard's Huffman tables).
std::vector<unsigned char> standardJpeg(const Picture& p, int quality);

// Decodes a JPEG file to BGR. Fails the assertion (and returns an empty
// picture) when the file is not a JPEG.
::testing::AssertionResult decodeJpeg(const std::filesystem::path& file, Picture& out);

std::vector<std::uint8_t> readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
// Names of the entries of a folder, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& dir);

// Bytes placed so that they end right before an unreadable page: a read past
// the end crashes the test instead of passing unseen.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const std::uint8_t* data() const
    {
        return data_;
    }
    std::size_t size() const
    {
        return size_;
    }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t total_ = 0, size_ = 0;
};

// A fixture with a fresh temporary folder for each test.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
};

} // namespace test
