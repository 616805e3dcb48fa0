#include "platform/pictures.h"

#include "platform/temporary_files.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TASMIRA_X86 1
#endif

namespace tasmira::platform {

namespace {

void allowBigPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Room for the largest picture we accept, 4 bytes a pixel, and the
        // copy that turning it upright may need.
        const qint64 bytes = kMaxPicturePixels * 4;
        QImageReader::setAllocationLimit(static_cast<int>(bytes / (1024 * 1024)) + 64);
    });
}

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The working picture is opaque RGB: an alpha channel (a transparent GIF)
// is laid over white, as it would show on a page.
QImage opaqueRgb(QImage image) {
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.setColorSpace(image.colorSpace());
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        return flat;
    }
    if (image.format() != QImage::Format_RGB32) return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage toSrgb(QImage image) {
    const QColorSpace cs = image.colorSpace();
    if (!cs.isValid() || cs == QColorSpace(QColorSpace::SRgb)) return image;
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changedNs = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return s;
}

// ------------------------------------------------------------------ Qt's decoders

bool hasUnwrittenPixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) == 0) return true;
    }
    return false;
}

bool looksLikeGif(const unsigned char* data, size_t size) {
    return size >= 6 && std::memcmp(data, "GIF8", 4) == 0;
}

// Whether the first picture of a GIF covers the GIF's whole screen, as a
// photo saved as GIF does. Qt's decoder gives a picture of the screen's
// size, and may leave the part of it that the frame does not cover
// unwritten: the heap's old bytes, which must never reach a file. False only
// when the frame is found and does not cover the screen: a GIF cut before
// its first frame is left to the decoder to refuse.
bool gifFirstFrameCoversScreen(const unsigned char* d, size_t n) {
    auto u16 = [&](size_t at) { return unsigned(d[at]) | (unsigned(d[at + 1]) << 8); };
    if (n < 13) return true;
    const unsigned screenW = u16(6), screenH = u16(8);
    size_t pos = 13;
    if (d[10] & 0x80) pos += 3u * (2u << (d[10] & 7));
    while (pos < n) {
        if (d[pos] == 0x21) {  // extension: label, then sub-blocks
            pos += 2;
            while (pos < n && d[pos] != 0) pos += size_t(d[pos]) + 1;
            ++pos;
        } else if (d[pos] == 0x2C) {  // the first image descriptor
            if (n - pos < 9) return true;
            const unsigned left = u16(pos + 1), top = u16(pos + 3);
            const unsigned w = u16(pos + 5), h = u16(pos + 7);
            return w > 0 && h > 0 && left == 0 && top == 0 && w == screenW && h == screenH;
        } else {
            return true;  // the trailer, or bytes Qt will refuse
        }
    }
    return true;
}

