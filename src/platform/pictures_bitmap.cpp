// The working bitmap: the whole picture written as an uncompressed 24-bit
// BMP for the converter to read.
#include "platform/pictures.h"
#include "platform/temporary_files.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TASMIRA_X86 1
#endif

namespace tasmira::platform {

namespace {

// One row of 4-byte pixels as the bitmap's 3 bytes a pixel (blue, green,
// red): four pixels at a time packed into three words on little-endian
// machines; with SSSE3, one byte shuffle for four pixels.
void packRow24(const QRgb* src, int64_t w, unsigned char* dst, int64_t x = 0) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    for (; x + 4 <= w; x += 4, dst += 12) {
        const uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
        const uint32_t w0 = (p0 & 0xFFFFFF) | (p1 << 24);
        const uint32_t w1 = ((p1 >> 8) & 0xFFFF) | (p2 << 16);
        const uint32_t w2 = ((p2 >> 16) & 0xFF) | (p3 << 8);
        std::memcpy(dst, &w0, 4);
        std::memcpy(dst + 4, &w1, 4);
        std::memcpy(dst + 8, &w2, 4);
    }
#endif
    for (; x < w; ++x, dst += 3) {
        const QRgb p = src[x];
        dst[0] = static_cast<unsigned char>(qBlue(p));
        dst[1] = static_cast<unsigned char>(qGreen(p));
        dst[2] = static_cast<unsigned char>(qRed(p));
    }
}

#if TASMIRA_X86
__attribute__((target("ssse3"))) void packRow24Ssse3(const QRgb* src, int64_t w,
                                                     unsigned char* dst) {
    const __m128i keep = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int64_t x = 0;
    // Each store writes 16 bytes for 12: stop while they stay in the row.
    for (; x + 6 <= w; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, keep));
    }
    packRow24(src, w, dst + 3 * x, x);
}
#endif

// Hands the row to the fastest packer this processor runs.
void packRow(const QRgb* src, int64_t w, unsigned char* dst) {
#if TASMIRA_X86
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return packRow24Ssse3(src, w, dst);
#endif
    packRow24(src, w, dst);
}

}  // namespace

bool saveBitmap24(const QImage& source, const QString& path) {
    if (source.isNull()) return false;
    const QImage image =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    const int64_t w = image.width();
    const int64_t h = image.height();
    const int64_t stride = (w * 3 + 3) & ~int64_t(3);
    const int64_t pixelBytes = stride * h;
    const int64_t fileBytes = 54 + pixelBytes;
    if (fileBytes > 0xFFFFFFFFLL || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;

    // The rows go out in chunks of about 4 MiB from one buffer. A buffer as
    // large as the whole bitmap (60 MB for 20 megapixels) costs more than
    // the writes it saves: the kernel must hand over and clear each of its
    // pages anew for every photo.
    const int64_t chunkRows = std::clamp<int64_t>((int64_t(4) << 20) / stride, 1, h);
    const int64_t bufBytes = 54 + chunkRows * stride;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[size_t(bufBytes)]);
    if (!buf) return false;
    unsigned char* head = buf.get();
    std::memset(head, 0, 54);
    auto put16 = [&](size_t at, uint32_t v) {
        head[at] = v & 0xFF;
        head[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, static_cast<uint32_t>(fileBytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<uint32_t>(pixelBytes));
    put32(38, 3780);  // 96 dots per inch
    put32(42, 3780);

    const QFileInfo target(path);
    // A temporary name of this running copy, which the next run clears if
    // the copy is killed before the rename.
    QTemporaryFile tmp(temporaryTemplateBeside(target.absoluteFilePath()));
    tmp.setAutoRemove(true);
    if (!tmp.open()) return false;
    int64_t filled = 54;  // bytes waiting in the buffer
    for (int64_t y = h - 1; y >= 0; --y) {
        unsigned char* row = buf.get() + filled;
        packRow(reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y))), w, row);
        std::memset(row + w * 3, 0, size_t(stride - w * 3));
        filled += stride;
        if (filled + stride > bufBytes || y == 0) {
            if (tmp.write(reinterpret_cast<const char*>(buf.get()), filled) != filled) return false;
            filled = 0;
        }
    }
    if (!tmp.flush()) return false;
    tmp.close();
    // rename() replaces the name itself: a link standing there is replaced,
    // not followed.
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return false;
    tmp.setAutoRemove(false);
    return true;
}

}  // namespace tasmira::platform
