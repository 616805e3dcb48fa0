// The working bitmap, written a band of rows at a time, and the preview's
// smooth copy, made by a box shrink before Qt's smooth filter: both against
// the plain result they stand for.
#include "platform/pictures.h"
#include "test_support.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tasmira::test {
namespace {

// One working-bitmap case: a name and the photo's width and height.
struct BitmapCase {
    const char* name;
    int w, h;
};

void PrintTo(const BitmapCase& c, std::ostream* os) {
    *os << c.name << ": " << c.w << "x" << c.h;
}

class WorkingBitmap : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(WorkingBitmap, HoldsEveryPixelExactlyWithItsRowPadding) {
    const BitmapCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tmp.bmp"));
    const QImage photo = patternImage(c.w, c.h);
    ASSERT_TRUE(platform::saveBitmap24(photo, path));
    // A 24-bit BMP row takes 3 bytes a pixel, rounded up to a multiple of 4. Width 5 gives 15
    // bytes padded to 16; width 4 gives 12 with no padding; width 1 gives 3 padded to 4.
    const qint64 stride = (qint64(c.w) * 3 + 3) / 4 * 4;
    // The file and info headers take 54 bytes before the pixel rows.
    EXPECT_EQ(QFileInfo(path).size(), 54 + stride * c.h);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage back = reader.read();
    ASSERT_EQ(back.size(), photo.size());
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            wrong += (back.pixel(x, y) & 0xFFFFFF) != (photo.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkingBitmap,
                         ::testing::Values(BitmapCase{"one_pixel", 1, 1},
                                           BitmapCase{"two_wide_padding_2", 2, 3},
                                           BitmapCase{"three_wide_padding_3", 3, 2},
                                           BitmapCase{"five_wide_padding_1", 5, 7},
                                           BitmapCase{"four_wide_no_padding", 4, 4},
                                           // More than one band of rows.
                                           BitmapCase{"several_bands", 1501, 1003}),
                         [](const auto& info) { return std::string(info.param.name); });

// A photo-like picture: smooth gradients with some fine detail.
QImage photoLike(int w, int h) {
    // Red rises across the picture and green rises down it. Blue alternates between 200 and 40 in
    // cells 3 pixels wide and 5 high, fine detail that a shrink has to average.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb((x * 255) / w, (y * 255) / h, ((x / 3 + y / 5) % 2) ? 200 : 40));
    return img;
}

struct PreviewCase {
    const char* name;
    int w, h, pw, ph;
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name << ": " << c.w << "x" << c.h << " previewed at " << c.pw << "x" << c.ph;
}

class PreviewCopy : public ::testing::TestWithParam<PreviewCase> {};

// The preview is compared with Qt's smooth scaling of the same photo, channel by channel and over
// every pixel.
TEST_P(PreviewCopy, MatchesQtsSmoothFilterOverEveryPixel) {
    const PreviewCase& c = GetParam();
    const QImage photo = photoLike(c.w, c.h);
    const QImage fast = platform::scaledPreview(photo, c.pw, c.ph);
    const QImage plain = photo.scaled(c.pw, c.ph, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(fast.size(), QSize(c.pw, c.ph));
    int worst = 0;
    double total = 0;
    for (int y = 0; y < c.ph; ++y)
        for (int x = 0; x < c.pw; ++x) {
            const QRgb p = fast.pixel(x, y), q = plain.pixel(x, y);
            // Each channel's difference counts toward both the worst difference and the total.
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                worst = std::max(worst, std::abs(d));
                total += std::abs(d);
            }
        }
    // No channel may be off by more than 12, and the mean difference per channel across all pixels
    // must stay under 1.5.
    EXPECT_LE(worst, 12);
    EXPECT_LT(total / (3.0 * c.pw * c.ph), 1.5);
}

// The reductions are exactly 20 times (3340 / 167, 2220 / 111), just over 15 times (1531 / 102,
// 2297 / 153), and under 2 times (300 / 167).
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewCopy,
    ::testing::Values(PreviewCase{"landscape_twenty_times", 3340, 2220, 167, 111},
                      PreviewCase{"portrait_uneven_factor", 1531, 2297, 102, 153},
                      PreviewCase{"small_reduction_left_to_qt", 300, 200, 167, 111}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewCopyOfAFlatPicture, StaysExactlyFlat) {
    // 2001 x 1333 is not a whole multiple of 167 x 111, so the leftover edge rows and columns are
    // averaged too.
    QImage flat(2001, 1333, QImage::Format_RGB32);
    flat.fill(qRgb(37, 140, 201));
    const QImage p = platform::scaledPreview(flat, 167, 111);
    int off = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) off += (p.pixel(x, y) & 0xFFFFFF) != 0x258CC9;
    EXPECT_EQ(off, 0);
}

}  // namespace
}  // namespace tasmira::test