// Whether an uncompressed bitmap's file ends before the rows its header
// promises (`head` holds the file's first bytes, `fileSize` its length).
bool bmpCutShort(const unsigned char* head, size_t n, int64_t fileSize) {
    auto u16 = [&](size_t at) { return uint32_t(head[at]) | (uint32_t(head[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (n < 26 || head[0] != 'B' || head[1] != 'M') return false;
    const uint32_t offset = u32(10), headerSize = u32(14);
    int64_t w, h;
    uint32_t bits, compression = 0;
    if (headerSize == 12) {
        w = u16(18);
        h = u16(20);
        bits = u16(24);
    } else {
        if (n < 34) return false;
        w = int32_t(u32(18));
        h = int32_t(u32(22));
        bits = u16(28);
        compression = u32(30);
    }
    if (compression != 0 && compression != 3) return false;  // run-length data: its own end
    if (w <= 0 || h == 0 || bits == 0 || bits > 32) return false;
    const int64_t stride = (w * bits + 31) / 32 * 4;
    return int64_t(offset) + stride * (h < 0 ? -h : h) > fileSize;
}

LoadedPicture decodeWithQt(QIODevice* device, const std::atomic<bool>* cancel) {
    allowBigPictures();
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() &&
        static_cast<int64_t>(claimed.width()) * claimed.height() > kMaxPicturePixels)
        return {LoadStatus::TooLarge, {}, {}};
    // Qt's decoders report no missing data, and some leave the pixels they
    // never reached as they found them. Where the decoder takes a picture to
    // fill (BMP does), it gets one of zero words: never an opaque pixel, and
    // never the heap's old bytes. Qt's GIF decoder makes its own, zeroed as
    // long as its first frame covers its screen (checked before).
    QImage image;
    const QImage::Format claimedFormat = reader.imageFormat();
    if (claimed.isValid() && claimedFormat != QImage::Format_Invalid) {
        image = QImage(claimed, claimedFormat);
        if (!image.isNull()) image.fill(0);
    }
    if (!reader.read(&image) || image.isNull()) return {};
    // A GIF's frames may reach beyond the size its header gives.
    if (int64_t(image.width()) * image.height() > kMaxPicturePixels)
        return {LoadStatus::TooLarge, {}, {}};
    if (cancelled(cancel)) return {LoadStatus::Cancelled, {}, {}};
    if (image.format() == QImage::Format_RGB32 && hasUnwrittenPixels(image))
        return {LoadStatus::Incomplete, {}, {}};
    return {LoadStatus::Loaded, toSrgb(opaqueRgb(std::move(image))), {}};
}

// ------------------------------------------------------------------ JPEG
//
// libjpeg-turbo reports a fatal error by calling error_exit, which must not
// return: it jumps back to the setjmp of the step under way. Each step is a
// function of its own whose frame holds nothing with a destructor, so that
// the jump skips none.

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // The decoder ran out of data before the picture was whole.
    bool missingData = false;
    bool endedEarly = false;
};

[[noreturn]] void jpegFail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
}

void jpegMessage(j_common_ptr c, int level) {
    if (level >= 0) return;  // trace messages
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    ++e->pub.num_warnings;
    // The compressed data stopped where more was needed: the file ended
    // inside it (the source then feeds an end marker), or a marker stood
    // there. The rest of the picture would come out grey. Extraneous bytes
    // and the like are left alone: cameras write them, and the picture is
    // whole.
    if (e->pub.msg_code == JWRN_HIT_MARKER) e->missingData = true;
    // The file ended without its end marker: alone, that loses nothing (a
    // baseline photo whose last bytes are missing); a progressive photo
    // is looked at once its scans are read.
    if (e->pub.msg_code == JWRN_JPEG_EOF) e->endedEarly = true;
}

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    bool created = false;
};

