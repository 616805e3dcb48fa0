// The converter: reads a bitmap file and writes it as a JPEG file of a given
// size and quality. The real one calls the converter library; tests may
// replace it to see the arguments or to stage a failure.
#pragma once

#include <QString>

#include <cstdint>

namespace tasmira::platform {

class Converter {
public:
    virtual ~Converter() = default;
    // Returns 0 when the JPEG file was written, a negative code otherwise.
    virtual int16_t convert(const QString& bitmapPath, const QString& jpegPath, int16_t quality,
                            int16_t width, int16_t height);
};

}  // namespace tasmira::platform
