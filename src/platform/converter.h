// The converter: writes a picture as a JPEG file of a given size and
// quality, from a bitmap file or from the pixels in memory. The real one
// calls the converter library; tests may replace it to see the arguments or
// to stage a failure.
#pragma once

#include <QString>

#include <cstdint>

class QImage;

namespace tasmira::platform {

class Converter {
public:
    virtual ~Converter() = default;
    // Returns 0 when the JPEG file was written, a negative code otherwise.
    virtual int16_t convert(const QString& bitmapPath, const QString& jpegPath, int16_t quality,
                            int16_t width, int16_t height);
    // The same from the picture's pixels, without a bitmap file: the JPEG
    // file is the one convert() writes from the picture's 24-bit bitmap
    // (saveBitmap24), byte for byte. The pixels of a Format_RGB32 or
    // Format_ARGB32 picture are read where they are (alpha ignored); a
    // picture of another format is first converted to Format_RGB32. A null
    // picture gives the library's bad-argument code.
    virtual int16_t convertPicture(const QImage& picture, const QString& jpegPath, int16_t quality,
                                   int16_t width, int16_t height);
};

}  // namespace tasmira::platform
