// The preview copy: the picture scaled smoothly to the preview's size.
#include "platform/pictures.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tasmira::platform {

namespace {

// Adds a row's bytes to 16-bit sums, sixteen at a time where SSE2 is.
void addRow(const uchar* __restrict s, uint16_t* __restrict a, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        auto* lo = reinterpret_cast<__m128i*>(a + i);
        auto* hi = reinterpret_cast<__m128i*>(a + i + 8);
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(v, zero)));
    }
#endif
    for (; i < n; ++i) a[i] = uint16_t(a[i] + s[i]);
}

// A box shrink by a whole factor k (at most 255): each pixel of the result
// is the mean of a k x k block (fewer at the right and bottom edges). Rows
// are first added up column by column, over contiguous bytes; every source
// pixel is read once, in order.
QImage boxShrink(const QImage& image, int k) {
    const int w = image.width();
    const int h = image.height();
    const int ow = (w + k - 1) / k;
    const int oh = (h + k - 1) / k;
    QImage out(ow, oh, QImage::Format_RGB32);
    if (out.isNull()) return {};
    out.setColorSpace(image.colorSpace());
    std::vector<uint16_t> sums(size_t(w) * 4);
    for (int oy = 0; oy < oh; ++oy) {
        const int y0 = oy * k;
        const int rows = std::min(k, h - y0);
        std::fill(sums.begin(), sums.end(), uint16_t(0));
        for (int r = 0; r < rows; ++r)
            addRow(image.constScanLine(y0 + r), sums.data(), sums.size());
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < ow; ++ox) {
            const int x0 = ox * k;
            const int cols = std::min(k, w - x0);
            uint32_t c0 = 0, c1 = 0, c2 = 0;
            for (int c = 0; c < cols; ++c) {
                const uint16_t* px = sums.data() + size_t(x0 + c) * 4;
                c0 += px[0];
                c1 += px[1];
                c2 += px[2];
            }
            const uint32_t n = uint32_t(rows) * uint32_t(cols);
            // The bytes of a QRgb in memory, whatever the machine's order.
            uchar bytes[4] = {uchar((c0 + n / 2) / n), uchar((c1 + n / 2) / n),
                              uchar((c2 + n / 2) / n), 0xFF};
            QRgb v;
            std::memcpy(&v, bytes, 4);
            d[ox] = v | 0xFF000000u;
        }
    }
    return out;
}

}  // namespace

QImage scaledPreview(const QImage& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    // A photo of 20 megapixels shown 167 pixels wide: a box shrink by a
    // whole factor first, leaving at least twice the wanted size on each
    // side, then Qt's smooth filter over the rest. Half the time of the
    // smooth filter over every pixel (12 against 25 ms for 6028 x 3391
    // here, on one thread where Qt's takes two), and the same picture to
    // within a few levels.
    const int k = std::min(255, std::min(image.width() / width, image.height() / height) / 2);
    if (k >= 2 && image.format() == QImage::Format_RGB32) {
        const QImage shrunk = boxShrink(image, k);
        if (!shrunk.isNull())
            return shrunk.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace tasmira::platform
