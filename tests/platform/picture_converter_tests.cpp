// The converter handed a picture's pixels: the JPEG file it writes is the
// one written from the picture's working bitmap, byte for byte, whatever the
// picture's format and row layout.
#include "platform/converter.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <bmp2jpg.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tasmira::test {
namespace {

// A file that cannot be opened gives an empty array, so the byte comparison in the test means
// something only because both conversions were first asserted to return OK.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pattern with its alpha running from 0 to 255 along the rows.
QImage withAlpha(QImage::Format format, int w, int h) {
    QImage img = patternImage(w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        // Each pixel keeps its low 24 colour bits and takes alpha (x * 37 + y) & 0xFF; for example
        // x = 1, y = 0 gives 37, and x = 7, y = 0 gives 259 & 0xFF = 3.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = (line[x] & 0xFFFFFF) | QRgb((x * 37 + y) & 0xFF) << 24;
    }
    // Converting to the premultiplied format scales the colour channels by that alpha, so that
    // case hands the converter different numbers from the plain ARGB32 one.
    return img.convertToFormat(format);
}

// The pattern in a buffer of the test's own whose rows are 12 bytes longer
// than the pixels, the extra bytes not zero.
struct PaddedRows {
    std::vector<uchar> bytes;
    QImage image;
    // Each row takes w * 4 + 12 bytes (504 for w = 123), and the 0xA5 fill leaves the 12 bytes
    // after each row's pixels non-zero.
    PaddedRows(int w, int h) : bytes(size_t(w * 4 + 12) * h, 0xA5) {
        const QImage pattern = patternImage(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(&bytes[size_t(y) * (w * 4 + 12)], pattern.constScanLine(y), size_t(w) * 4);
        // This QImage constructor uses the vector's memory without copying it, so the vector must
        // outlive every copy of the image.
        image = QImage(bytes.data(), w, h, w * 4 + 12, QImage::Format_RGB32);
    }
};

struct PictureCase {
    const char* name;
    QImage (*make)();
    int outW, outH;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

const PictureCase kPictures[] = {
    {"rgb32", [] { return patternImage(301, 199); }, 97, 61},
    {"argb32_alpha_ignored", [] { return withAlpha(QImage::Format_ARGB32, 200, 150); }, 64, 48},
    {"rgb32_rows_padded",
     [] {
         // Static, so that the buffer the returned image points into stays alive after the lambda
         // returns.
         static PaddedRows padded(123, 77);
         return padded.image;
     },
     61, 38},
    {"premultiplied_converted",
     [] { return withAlpha(QImage::Format_ARGB32_Premultiplied, 120, 90); }, 80, 60},
    {"rgbx8888_red_first_converted",
     [] { return patternImage(90, 120).convertToFormat(QImage::Format_RGBX8888); }, 60, 80},
    {"rgb888_three_bytes_converted",
     [] { return patternImage(33, 17).convertToFormat(QImage::Format_RGB888); }, 99, 51},
    {"grayscale_converted",
     [] { return patternImage(64, 48).convertToFormat(QImage::Format_Grayscale8); }, 32, 24},
    {"one_pixel", [] { return patternImage(1, 1); }, 7, 5},
};

class PictureConverter : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureConverter, WritesTheJpegOfTheWorkingBitmap) {
    const PictureCase& c = GetParam();
    const QImage picture = c.make();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bitmap = dir.filePath(QStringLiteral("work.bmp"));
    const QString fromFile = dir.filePath(QStringLiteral("from file.jpg"));
    // The space and the non-ASCII letter put path handling to the test on top of the pixel
    // conversion.
    const QString fromPixels = dir.filePath(QStringLiteral("from pixels é.jpg"));
    platform::Converter converter;
    // The 24-bit bitmap on disk is the reference: the file-based conversion of it must match the
    // direct conversion of the pixels byte for byte.
    ASSERT_TRUE(platform::saveBitmap24(picture, bitmap));
    ASSERT_EQ(converter.convert(bitmap, fromFile, 75, int16_t(c.outW), int16_t(c.outH)),
              BMP2JPG_OK);
    ASSERT_EQ(converter.convertPicture(picture, fromPixels, 75, int16_t(c.outW), int16_t(c.outH)),
              BMP2JPG_OK);
    EXPECT_EQ(QImageReader(fromPixels).size(), QSize(c.outW, c.outH));
    EXPECT_TRUE(fileBytes(fromPixels) == fileBytes(fromFile))
        << "the JPEG from the pixels differs from the JPEG from the working bitmap";
}

// Test names come from each case's name, which uses only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PictureConverter, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureConverterRefusal, NullPictureGivesTheBadArgumentCodeAndNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::Converter converter;
    EXPECT_EQ(
        converter.convertPicture(QImage(), dir.filePath(QStringLiteral("out.jpg")), 75, 20, 15),
        BMP2JPG_ERR_BAD_ARGUMENT);
    // Hidden entries are counted too, so any stray file left behind by the refused call fails the
    // check.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

}  // namespace
}  // namespace tasmira::test
