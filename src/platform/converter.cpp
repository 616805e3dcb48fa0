#include "platform/converter.h"

#include <QFile>
#include <QImage>
#include <QSysInfo>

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

int16_t Converter::convertPicture(const QImage& picture, const QString& jpegPath, int16_t quality,
                                  int16_t width, int16_t height) {
    // The library reads blue, green and red at a pixel's first three bytes.
    // On a little-endian machine those are the bytes of Format_RGB32 and
    // Format_ARGB32 (0xAARRGGBB words), 4 a pixel, bytesPerLine() a row:
    // the picture's own pixels are read, not a copy (a const QImage never
    // detaches). Elsewhere the 3-byte Format_BGR888 holds them in that order.
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const QImage::Format held = littleEndian ? QImage::Format_RGB32 : QImage::Format_BGR888;
    const QImage pixels = littleEndian && (picture.format() == QImage::Format_RGB32 ||
                                           picture.format() == QImage::Format_ARGB32)
                              ? picture
                              : picture.convertToFormat(held);
    return BMP2JPGDepuisPixels(pixels.constBits(), pixels.bytesPerLine(), pixels.width(),
                               pixels.height(), littleEndian ? 4 : 3,
                               QFile::encodeName(jpegPath).constData(), quality, width, height);
}

}  // namespace tasmira::platform
