// HEIC and HEIF photos, as phones save them, decoded by libheif: the
// primary picture, turned upright by the file's own rotation and mirror
// (libheif applies them), in the colour space its profile names.
#include "platform/pictures_decoders.h"
#include "platform/pictures_metadata.h"

#include <QColorSpace>
#include <QPointF>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <libheif/heif.h>

namespace tasmira::platform::detail {

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

uint64_t be(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// Whether the file ends inside one of its top-level boxes (ftyp, meta,
// mdat...): the photo's data was cut short. A box whose length is 0 runs to
// the end of the file, whatever that is.
bool boxesCutShort(const unsigned char* d, size_t n) {
    uint64_t pos = 0;
    while (pos < n) {
        if (n - pos < 8) return true;
        uint64_t length = be(d + pos, 4);
        if (length == 1) {  // a 64-bit length follows the box's kind
            if (n - pos < 16) return true;
            length = be(d + pos + 8, 8);
            if (length < 16) return false;  // damaged: left to libheif
        } else if (length == 0) {
            return false;
        } else if (length < 8) {
            return false;
        }
        if (length > n - pos) return true;
        pos += length;
    }
    return false;
}

// The colour space of the picture's profile: an ICC profile, or the
// primaries and transfer curve of an nclx box (a phone's Display P3 may come
// either way). Invalid (taken as sRGB) when there is none.
QColorSpace colourSpaceOf(const heif_image_handle* handle) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(static_cast<qsizetype>(heif_image_handle_get_raw_color_profile_size(handle)),
                       Qt::Uninitialized);
        if (icc.isEmpty() ||
            heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return {};
        return QColorSpace::fromIccProfile(icc);
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
            return {};
        QColorSpace cs;
        // 1 is sRGB's primaries, 2 unspecified: nothing to convert.
        const int primaries = nclx->color_primaries;
        if (primaries != 1 && primaries != 2) {
            QColorSpace::TransferFunction curve = QColorSpace::TransferFunction::SRgb;
            float gamma = 0;
            switch (nclx->transfer_characteristics) {
            case 8: curve = QColorSpace::TransferFunction::Linear; break;
            case 4:
                curve = QColorSpace::TransferFunction::Gamma;
                gamma = 2.2f;
                break;
            case 5:
                curve = QColorSpace::TransferFunction::Gamma;
                gamma = 2.8f;
                break;
            default: break;  // sRGB's curve, or near enough to it
            }
            cs = QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                             QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                             QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                             QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y), curve,
                             gamma);
        }
        heif_nclx_color_profile_free(nclx);
        return cs;
    }
    default: return {};
    }
}

// What the reduced photo keeps of the picture's Exif block and XMP packet.
// Its orientation tag is not read: the file's own rotation and mirror,
// which libheif applies, are the ones that count.
QByteArray keptExifOf(const heif_image_handle* handle) {
    auto block = [&](heif_item_id id) {
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        std::vector<unsigned char> data;
        if (size == 0 || size > 16 * 1024 * 1024) return data;
        data.resize(size);
        if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
            data.clear();
        return data;
    };
    MetadataBlocks found;
    heif_item_id id = 0;
    std::vector<unsigned char> exif;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        exif = block(id);
        // The block starts with the offset of the TIFF header after these 4 bytes.
        const uint64_t skip = exif.size() > 4 ? 4 + be(exif.data(), 4) : 0;
        if (skip > 0 && skip < exif.size()) {
            found.exif = exif.data() + skip;
            found.exifSize = size_t(exif.size() - skip);
        }
    }
    heif_item_id mime[8];
    const int mimes = heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", mime, 8);
    for (int i = 0; i < mimes && found.xmp.isEmpty(); ++i) {
        const char* type = heif_image_handle_get_metadata_content_type(handle, mime[i]);
        if (!type || std::strcmp(type, "application/rdf+xml") != 0) continue;
        const std::vector<unsigned char> xmp = block(mime[i]);
        found.xmp = QByteArray(reinterpret_cast<const char*>(xmp.data()), qsizetype(xmp.size()));
    }
    return readMetadata(found).kept;
}

}  // namespace

LoadedPicture decodeHeif(const unsigned char* data, size_t size, const std::atomic<bool>* cancel,
                         int threads) {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
    if (boxesCutShort(data, size)) return refused(LoadStatus::Incomplete);

    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) return {};
    // One thread: the tiles of a grid decoded one after the other on the
    // caller's thread, while the other cores decode other photos.
    if (threads == 1)
        heif_context_set_max_decoding_threads(context.get(), 0);
    else if (threads > 1)
        heif_context_set_max_decoding_threads(context.get(), threads);
    heif_error err = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (err.code != heif_error_Ok) {
        if (err.subcode == heif_suberror_End_of_data) return refused(LoadStatus::Incomplete);
        return {};
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    const int64_t claimedW = heif_image_handle_get_width(handle.get());
    const int64_t claimedH = heif_image_handle_get_height(handle.get());
    if (claimedW <= 0 || claimedH <= 0) return {};
    if (claimedW * claimedH > kMaxPicturePixels) return refused(LoadStatus::TooLarge);
    if (claimedW * claimedH > kMaxHeifPixels) return refused(LoadStatus::TooLargeToHold);

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return {};
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    // Refused rather than guessed at: a damaged stream's picture would
    // otherwise come out with made-up parts.
    options->strict_decoding = 1;
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* rawImage = nullptr;
    err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get());
    std::unique_ptr<heif_image, ImageFree> decoded(rawImage);
    if (err.code != heif_error_Ok || !decoded) {
        if (err.subcode == heif_suberror_End_of_data) return refused(LoadStatus::Incomplete);
        return {};
    }
    if (cancelled(cancel)) return refused(LoadStatus::Cancelled);

    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!pixels || w <= 0 || h <= 0 || int64_t(w) * h > kMaxPicturePixels) return {};
    // The decoder's rows, seen in place, copied as opaque RGB32.
    const QImage rows(pixels, w, h, stride,
                      alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage image = opaqueRgb(rows);
    if (image.isNull()) return {};
    const QColorSpace cs = colourSpaceOf(handle.get());
    if (cs.isValid()) image.setColorSpace(cs);
    return loaded(toSrgb(std::move(image)), keptExifOf(handle.get()));
}

}  // namespace tasmira::platform::detail
