#include "platform/converter.h"

#include <QFile>

#include <bmp2jpg.h>

namespace tasmira::platform {

int16_t Converter::convert(const QString& bitmapPath, const QString& jpegPath, int16_t quality,
                           int16_t width, int16_t height) {
    // Paths are handed over in the file system's own encoding (UTF-8 here).
    // The JPEG path is most often a temporary name of the program
    // (temporaryPathBeside); the library's own temporary file beside it is
    // named the same way, with the same process id, so that the clear-up of
    // a later run knows both.
    return BMP2JPGAvecRedim(QFile::encodeName(bitmapPath).constData(),
                            QFile::encodeName(jpegPath).constData(), quality, width, height);
}

}  // namespace tasmira::platform
