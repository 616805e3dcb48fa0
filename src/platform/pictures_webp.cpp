// Still WebP photos far larger than their reduction, decoded by libwebp
// straight into a picture a whole factor smaller (its own scaling, each
// pixel the mean of the stored ones it covers): only the small picture is
// held beside what the decoder needs, where Qt's decoder gives the whole
// picture and its copy (a lossless WebP of 240 Mpx took 2 GB). Animated
// ones, and those not that much larger, go to Qt's decoder.
#include "platform/pictures_decoders.h"
#include "platform/pictures_metadata.h"

#include <QColorSpace>
#include <QSysInfo>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tasmira::platform::detail {

namespace {

// The body of a WebP's first chunk of that kind; empty when it has none.
QByteArray webpChunk(const unsigned char* d, size_t n, const char kind[4]) {
    uint64_t pos = 12;
    while (pos + 8 <= n) {
        const uint64_t length = uint32_t(d[pos + 4]) | uint32_t(d[pos + 5]) << 8 |
                                uint32_t(d[pos + 6]) << 16 | uint32_t(d[pos + 7]) << 24;
        if (length > n - pos - 8) break;
        if (std::memcmp(d + pos, kind, 4) == 0)
            return QByteArray(reinterpret_cast<const char*>(d + pos + 8), qsizetype(length));
        pos += 8 + length + (length & 1);
    }
    return {};
}

}  // namespace

std::optional<LoadedPicture> decodeWebpScaled(const unsigned char* data, size_t size,
                                              const LoadOptions& options,
                                              const std::atomic<bool>* cancel) {
    if (!options.reducedSize || size < 12) return std::nullopt;
    // A file cut short is left to the whole decode, which refuses it.
    const uint32_t riff = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                          uint32_t(data[7]) << 24;
    if (8 + uint64_t(riff) > size) return std::nullopt;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.has_animation)
        return std::nullopt;
    const QSize stored(features.width, features.height);
    if (int64_t(stored.width()) * stored.height() > kMaxPicturePixels)
        return refused(LoadStatus::TooLarge);
    const ExifReading metadata = readMetadata(webpMetadata(data, size));
    const bool turned = metadata.orientation >= 5;
    // The size it is reduced to, and the margin kept on each side, as the
    // stored picture lies.
    QSize reduced = options.reducedSize(turned ? stored.transposed() : stored);
    if (reduced.isEmpty()) return std::nullopt;
    if (turned) reduced.transpose();
    const int64_t neededW =
        std::max<int64_t>(1, int64_t(std::ceil(reduced.width() * kBoxShrinkMargin)));
    const int64_t neededH =
        std::max<int64_t>(1, int64_t(std::ceil(reduced.height() * kBoxShrinkMargin)));
    const int64_t k = std::min(stored.width() / neededW, stored.height() / neededH);
    if (k < 2) return std::nullopt;
    const int w = int(stored.width() / k), h = int(stored.height() / k);

    QImage image(w, h, features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return LoadedPicture{};
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return LoadedPicture{};
    config.options.use_scaling = 1;
    config.options.scaled_width = w;
    config.options.scaled_height = h;
    // One 32-bit word a pixel, as QImage keeps ARGB32 (alpha 255 without
    // an alpha channel, as RGB32 wants it).
    config.output.colorspace =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? MODE_BGRA : MODE_ARGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    if (cancelled(cancel)) return refused(LoadStatus::Cancelled);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return refused(LoadStatus::Incomplete);
    if (status != VP8_STATUS_OK) return LoadedPicture{};
    if (cancelled(cancel)) return refused(LoadStatus::Cancelled);
    const QByteArray icc = webpChunk(data, size, "ICCP");
    const QColorSpace colours = icc.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(icc);
    if (colours.isValid()) image.setColorSpace(colours);
    LoadedPicture p = loaded(toSrgb(opaqueRgb(std::move(image))), metadata.kept);
    p.naturalSize = stored;
    return turnedUpright(std::move(p), metadata.orientation);
}

}  // namespace tasmira::platform::detail
