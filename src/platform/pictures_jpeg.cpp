// JPEG photos, decoded by libjpeg-turbo straight into the upright picture.
#include "platform/picture_buffers.h"
#include "platform/pictures_decoders.h"
#include "platform/pictures_metadata.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace tasmira::platform::detail {

namespace {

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

struct JpegHeader {
    int width = 0;  // as stored; as decoded once a scale is chosen
    int height = 0;
    int orientation = 1;
    // The first Exif block's TIFF part, in libjpeg-turbo's copy of the
    // segment: valid until the job is destroyed.
    const unsigned char* exif = nullptr;
    size_t exifLength = 0;
    QByteArray xmp, iptc;          // an XMP packet, Photoshop's resources (for the date taken)
    bool rgbOutput = true;         // false: CMYK or YCCK, read as CMYK and converted after
    bool invertedInks = false;     // a CMYK file's inks: 255 is no ink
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
    jpeg_save_markers(c, JPEG_APP0 + 13, 0xFFFF);
    jpeg_read_header(c, TRUE);
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0 && !h.exif) {
            h.exif = m->data + 6;
            h.exifLength = m->data_length - 6;
        } else if (m->marker == JPEG_APP0 + 1 && h.xmp.isEmpty() && m->data_length > 29 &&
                   std::memcmp(m->data, "http://ns.adobe.com/xap/1.0/\0", 29) == 0) {
            h.xmp = QByteArray(reinterpret_cast<const char*>(m->data) + 29, m->data_length - 29);
        } else if (m->marker == JPEG_APP0 + 13 && h.iptc.isEmpty()) {
            h.iptc = QByteArray(reinterpret_cast<const char*>(m->data), m->data_length);
        }
    if (!jpeg_read_icc_profile(c, &h.icc, &h.iccLength)) {
        h.icc = nullptr;
        h.iccLength = 0;
    }
    h.width = static_cast<int>(c->image_width);
    h.height = static_cast<int>(c->image_height);
    h.rgbOutput = c->jpeg_color_space != JCS_CMYK && c->jpeg_color_space != JCS_YCCK;
    // CMYK JPEGs store their inks inverted (255 is no ink), as Adobe's
    // programs write them, marker or not: the common readers (ImageMagick,
    // Pillow) read every one so, and so does this one.
    h.invertedInks = true;
    return true;
}

// The smallest scale n/8 whose picture, upright, still holds `needed` on
// each side; 8 (the full size) when none of the smaller ones does. Only
// 1/8, 1/4 and 1/2: libjpeg-turbo's fast scaled transforms, and the ones
// whose reductions stay closest to those of a full decode (the others lose
// up to ten times more, margin for margin).
int scaleEighthsFor(int storedWidth, int storedHeight, bool turned, QSize needed) {
    if (needed.isEmpty()) return 8;
    for (int n : {1, 2, 4}) {
        // libjpeg-turbo rounds each scaled side up.
        const int w = int((int64_t(storedWidth) * n + 7) / 8);
        const int h = int((int64_t(storedHeight) * n + 7) / 8);
        if ((turned ? h : w) >= needed.width() && (turned ? w : h) >= needed.height()) return n;
    }
    return 8;
}

// Sets the decoder to scale n/8 and gives its picture's size (as stored)
// in h; false on a fatal error.
bool jpegSetScale(JpegJob& job, int eighths, JpegHeader& h) {
    j_decompress_ptr c = &job.cinfo;
    if (setjmp(job.errors.jump)) return false;
    c->scale_num = static_cast<unsigned int>(eighths);
    c->scale_denom = 8;
    jpeg_calc_output_dimensions(c);
    h.width = static_cast<int>(c->output_width);
    h.height = static_cast<int>(c->output_height);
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
    if (!h.rgbOutput) c->out_color_space = JCS_CMYK;  // 4 bytes too, turned into RGB after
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
}  // namespace

LoadedPicture decodeJpeg(const unsigned char* data, size_t size, const LoadOptions& options,
                         const std::atomic<bool>* cancel) {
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
        return refused(LoadStatus::TooLarge);
    }
    // The orientation, and what the reduced photo keeps, from the Exif
    // block (read by Exiv2, whose exceptions stay inside readExif: no jump
    // of libjpeg-turbo's crosses it).
    const ExifReading exif = readMetadata({h.exif, h.exifLength, h.xmp, h.iptc});
    h.orientation = exif.orientation;
    const bool turned = h.orientation >= 5;
    const QSize natural = turned ? QSize(h.height, h.width) : QSize(h.width, h.height);
    // A reduced scale when the picture will be reduced far enough anyway:
    // fewer coefficients to turn into pixels, and a smaller picture to hold.
    if (options.reducedSize) {
        const QSize reduced = options.reducedSize(natural);
        const QSize needed(int(std::ceil(reduced.width() * options.margin)),
                           int(std::ceil(reduced.height() * options.margin)));
        const int eighths = scaleEighthsFor(h.width, h.height, turned, needed);
        if (eighths < 8 && !jpegSetScale(job, eighths, h)) {
            jpegDestroy(job);
            return {};
        }
    }
    // Decoded into a buffer kept from the photos before: no fresh pages.
    QImage image =
        pooledImage(turned ? h.height : h.width, turned ? h.width : h.height, QImage::Format_RGB32);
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
    if (rows == RowsResult::Cancelled) return refused(LoadStatus::Cancelled);
    if (missing) return refused(LoadStatus::Incomplete);
    if (rows != RowsResult::Done) return {};

    if (!h.rgbOutput) {
        cmykToRgb(image, icc, h.invertedInks);
    } else if (!icc.isEmpty()) {
        const QColorSpace cs = QColorSpace::fromIccProfile(icc);
        if (cs.isValid()) image.setColorSpace(cs);
    }
    LoadedPicture picture = loaded(toSrgb(std::move(image)), exif.kept);
    picture.naturalSize = natural;
    return picture;
}

}  // namespace tasmira::platform::detail
