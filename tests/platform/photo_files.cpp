/*
 * Builds photo files in memory for tests, either byte by byte or through libpng, libheif, libjpeg
 * and Qt's writers, and edits some finished files so their headers claim another size. PNG, HEIC
 * and CMYK JPEG files come from the libraries, driven by plain option structs. An animated WebP
 * and a GIF are assembled by hand with the little-endian writer and the RIFF chunk helper; each
 * WebP frame is taken out of a lossless file from Qt by findChunk. The PNG path passes its inputs
 * to writePlainPng as plain values and patches an sRGB chunk in afterwards, using the same CRC as
 * pngClaiming. The PNG and HEIC builders, and two of the claiming edits, return an empty array on
 * failure.
 */
#include "photo_files.h"

#include <QBuffer>
#include <QTransform>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <csetjmp>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>

namespace tasmira::test {

namespace {

// Appends the lowest `bytes` bytes of v, least significant first, and drops any higher bits; the
// 24-bit WebP fields are written this way.
void putLe(QByteArray& b, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// Reads four bytes at `at` as a little-endian value, taking the high byte first into the shift;
// the caller must keep at + 3 inside b.
quint32 getLe32(const QByteArray& b, qsizetype at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | quint8(b[at + i]);
    return v;
}

// Overwrites four existing bytes at `at` with v, most significant first, as PNG and HEIF store
// their numbers; it never grows b.
void setBe32(QByteArray& b, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// Wraps data as a RIFF chunk: the four-character kind, the unpadded length in little-endian order,
// then the data. A zero pad byte follows an odd length so the next chunk starts on an even offset.
// Example: 5 data bytes give a 14-byte chunk whose length field says 5.
QByteArray chunk(const char* fourcc, const QByteArray& data) {
    QByteArray c(fourcc, 4);
    putLe(c, quint32(data.size()), 4);
    c += data;
    if (data.size() % 2) c.append('\0');
    return c;
}

// The chunk of the given kind in a WebP file (with its header), or nothing.
QByteArray findChunk(const QByteArray& webp, const char* fourcc) {
    // Skips the 12-byte RIFF header (kind, size, "WEBP") to reach the first chunk.
    qsizetype at = 12;
    while (at + 8 <= webp.size()) {
        const quint32 length = getLe32(webp, at + 4);
        // Each chunk takes its 8-byte header, its data and a pad byte for an odd length, matching
        // what chunk() writes; a length that runs past the end stops the loop at the next test.
        const qsizetype whole = 8 + qsizetype(length) + (length % 2);
        if (std::memcmp(webp.constData() + at, fourcc, 4) == 0) return webp.mid(at, whole);
        at += whole;
    }
    return {};
}

// The reflected CRC-32 that PNG chunks carry. The term (0u - (c & 1u)) is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in only for set bits, with no branch.
// The register starts at all ones and is inverted at the end.
quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A heif_writer callback: userdata is the QByteArray given to heif_context_write, and each piece
// libheif hands over is appended to it; it always reports success.
heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// What libpng writes, in plain values: libpng leaves writePlainPng() by
// longjmp on an error, past any destructor.
struct PlainPng {
    // Every pointer here is borrowed from locals of pngBytes, which must outlive the writePlainPng
    // call.
    const PngOptions* options = nullptr;
    png_bytep* rows = nullptr;
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_bytep paletteAlpha = nullptr;  // tRNS of a palette, or null
    int paletteAlphaSize = 0;
    bool transparentColour = false;
    png_color_16 transparent = {};
    QByteArray* out = nullptr;
};

// The io pointer is p.out, set by png_set_write_fn, so the encoded stream builds up in that array.
void appendPng(png_structp png, png_bytep data, size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Nothing is buffered outside the array, so a flush has nothing to do.
void flushPng(png_structp) {}

bool writePlainPng(const PlainPng& p) {
    const PngOptions& o = *p.options;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns zero on the first pass. A later libpng error jumps back here with a non-zero
    // value, and this branch frees the structures and reports failure, just as it does when the
    // info struct could not be made.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, p.out, appendPng, flushPng);
    png_set_IHDR(png, info, png_uint_32(o.width), png_uint_32(o.height), o.depth, o.colourType,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // These calls only register the optional chunks on info; png_write_info below writes them, in
    // libpng's order, ahead of the image data.
    if (p.paletteSize) png_set_PLTE(png, info, p.palette, p.paletteSize);
    if (p.paletteAlpha) png_set_tRNS(png, info, p.paletteAlpha, p.paletteAlphaSize, nullptr);
    if (p.transparentColour) png_set_tRNS(png, info, nullptr, 0, &p.transparent);
    if (!o.icc.isEmpty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(o.icc.constData()),
                     png_uint_32(o.icc.size()));
    if (o.gamma > 0) png_set_gAMA(png, info, o.gamma);
    // cHRM needs all eight numbers; any other count writes no chunk.
    if (o.chromaticities.size() == 8) {
        const QList<double>& c = o.chromaticities;
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    png_write_info(png, info);
    // p.rows holds one pointer per row, each already packed to the file's bit depth; for an
    // interlaced picture libpng makes the Adam7 passes from these full rows.
    png_write_image(png, p.rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

QByteArray pngBytes(const PngOptions& o) {
    // Samples per pixel by colour type: 2 gives 3, 4 gives 2 and 6 gives 4, while grey (0) and
    // palette (3) give one.
    const int channels = o.colourType == 2 ? 3 : o.colourType == 4 ? 2 : o.colourType == 6 ? 4 : 1;
    // Bytes per row, rounded up to whole bytes. Example: width 5, one channel and depth 2 give 10
    // bits, and (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(o.width) * channels * o.depth + 7) / 8;
    // Rows start zeroed, which the |= packing of sub-byte samples relies on.
    std::vector<std::vector<png_byte>> rows(size_t(o.height), std::vector<png_byte>(rowBytes));
    std::vector<png_bytep> rowPointers;
    for (int y = 0; y < o.height; ++y) {
        std::vector<png_byte>& row = rows[size_t(y)];
        size_t bit = 0;  // samples are packed from the high bits of each byte
        for (int x = 0; x < o.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = unsigned(o.sample(x, y, c));
                // A 16-bit sample takes two bytes, high byte first; bit stays a multiple of 16
                // here, so bit / 8 is its first byte.
                if (o.depth == 16) {
                    row[bit / 8] = png_byte(v >> 8);
                    row[bit / 8 + 1] = png_byte(v);
                } else {
                    // Smaller samples are masked to their width and shifted in from the top of the
                    // byte. Example at depth 2: the first sample in a byte has bit % 8 = 0 and
                    // shifts by 6, and the fourth shifts by 0.
                    row[bit / 8] |=
                        png_byte((v & ((1u << o.depth) - 1)) << (8 - o.depth - bit % 8));
                }
                bit += size_t(o.depth);
            }
        rowPointers.push_back(row.data());
    }
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    // Each palette colour gives one PLTE entry and one alpha value, kept in step by index.
    for (QRgb c : o.palette) {
        palette.push_back({png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
        alpha.push_back(png_byte(qAlpha(c)));
    }
    // tRNS holds the palette's alpha up to its last entry below 255.
    while (!alpha.empty() && alpha.back() == 255) alpha.pop_back();
    PlainPng p;
    p.options = &o;
    p.rows = rowPointers.data();
    p.palette = palette.empty() ? nullptr : palette.data();
    p.paletteSize = int(palette.size());
    p.paletteAlpha = alpha.empty() ? nullptr : alpha.data();
    p.paletteAlphaSize = int(alpha.size());
    // One value is a grey key and three are an RGB key; any other count writes no colour tRNS.
    if (o.transparent.size() == 1) {
        p.transparentColour = true;
        p.transparent.gray = png_uint_16(o.transparent[0]);
    } else if (o.transparent.size() == 3) {
        p.transparentColour = true;
        p.transparent.red = png_uint_16(o.transparent[0]);
        p.transparent.green = png_uint_16(o.transparent[1]);
        p.transparent.blue = png_uint_16(o.transparent[2]);
    }
    QByteArray out;
    p.out = &out;
    if (!writePlainPng(p)) return {};
    if (o.srgb) {
        // Put in by hand after the header: libpng's writer refuses an sRGB
        // chunk beside a gamma of another value.
        QByteArray srgb("\0\0\0\1sRGB\0", 9);
        // Four zero bytes hold room for the CRC. It is filled in next over the kind and data bytes
        // (offsets 4 to 8), leaving out the length.
        srgb.append(4, '\0');
        setBe32(srgb, 9, crc32(srgb.mid(4, 5)));
        // The chunk is found by its kind's name; the four bytes before the name hold its data
        // length.
        const qsizetype profile = out.indexOf("iCCP");
        // profile >= 4 makes sure those length bytes exist. Without an iCCP chunk the sRGB chunk
        // goes to the default place, even when srgbAfterProfile is set.
        if (o.srgbAfterProfile && profile >= 4) {
            const quint32 length =
                quint32(quint8(out[profile - 4])) << 24 | quint32(quint8(out[profile - 3])) << 16 |
                quint32(quint8(out[profile - 2])) << 8 | quint32(quint8(out[profile - 1]));
            // Counted from the kind's offset, the profile chunk ends after its kind (4 bytes), its
            // data (length bytes) and its CRC (4 bytes).
            out.insert(profile + 8 + qsizetype(length), srgb);
        } else {
            // 8 + 25 is the end of the header chunk: the 8-byte signature, then IHDR's 4-byte
            // length, 4-byte kind, 13 data bytes and 4-byte CRC. The sRGB chunk therefore comes
            // ahead of every chunk libpng wrote after the header.
            out.insert(8 + 25, srgb);
        }
    }
    return out;
}

// Saves into a QBuffer over b, so nothing touches the disk; the result of the save is not checked,
// and b holds whatever the writer produced.
QByteArray qtBytes(const QImage& image, const char* format, int quality) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, format, quality);
    return b;
}

QByteArray animatedWebpBytes(const QList<QImage>& frames) {
    // frames must not be empty; the canvas takes the first frame's size, and every ANMF frame sits
    // at the origin with its own size.
    const int w = frames.first().width(), h = frames.first().height();
    QByteArray body("WEBP");
    QByteArray vp8x;
    vp8x.append(char(0x02 | 0x10));  // animation, alpha
    vp8x.append(3, '\0');
    // Sizes are stored minus one in 24 bits: a 24-pixel width is written as 23.
    putLe(vp8x, quint32(w - 1), 3);
    putLe(vp8x, quint32(h - 1), 3);
    body += chunk("VP8X", vp8x);
    QByteArray anim;
    putLe(anim, 0xFFFFFFFFu, 4);  // background: white
    putLe(anim, 0, 2);            // loop for ever
    body += chunk("ANIM", anim);
    for (const QImage& frame : frames) {
        QByteArray anmf;
        // Offsets are stored halved, so only even positions can be expressed; both are 0 here.
        putLe(anmf, 0, 3);  // x / 2
        putLe(anmf, 0, 3);  // y / 2
        putLe(anmf, quint32(frame.width() - 1), 3);
        putLe(anmf, quint32(frame.height() - 1), 3);
        putLe(anmf, 100, 3);      // milliseconds
        anmf.append(char(0x02));  // no blending, no disposal
        // Only the VP8L chunk of Qt's lossless file, header included, becomes the frame's data.
        anmf += findChunk(qtBytes(frame, "WEBP", 100), "VP8L");
        body += chunk("ANMF", anmf);
    }
    QByteArray file("RIFF");
    // The RIFF size counts everything after the size field, starting with "WEBP": a 100-byte body
    // makes a 108-byte file.
    putLe(file, quint32(body.size()), 4);
    return file + body;
}

QByteArray heicBytes(const QImage& source, const HeicOptions& options) {
    // Qt's 8-bit RGB888 and RGBA8888 lay bytes out as libheif's interleaved RGB and RGBA chroma
    // do, so rows copy byte for byte.
    const bool alpha = source.hasAlphaChannel();
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The context is freed on every return, including the early ones.
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(),
                                                               heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(
            ctx.get(), options.av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
            .code)
        return {};
    if (options.lossless) {
        heif_encoder_set_lossless(encoder, 1);
        heif_encoder_set_parameter(encoder, "chroma", "444");
    } else {
        heif_encoder_set_lossy_quality(encoder, 90);
    }
    heif_image* img = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    // Rows are copied one at a time because libheif's stride and Qt's scanline length can both
    // exceed the pixel bytes; only rowBytes of each row are taken.
    const size_t rowBytes = size_t(image.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + size_t(y) * stride, image.constScanLine(y), rowBytes);
    if (!options.icc.isEmpty()) {
        heif_image_set_raw_color_profile(img, "prof", options.icc.constData(),
                                         size_t(options.icc.size()));
    }
    heif_encoding_options* enc = heif_encoding_options_alloc();
    enc->image_orientation = static_cast<heif_orientation>(options.orientation);
    // The encoder writes the nclx box it is given here.
    heif_color_profile_nclx* nclx = nullptr;
    // An ICC profile wins: the nclx box is made only when no profile is given and primaries are
    // named. The transfer and matrix values are fixed, and only the primaries vary.
    if (options.icc.isEmpty() && options.nclxPrimaries) {
        nclx = heif_nclx_color_profile_alloc();
        heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(options.nclxPrimaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
        heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(img, nclx);
        // enc points at nclx, so nclx is freed only after encoding; clearing the next setting
        // stops the box from being left out of the file.
        enc->output_nclx_profile = nclx;
        enc->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle* handle = nullptr;
    // The encode options, image, nclx and encoder are released whatever the result; only the
    // handle, which the Exif step needs, lives past this block.
    const heif_error err = heif_context_encode_image(ctx.get(), img, encoder, enc, &handle);
    heif_encoding_options_free(enc);
    heif_image_release(img);
    if (nclx) heif_nclx_color_profile_free(nclx);
    heif_encoder_release(encoder);
    if (err.code) return {};
    if (!options.exif.isEmpty())
        heif_context_add_exif_metadata(ctx.get(), handle, options.exif.constData(),
                                       int(options.exif.size()));
    heif_image_handle_release(handle);
    QByteArray out;
    // Version 1 of the writer struct; &out becomes the userdata that appendTo appends to.
    heif_writer writer{1, appendTo};
    if (heif_context_write(ctx.get(), &writer, &out).code) return {};
    return out;
}

// The stored picture turned upright as an Exif orientation tag of 1 to 8
// says (Qt's reading of the tag: 5 flips and turns a quarter, 7 mirrors and
// turns a quarter).
QImage upright(const QImage& stored, int o) {
    QImage r = stored;
    // Mirrors come first and the quarter turn after, so 5 is a vertical flip then a 90-degree
    // turn, and 7 a horizontal mirror then 90 degrees. 3 applies both mirrors, which is a half
    // turn, and 1 returns the picture untouched.
    if (o == 2 || o == 7) r = r.mirrored(true, false);
    if (o == 4 || o == 5) r = r.mirrored(false, true);
    if (o == 3) r = r.mirrored(true, true);
    // Every value of 5 and above turns, and the turn swaps width and height: a 48 x 32 picture
    // comes out 32 x 48.
    if (o >= 5) r = r.transformed(QTransform().rotate(o == 8 ? 270 : 90));
    return r;
}

QByteArray gifBytes(const GifOptions& o) {
    // The logical screen: its size, a packed flag byte, the background index and a zero aspect
    // byte.
    QByteArray g("GIF89a");
    putLe(g, quint32(o.screen.width()), 2);
    putLe(g, quint32(o.screen.height()), 2);
    // A table-size field of 6 means 2^(6 + 1) = 128 entries. The loop below writes all 128,
    // padding with black past the given palette and ignoring colours beyond 128.
    g.append(char(0x80 | 0x70 | 6));  // a global table of 128 colours
    g.append(char(o.background));
    g.append('\0');
    for (int i = 0; i < 128; ++i) {
        const QRgb c = i < o.palette.size() ? o.palette[i] : 0;
        g.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    // Written only when a transparent index is set: the extension's flag byte marks transparency,
    // the index follows, then the block terminator.
    if (o.transparent >= 0) {
        g.append("\x21\xF9\x04\x01\0\0", 6);
        g.append(char(o.transparent)).append('\0');
    }
    // The image descriptor: position and size, then a zero flag byte (no local table, not
    // interlaced).
    g.append(char(0x2C));
    putLe(g, quint32(o.frame.x()), 2);
    putLe(g, quint32(o.frame.y()), 2);
    putLe(g, quint32(o.frame.width()), 2);
    putLe(g, quint32(o.frame.height()), 2);
    g.append('\0');
    // LZW of 8-bit codes (minimum code size 7): a clear code before every
    // 120 pixels keeps the table from growing to 9-bit codes.
    g.append(char(7));
    // Each pixel is one literal code, so indices must stay below 128, since 128 and 129 are the
    // clear and end codes. After a clear, every literal but the first adds a table entry. 120
    // pixels add 119 entries, taking the next code from 130 to 249, which stays below the 256 that
    // would need 9 bits.
    QByteArray codes;
    int run = 0;
    for (int y = 0; y < o.frame.height(); ++y)
        for (int x = 0; x < o.frame.width(); ++x) {
            // run counts pixels across rows, so a clear falls every 120 pixels of the whole frame,
            // not every row. Example: 16 x 12 = 192 pixels give clears before pixels 0 and 120,
            // which is 195 bytes with the end code.
            if (run % 120 == 0) codes.append(char(128));
            ++run;
            codes.append(char(o.index(x, y)));
        }
    codes.append(char(129));  // end of information
    // The codes go out in sub-blocks of at most 255 bytes, each led by its length; a zero-length
    // block ends the data and 0x3B ends the file.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        g.append(char(block.size()));
        g += block;
    }
    g.append('\0');
    g.append(char(0x3B));
    return g;
}

QByteArray cmykJpegBytes(int w, int h, const std::function<Inks(int x, int y)>& inks,
                         const CmykOptions& options) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the buffer itself; buffer and size hold the whole file
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    // The input colour space must be set before jpeg_set_defaults, which picks its defaults from
    // it.
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, options.ycck ? JCS_YCCK : JCS_CMYK);
    // Set after jpeg_set_colorspace, which chooses the Adobe marker setting itself for CMYK and
    // YCCK, so the option has the last word.
    c.write_Adobe_marker = options.adobe ? TRUE : FALSE;
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&c, options.quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Markers such as the ICC profile must go between jpeg_start_compress and the first scanline.
    if (!options.icc.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(options.icc.constData()),
                               unsigned(options.icc.size()));
    std::vector<unsigned char> row(size_t(w) * 4);
    // Rows are written one at a time: next_scanline advances with each jpeg_write_scanlines call,
    // and the row buffer is reused.
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            const Inks i = inks(x, y);
            unsigned char* p = row.data() + size_t(x) * 4;
            const unsigned char v[4] = {i.c, i.m, i.y, i.k};
            // Inks are stored inverted: no ink (0) is written as 255 and full ink as 0.
            for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(255 - v[k]);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height) {
    // The IHDR data starts at offset 16, after the 8-byte signature, the chunk length and its
    // kind; width comes first, then height. The CRC at 29 covers the 17 bytes of kind and data
    // from offset 12. The input must start with IHDR.
    setBe32(png, 16, width);
    setBe32(png, 20, height);
    setBe32(png, 29, crc32(png.mid(12, 17)));
    return png;
}

QByteArray heicClaiming(QByteArray heic, quint32 width, quint32 height) {
    // Every such box: libheif's encoder may write two.
    qsizetype at = heic.indexOf("ispe");
    // With no size box at all, the result is empty rather than the file unchanged.
    if (at < 0) return {};
    for (; at >= 0; at = heic.indexOf("ispe", at + 4)) {
        // After the kind come four bytes of version and flags, then the width at +8 and the height
        // at +12, both big-endian.
        setBe32(heic, at + 8, width);
        setBe32(heic, at + 12, height);
    }
    return heic;
}

QByteArray webpClaiming(QByteArray webp, quint32 width, quint32 height) {
    // Only a simple lossless file, with its VP8L chunk first after the RIFF header, is edited;
    // anything else gives an empty array.
    if (webp.mid(12, 4) != "VP8L") return {};
    // The 32 bits after the chunk header and its one-byte signature hold width - 1 in the low 14
    // bits and height - 1 in the next 14; the top four bits are kept as they were.
    quint32 bits = getLe32(webp, 21);
    // A width of at most 16384 keeps width - 1 within its 14 bits; 16384 itself gives 0x3FFF.
    bits = (bits & ~0x0FFFFFFFu) | (width - 1) | ((height - 1) << 14);
    for (int i = 0; i < 4; ++i) webp[21 + i] = char((bits >> (8 * i)) & 0xFF);
    return webp;
}

}  // namespace tasmira::test
