#include "platform/converter.h"

#include <QFile>

#include <bmp2jpg.h>

namespace tasmira::platform {

int16_t Converter::convert(const QString& bitmapPath, const QString& jpegPath, int16_t quality,
                           int16_t width, int16_t height) {
    // Paths are handed over in the file system's own encoding (UTF-8 here).
    return BMP2JPGAvecRedim(QFile::encodeName(bitmapPath).constData(),
                            QFile::encodeName(jpegPath).constData(), quality, width, height);
}

}  // namespace tasmira::platform