// The orientation tag of an Exif block (APP1 "Exif\0\0" + TIFF), 1 to 8;
// 1 (as stored) when there is none or it makes no sense.
int exifOrientation(const unsigned char* p, size_t n) {
    if (n < 6 + 8 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
    p += 6;
    n -= 6;
    bool little;
    if (p[0] == 'I' && p[1] == 'I')
        little = true;
    else if (p[0] == 'M' && p[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const size_t count = u16(ifd);
    for (size_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (e > n || n - e < 12) return 1;
        if (u16(e) != 0x0112) continue;
        if (u16(e + 2) != 3 || u32(e + 4) < 1) return 1;  // one SHORT
        const uint32_t v = u16(e + 8);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
    return 1;
}

struct JpegHeader {
    int width = 0;  // as stored
    int height = 0;
    int orientation = 1;
    bool rgbOutput = true;         // false: a colour space only Qt turns into RGB
    unsigned char* icc = nullptr;  // malloc'd by libjpeg-turbo
    unsigned int iccLength = 0;
};

// Reads the headers; false on a fatal error.
bool jpegReadHeader(JpegJob& job, const unsigned char* data, size_t size, JpegHeader& h) {
    j_decompress_ptr c = &job.cinfo;
    c->err = jpeg_std_error(&job.errors.pub);
    job.errors.pub.error_exit = jpegFail;
    job.errors.pub.emit_message = jpegMessage;
    if (setjmp(job.errors.jump)) return false;
    jpeg_create_decompress(c);
    job.created = true;
    jpeg_mem_src(c, data, static_cast<unsigned long>(size));
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(c, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(c, TRUE);
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) {
            const int o = exifOrientation(m->data, m->data_length);
            if (o != 1) {
                h.orientation = o;
                break;
            }
        }
    if (!jpeg_read_icc_profile(c, &h.icc, &h.iccLength)) {
        h.icc = nullptr;
        h.iccLength = 0;
    }
    h.width = static_cast<int>(c->image_width);
    h.height = static_cast<int>(c->image_height);
    h.rgbOutput = c->jpeg_color_space != JCS_CMYK && c->jpeg_color_space != JCS_YCCK;
    return true;
}

enum class RowsResult { Done, Failed, Cancelled };

// Places rows y0.. of the stored picture (each `width` pixels) into the
// upright picture, as the orientation tag says.
void placeRows(const QRgb* const* rows, int count, int y0, int width, int height, int orientation,
               uchar* dest, qsizetype destStride) {
    auto destRow = [&](int r) { return reinterpret_cast<QRgb*>(dest + destStride * r); };
    if (orientation <= 4) {
        const bool flipX = orientation == 2 || orientation == 3;
        const bool flipY = orientation == 3 || orientation == 4;
        for (int j = 0; j < count; ++j) {
            const int y = y0 + j;
            QRgb* d = destRow(flipY ? height - 1 - y : y);
            const QRgb* s = rows[j];
            if (flipX)
                for (int x = 0; x < width; ++x) d[width - 1 - x] = s[x];
            else
                std::memcpy(d, s, size_t(width) * 4);
        }
        return;
    }
    // Rows become columns: stored (x, y) goes to upright row r(x), column c(y).
    const bool rowsFromEnd = orientation == 7 || orientation == 8;  // r = W-1-x
    const bool colsFromEnd = orientation == 6 || orientation == 7;  // c = H-1-y
    for (int x = 0; x < width; ++x) {
        QRgb* d = destRow(rowsFromEnd ? width - 1 - x : x);
        for (int j = 0; j < count; ++j) {
            const int y = y0 + j;
            d[colsFromEnd ? height - 1 - y : y] = rows[j][x];
        }
    }
}

// Decodes every row into `dest` (the upright picture, 4 bytes a pixel).
RowsResult jpegReadRows(JpegJob& job, const JpegHeader& h, uchar* dest, qsizetype destStride,
                        unsigned char* band, int bandRows, const std::atomic<bool>* cancel) {
    j_decompress_ptr c = &job.cinfo;
    if (setjmp(job.errors.jump)) return RowsResult::Failed;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    c->out_color_space = JCS_EXT_BGRA;  // QRgb in memory, alpha 0xFF
#else
    c->out_color_space = JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(c);
    // A progressive photo is read whole by now. Cut between two scans, it
    // decodes without a fault, only blurred: every coefficient must have
    // been brought to full precision (0) by the scans read.
    if (job.errors.endedEarly && c->progressive_mode && c->coef_bits)
        for (int ci = 0; ci < c->num_components; ++ci)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (c->coef_bits[ci][k] != 0) job.errors.missingData = true;
    if (int(c->output_width) != h.width || int(c->output_height) != h.height ||
        c->output_components != 4)
        return RowsResult::Failed;
    JSAMPROW rows[16];
    while (c->output_scanline < c->output_height) {
        if (cancelled(cancel)) return RowsResult::Cancelled;
        // The rest would only be grey: the photo is refused anyway.
        if (job.errors.missingData) return RowsResult::Failed;
        const int y0 = static_cast<int>(c->output_scanline);
        const int want = std::min<int>(bandRows, h.height - y0);
        for (int j = 0; j < want; ++j)
            rows[j] =
                h.orientation == 1 ? dest + destStride * (y0 + j) : band + size_t(h.width) * 4 * j;
        int got = 0;
        while (got < want) {
            const JDIMENSION n =
                jpeg_read_scanlines(c, rows + got, static_cast<JDIMENSION>(want - got));
            if (n == 0) return RowsResult::Failed;
            got += static_cast<int>(n);
        }
        if (h.orientation != 1)
            placeRows(reinterpret_cast<const QRgb* const*>(rows), got, y0, h.width, h.height,
                      h.orientation, dest, destStride);
    }
    jpeg_finish_decompress(c);
    return RowsResult::Done;
}

void jpegDestroy(JpegJob& job) {
    if (job.created) jpeg_destroy_decompress(&job.cinfo);
    job.created = false;
}

bool looksLikeJpeg(const unsigned char* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

LoadedPicture decodeJpeg(const unsigned char* data, size_t size, const std::atomic<bool>* cancel) {
    JpegJob job;
    JpegHeader h;
    const bool headerRead = jpegReadHeader(job, data, size, h);
    QByteArray icc;
    if (h.icc) {
        icc = QByteArray(reinterpret_cast<const char*>(h.icc), int(h.iccLength));
        std::free(h.icc);
        h.icc = nullptr;
    }
    if (!headerRead || h.width <= 0 || h.height <= 0) {
        jpegDestroy(job);
        return {};
    }
    if (int64_t(h.width) * h.height > kMaxPicturePixels) {
        jpegDestroy(job);
        return {LoadStatus::TooLarge, {}, {}};
    }
    if (!h.rgbOutput) {
        // CMYK and YCCK: Qt's decoder knows the inverted Adobe kind.
        jpegDestroy(job);
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return decodeWithQt(&buffer, cancel);
    }

    const bool turned = h.orientation >= 5;
    QImage image(turned ? h.height : h.width, turned ? h.width : h.height, QImage::Format_RGB32);
    if (image.isNull()) {
        jpegDestroy(job);
        return {};
    }
    std::vector<unsigned char> band;
    constexpr int kBandRows = 16;
    if (h.orientation != 1) band.resize(size_t(h.width) * 4 * kBandRows);
    const RowsResult rows =
        jpegReadRows(job, h, image.bits(), image.bytesPerLine(), band.data(), kBandRows, cancel);
    const bool missing = job.errors.missingData;
    jpegDestroy(job);
    if (rows == RowsResult::Cancelled) return {LoadStatus::Cancelled, {}, {}};
    if (missing) return {LoadStatus::Incomplete, {}, {}};
    if (rows != RowsResult::Done) return {};

    if (!icc.isEmpty()) {
        const QColorSpace cs = QColorSpace::fromIccProfile(icc);
        if (cs.isValid()) image.setColorSpace(cs);
    }
    return {LoadStatus::Loaded, toSrgb(std::move(image)), {}};
}

}  // namespace

std::optional<FileStamp> regularFileStamp(const QString& path) {
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}

LoadedPicture decodePicture(const QByteArray& bytes, const std::atomic<bool>* cancel) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    if (size == 0) return {};
    if (looksLikeJpeg(data, size)) return decodeJpeg(data, size, cancel);
    if (looksLikeGif(data, size) && !gifFirstFrameCoversScreen(data, size)) return {};
    if (bmpCutShort(data, size, int64_t(size))) return {LoadStatus::Incomplete, {}, {}};
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodeWithQt(&buffer, cancel);
}

LoadedPicture loadPicture(const QString& path, const std::atomic<bool>* cancel) {
    // Links are followed; anything but a regular file is refused before it
    // is opened, and again after (a pipe swapped in between the two): the
    // open itself does not wait, whatever stands at the name.
    if (!regularFileStamp(path)) return {};
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return {};
    }
    const FileStamp stamp = stampOf(st);

    unsigned char head[6] = {0, 0, 0, 0, 0, 0};
    const bool jpeg = ::pread(fd, head, 6, 0) == 6 && looksLikeJpeg(head, 6);
    const bool gif = looksLikeGif(head, 6);
    LoadedPicture out;
    if (gif) {
        // A compressed photo, read whole: its frames are checked before
        // Qt's decoder is given it.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        QByteArray bytes = file.readAll();
        file.close();
        out = decodePicture(bytes, cancel);
    } else if (jpeg) {
        // The compressed photo, a few megabytes, read whole in one go.
        std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        out = decodeJpeg(data.data(), got, cancel);
    } else {
        unsigned char bmp[34] = {};
        const ssize_t got = ::pread(fd, bmp, sizeof bmp, 0);
        if (got > 0 && bmpCutShort(bmp, size_t(got), st.st_size)) {
            ::close(fd);
            return {LoadStatus::Incomplete, {}, stamp};
        }
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        out = decodeWithQt(&file, cancel);
    }
    out.stamp = stamp;
    return out;
}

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
