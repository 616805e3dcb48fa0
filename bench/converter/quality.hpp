// Quality measures shared by the converter's benchmarks: a double-precision
// Lanczos-3 reference reduction, and SSIM on luma and on chroma.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace bench {

struct Rgb {
    int w = 0, h = 0;
    std::vector<double> px; // r, g, b per pixel, top row first
};

// The 24-bit bitmaps the benchmarks make, read plainly.
bool readBmp24(const std::filesystem::path& p, Rgb& out);
// A JPEG from a file or from memory, decoded to RGB.
bool readJpeg(const std::filesystem::path& p, Rgb& out);
bool decodeJpeg(const unsigned char* bytes, std::size_t size, Rgb& out);

// The yardstick: Lanczos-3 in double precision, support stretched by the
// reduction factor, pixel centres at (i + 0.5) * scale, windows cut at the
// edges and renormalised; no rounding anywhere.
Rgb lanczosReference(const Rgb& in, int W, int H);

// Y = 0.299 R + 0.587 G + 0.114 B; Cb and Cr as JFIF defines them.
std::vector<double> luma(const Rgb& p);
std::vector<double> chromaBlue(const Rgb& p);
std::vector<double> chromaRed(const Rgb& p);

// Mean SSIM of two planes of the same size: 11x11 Gaussian window of sigma
// 1.5, K1 = 0.01, K2 = 0.03, mean over every position where the window fits.
double ssim(const std::vector<double>& a, const std::vector<double>& b, int w, int h);

} // namespace bench
