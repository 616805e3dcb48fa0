/*
 * Loads test pictures into double-precision RGB, builds a reference reduction, and scores pictures
 * by mean SSIM. BMP and JPEG readers fill an Rgb with values in 0..255, top row first.
 * lanczosReference reduces such an Rgb without rounding or clamping. luma, chromaBlue and
 * chromaRed turn an Rgb into planes that ssim compares two at a time; both planes must be w by h.
 */
#include "quality.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h> // after <cstdio> and <cstddef>, which it needs

namespace fs = std::filesystem;

namespace bench {

// The 24-bit bottom-up bitmaps ImageMagick writes as BMP3, read plainly.
bool readBmp24(const fs::path& p, Rgb& out)
{
    std::ifstream f(p, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | unsigned(d[at + 3]) << 24;
    };
    // Rejects anything shorter than the 54-byte header, without the BM mark, not 24 bits per
    // pixel, or with a nonzero compression field.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || (d[28] | d[29] << 8) != 24 || u32(30) != 0)
        return false;
    // A negative height marks top-down rows, so abs gives the row count either way.
    const int w = int(u32(18)), hs = int(u32(22)), h = std::abs(hs);
    // Rows are padded to four bytes: width 5 gives 15 bytes, padded to a stride of 16.
    const std::size_t off = u32(10), stride = (std::size_t(w) * 3 + 3) / 4 * 4;
    // Checks that every row lies inside the file before any is read.
    if (off + stride * h > d.size())
        return false;
    out.w = w, out.h = h;
    out.px.resize(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // With a positive height the file stores the bottom row first, so output row y reads file
        // row h - 1 - y.
        const unsigned char* row = &d[off + stride * (hs > 0 ? h - 1 - y : y)];
        // Pixels are stored blue, green, red; index 2 - c reorders them to r, g, b.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.px[(std::size_t(y) * w + x) * 3 + c] = row[3 * x + 2 - c];
    }
    return true;
}

namespace {

bool decode(jpeg_decompress_struct& cinfo, Rgb& out)
{
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header and starting decompression, so libjpeg converts to RGB
    // whatever the stored colour space.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.w = int(cinfo.output_width), out.h = int(cinfo.output_height);
    out.px.resize(std::size_t(out.w) * out.h * 3);
    std::vector<unsigned char> row(std::size_t(out.w) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before jpeg_read_scanlines, which advances output_scanline.
        const std::size_t y = cinfo.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (std::size_t i = 0; i < row.size(); ++i)
            out.px[y * row.size() + i] = row[i];
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

bool readJpeg(const fs::path& p, Rgb& out)
{
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err); // a broken JPEG ends the benchmark: fine here
    // The source is attached after create and read through f, so the decompressor is destroyed
    // before f is closed.
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    decode(cinfo, out);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

bool decodeJpeg(const unsigned char* bytes, std::size_t size, Rgb& out)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from bytes, so the buffer must outlive the decode.
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    decode(cinfo, out);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

Rgb lanczosReference(const Rgb& in, int W, int H)
{
    auto kernel = [](double x) {
        x = std::fabs(x);
        if (x < 1e-12)
            return 1.0;
        if (x >= 3)
            return 0.0;
        // Equals sinc(x) * sinc(x / 3), so for example kernel(1) and kernel(2) are 0 and kernel(0)
        // is 1.
        return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
    };
    struct Taps {
        int first;
        std::vector<double> w;
    };
    auto taps = [&](int n, int m) {
        std::vector<Taps> t(m);
        // When reducing, fs stretches the kernel: 6028 to 640 gives scale about 9.42 and support
        // about 28.3 input pixels on each side.
        const double scale = double(n) / m, fs = std::max(1.0, scale), support = 3 * fs;
        for (int o = 0; o < m; ++o) {
            const double c = (o + 0.5) * scale;
            // Windows are clipped to the picture; the division by sum below brings clipped windows
            // back to a total weight of 1.
            const int lo = std::max(0, int(std::floor(c - support))),
                      hi = std::min(n - 1, int(std::ceil(c + support)));
            double sum = 0;
            t[o].first = lo;
            for (int i = lo; i <= hi; ++i) {
                // The distance from input pixel centre i + 0.5 to the output centre c is measured
                // in stretched units.
                t[o].w.push_back(kernel((i + 0.5 - c) / fs));
                sum += t[o].w.back();
            }
            for (double& v : t[o].w)
                v /= sum;
        }
        return t;
    };
    // The horizontal pass runs over every input row into mid (in.h rows of W pixels), then the
    // vertical pass reduces mid to H rows.
    const auto tx = taps(in.w, W), ty = taps(in.h, H);
    std::vector<double> mid(std::size_t(in.h) * W * 3);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                const double* src = &in.px[(std::size_t(y) * in.w + tx[x].first) * 3 + c];
                for (std::size_t k = 0; k < tx[x].w.size(); ++k)
                    s += tx[x].w[k] * src[3 * k];
                mid[(std::size_t(y) * W + x) * 3 + c] = s;
            }
    Rgb out;
    out.w = W, out.h = H;
    // Zeroed first because the vertical pass adds each tap's weighted row into the output row.
    out.px.assign(std::size_t(W) * H * 3, 0.0);
    for (int y = 0; y < H; ++y)
        for (std::size_t k = 0; k < ty[y].w.size(); ++k) {
            const double wk = ty[y].w[k];
            const double* src = &mid[std::size_t(ty[y].first + int(k)) * W * 3];
            double* dst = &out.px[std::size_t(y) * W * 3];
            for (int i = 0; i < W * 3; ++i)
                dst[i] += wk * src[i];
        }
    return out;
}

std::vector<double> luma(const Rgb& p)
{
    std::vector<double> y(std::size_t(p.w) * p.h);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299 * p.px[3 * i] + 0.587 * p.px[3 * i + 1] + 0.114 * p.px[3 * i + 2];
    return y;
}

std::vector<double> chromaBlue(const Rgb& p)
{
    std::vector<double> c(std::size_t(p.w) * p.h);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = 128 - 0.168736 * p.px[3 * i] - 0.331264 * p.px[3 * i + 1] + 0.5 * p.px[3 * i + 2];
    return c;
}

std::vector<double> chromaRed(const Rgb& p)
{
    std::vector<double> c(std::size_t(p.w) * p.h);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = 128 + 0.5 * p.px[3 * i] - 0.418688 * p.px[3 * i + 1] - 0.081312 * p.px[3 * i + 2];
    return c;
}

double ssim(const std::vector<double>& a, const std::vector<double>& b, int w, int h)
{
    const int r = 5;
    double g[11], gs = 0;
    for (int i = -r; i <= r; ++i)
        gs += g[i + r] = std::exp(-i * i / (2 * 1.5 * 1.5));
    for (double& v : g)
        v /= gs;
    // Separable Gaussian filtering of a, b, a^2, b^2, ab over valid positions.
    const int ow = w - 2 * r, oh = h - 2 * r;
    // A plane under 11 pixels in either dimension has no valid window; 640 by 360 gives 630 by 350
    // positions.
    if (ow <= 0 || oh <= 0)
        return NAN;
    std::vector<double> planes[5];
    for (auto& p : planes)
        p.assign(std::size_t(w) * h, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        planes[0][i] = a[i], planes[1][i] = b[i];
        planes[2][i] = a[i] * a[i], planes[3][i] = b[i] * b[i], planes[4][i] = a[i] * b[i];
    }
    std::vector<double> f[5];
    for (int k = 0; k < 5; ++k) {
        // The horizontal filter shrinks width to ow on all h rows; the vertical filter then
        // shrinks height to oh.
        std::vector<double> tmp(std::size_t(ow) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < ow; ++x) {
                double s = 0;
                for (int i = 0; i < 11; ++i)
                    s += g[i] * planes[k][std::size_t(y) * w + x + i];
                tmp[std::size_t(y) * ow + x] = s;
            }
        f[k].assign(std::size_t(ow) * oh, 0);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                double s = 0;
                for (int i = 0; i < 11; ++i)
                    s += g[i] * tmp[std::size_t(y + i) * ow + x];
                f[k][std::size_t(y) * ow + x] = s;
            }
    }
    // The constants are (K1 * 255) squared and (K2 * 255) squared, for planes in the 0..255 range.
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    for (std::size_t i = 0; i < f[0].size(); ++i) {
        const double ma = f[0][i], mb = f[1][i];
        // Variances and covariance come from filtered squares and products minus products of the
        // filtered means.
        const double va = f[2][i] - ma * ma, vb = f[3][i] - mb * mb, cov = f[4][i] - ma * mb;
        total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
    }
    return total / double(f[0].size());
}

} // namespace bench
