// The floor of a pass over HEIC photos: one bare decode of the file's
// primary picture with libheif, upright, at full size, 3 bytes a pixel.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <libheif/heif.h>

namespace tasmira::bench {

// Seconds for one decode of the file, or -1 when it cannot be decoded.
inline double bareHeifDecodeSeconds(const QByteArray& path) {
    QElapsedTimer t;
    t.start();
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    bool ok =
        heif_context_read_from_file(ctx, path.constData(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code == heif_error_Ok;
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return ok ? t.nsecsElapsed() / 1e9 : -1;
}

}  // namespace tasmira::bench
