// What the parts of photo loading share: the decoders behind
// loadPicture() and decodePicture(), each in a file of its own
// (pictures_jpeg.cpp, pictures_qt.cpp), and the steps every decoder's
// picture goes through. Private to the picture services.
#pragma once

#include "platform/pictures.h"

#include <QIODevice>
#include <QImage>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tasmira::platform::detail {

// Whether the caller asked the load to stop.
inline bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The working picture is opaque RGB: an alpha channel (a transparent GIF)
// is laid over white, as it would show on a page.
QImage opaqueRgb(QImage image);

// The picture turned into sRGB when it carries another colour space.
QImage toSrgb(QImage image);

// ------------------------------------------------------------ JPEG (pictures_jpeg.cpp)
bool looksLikeJpeg(const unsigned char* data, size_t size);
// Decodes a JPEG with libjpeg-turbo straight into the upright picture; the
// kinds it cannot turn into RGB go to Qt's decoder.
LoadedPicture decodeJpeg(const unsigned char* data, size_t size, const std::atomic<bool>* cancel);

// ------------------------------------------------------------ Qt's decoders (pictures_qt.cpp)
bool looksLikeGif(const unsigned char* data, size_t size);
// Whether the first picture of a GIF covers the GIF's whole screen.
bool gifFirstFrameCoversScreen(const unsigned char* d, size_t n);
// Decodes with Qt's reader, behind the guards its decoders need.
LoadedPicture decodeWithQt(QIODevice* device, const std::atomic<bool>* cancel);

}  // namespace tasmira::platform::detail
