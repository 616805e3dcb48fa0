// The kinds of photo phones and web browsers save: PNG (16-bit too), WebP
// (animated too) and HEIC, loaded opaque, upright and in sRGB, behind the
// same guards as the others (the pixel limit, files cut short, files that
// are not regular files, kinds the program does not read).
#include "photo_files.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <functional>

namespace tasmira::test {
namespace {

using platform::LoadStatus;

// Left half see-through, right half opaque red.
QImage halfClear(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) img.setPixel(x, y, qRgba(255, 0, 0, 255));
    return img;
}

QImage flat(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    img.fill(QColor::fromRgba(colour));
    return img;
}

QByteArray cut(const QByteArray& b, double part) {
    return b.left(static_cast<qsizetype>(b.size() * part));
}

// ------------------------------------------------------------ what each file gives

struct KindCase {
    const char* name;
    std::function<QByteArray()> bytes;
    LoadStatus status;
    // When loaded: the picture expected, and how far its pixels may be.
    std::function<QImage()> expected;
    int tolerance = 0;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, FromTheFileAndFromItsBytes) {
    const KindCase& c = GetParam();
    const QByteArray bytes = c.bytes();
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo"));
    writeBytes(path, bytes);
    for (const platform::LoadedPicture& p :
         {platform::loadPicture(path), platform::decodePicture(bytes)}) {
        EXPECT_EQ(int(p.status), int(c.status));
        if (c.status != LoadStatus::Loaded) {
            EXPECT_TRUE(p.image.isNull());
            continue;
        }
        const QImage want = c.expected();
        ASSERT_EQ(p.image.size(), want.size());
        EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
        EXPECT_LE(maxDifference(p.image, want), c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Kinds,
    ::testing::Values(
        KindCase{"png", [] { return qtBytes(blocks(40, 24), "PNG"); }, LoadStatus::Loaded,
                 [] { return blocks(40, 24); }},
        KindCase{"png_of_16_bits",
                 [] {
                     const QByteArray b =
                         qtBytes(blocks(40, 24).convertToFormat(QImage::Format_RGBX64), "PNG");
                     EXPECT_EQ(quint8(b[24]), 16);  // the header's bit depth
                     return b;
                 },
                 LoadStatus::Loaded, [] { return blocks(40, 24); }},
        KindCase{
            "png_of_16_bits_see_through",
            [] { return qtBytes(halfClear(32, 16).convertToFormat(QImage::Format_RGBA64), "PNG"); },
            LoadStatus::Loaded,
            [] {
                QImage w = flat(32, 16, qRgb(255, 255, 255));
                for (int y = 0; y < 16; ++y)
                    for (int x = 16; x < 32; ++x) w.setPixel(x, y, qRgb(255, 0, 0));
                return w;
            }},
        KindCase{
            "png_half_see_through_black_shows_grey",
            [] { return qtBytes(flat(8, 8, qRgba(0, 0, 0, 128), QImage::Format_ARGB32), "PNG"); },
            LoadStatus::Loaded, [] { return flat(8, 8, qRgb(127, 127, 127)); }, 1},
        // Lossy WebP halves the colour's resolution: a flat colour comes
        // back nearly exact.
        KindCase{"webp", [] { return qtBytes(flat(40, 24, qRgb(200, 120, 60)), "WEBP", 95); },
                 LoadStatus::Loaded, [] { return flat(40, 24, qRgb(200, 120, 60)); }, 4},
        KindCase{"webp_see_through_on_white",
                 [] { return qtBytes(halfClear(32, 16), "WEBP", 100); }, LoadStatus::Loaded,
                 [] {
                     QImage w = flat(32, 16, qRgb(255, 255, 255));
                     for (int y = 0; y < 16; ++y)
                         for (int x = 16; x < 32; ++x) w.setPixel(x, y, qRgb(255, 0, 0));
                     return w;
                 }},
        KindCase{"animated_webp_gives_its_first_frame",
                 [] {
                     return animatedWebpBytes({flat(24, 16, qRgb(200, 30, 40)),
                                               flat(24, 16, qRgb(20, 30, 240)),
                                               flat(24, 16, qRgb(20, 230, 40))});
                 },
                 LoadStatus::Loaded, [] { return flat(24, 16, qRgb(200, 30, 40)); }},
        KindCase{"heic", [] { return heicBytes(blocks(48, 32)); }, LoadStatus::Loaded,
                 [] { return blocks(48, 32); }, 3},
        KindCase{"heic_see_through_on_white", [] { return heicBytes(halfClear(32, 16)); },
                 LoadStatus::Loaded,
                 [] {
                     QImage w = flat(32, 16, qRgb(255, 255, 255));
                     for (int y = 0; y < 16; ++y)
                         for (int x = 16; x < 32; ++x) w.setPixel(x, y, qRgb(255, 0, 0));
                     return w;
                 },
                 3},
        KindCase{"png_cut_inside_its_picture",
                 [] { return cut(qtBytes(blocks(256, 256), "PNG"), 0.6); }, LoadStatus::Incomplete,
                 nullptr},
        KindCase{"png_without_its_end_chunk",
                 [] {
                     const QByteArray b = qtBytes(blocks(64, 64), "PNG");
                     return b.left(b.size() - 12);
                 },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"webp_cut_inside_its_picture",
                 [] { return cut(qtBytes(blocks(256, 256), "WEBP", 90), 0.6); },
                 LoadStatus::Incomplete, nullptr},
        KindCase{
            "animated_webp_cut_inside_its_second_frame",
            [] {
                return cut(animatedWebpBytes({blocks(64, 64), blocks(64, 64).mirrored()}), 0.8);
            },
            LoadStatus::Incomplete, nullptr},
        KindCase{"heic_cut_inside_its_picture",
                 [] {
                     return cut(heicBytes(blocks(128, 128),
                                          [] {
                                              HeicOptions o;
                                              o.lossless = false;
                                              return o;
                                          }()),
                                0.8);
                 },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"heic_cut_inside_its_header", [] { return heicBytes(blocks(48, 32)).left(20); },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"png_claiming_too_many_pixels",
                 [] { return pngClaiming(qtBytes(blocks(16, 16), "PNG"), 20000, 20000); },
                 LoadStatus::TooLarge, nullptr},
        KindCase{"webp_claiming_too_many_pixels",
                 [] { return webpClaiming(qtBytes(blocks(16, 16), "WEBP", 100), 16384, 16384); },
                 LoadStatus::TooLarge, nullptr},
        KindCase{"heic_claiming_too_many_pixels",
                 [] { return heicClaiming(heicBytes(blocks(16, 16)), 20000, 20000); },
                 LoadStatus::TooLarge, nullptr},
        // Qt reads TIFF (and more) with the image formats plugins installed,
        // but a photo is one of the kinds listed, whatever its name says.
        KindCase{"tiff_is_not_read", [] { return qtBytes(blocks(16, 16), "TIFF"); },
                 LoadStatus::Unreadable, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ HEIC turned upright

// The stored picture turned upright as an Exif orientation tag of 1 to 8
// says (Qt's reading of the tag: 5 flips and turns a quarter, 7 mirrors and
// turns a quarter).
QImage upright(const QImage& stored, int o) {
    QImage r = stored;
    if (o == 2 || o == 7) r = r.mirrored(true, false);
    if (o == 4 || o == 5) r = r.mirrored(false, true);
    if (o == 3) r = r.mirrored(true, true);
    if (o >= 5) r = r.transformed(QTransform().rotate(o == 8 ? 270 : 90));
    return r;
}

class HeicOrientation : public ::testing::TestWithParam<int> {};

TEST_P(HeicOrientation, TurnsThePictureUpright) {
    const int o = GetParam();
    const QImage stored = blocks(48, 32);
    const platform::LoadedPicture heic = platform::decodePicture(heicBytes(stored, [o] {
        HeicOptions opt;
        opt.orientation = o;
        return opt;
    }()));
    ASSERT_TRUE(heic.ok());
    const QImage want = upright(stored, o);
    ASSERT_EQ(heic.image.size(), want.size());
    EXPECT_EQ(heic.image.width(), o >= 5 ? 32 : 48);
    EXPECT_LE(maxDifference(heic.image, want), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, HeicOrientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "tag_" + std::to_string(info.param); });

// ------------------------------------------------------------ HEIC colours

struct ColourCase {
    const char* name;
    HeicOptions options;
    QColorSpace stored;  // what the stored numbers mean
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class HeicColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(HeicColours, ComeOutInSrgb) {
    const QRgb stored = qRgb(200, 120, 60);
    HeicOptions options = GetParam().options;
    const platform::LoadedPicture p =
        platform::decodePicture(heicBytes(flat(16, 16, stored), options));
    ASSERT_TRUE(p.ok());
    const QRgb want = GetParam().stored.transformationToColorSpace(QColorSpace::SRgb).map(stored);
    const QRgb got = p.image.pixel(8, 8);
    EXPECT_NEAR(qRed(got), qRed(want), 3);
    EXPECT_NEAR(qGreen(got), qGreen(want), 3);
    EXPECT_NEAR(qBlue(got), qBlue(want), 3);
    // A P3 photo's numbers do change on the way to sRGB.
    if (GetParam().stored != QColorSpace(QColorSpace::SRgb)) {
        EXPECT_GT(qRed(want), qRed(stored));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeicColours,
    ::testing::Values(ColourCase{"display_p3_profile",
                                 [] {
                                     HeicOptions o;
                                     o.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
                                     return o;
                                 }(),
                                 QColorSpace(QColorSpace::DisplayP3)},
                      ColourCase{"display_p3_primaries",
                                 [] {
                                     HeicOptions o;
                                     o.nclxPrimaries = 12;
                                     return o;
                                 }(),
                                 QColorSpace(QColorSpace::DisplayP3)},
                      ColourCase{"srgb_primaries",
                                 [] {
                                     HeicOptions o;
                                     o.nclxPrimaries = 1;
                                     return o;
                                 }(),
                                 QColorSpace(QColorSpace::SRgb)},
                      ColourCase{"no_profile", HeicOptions(), QColorSpace(QColorSpace::SRgb)}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ not a regular file

TEST(PhotoKindsNotRegularFiles, AreRefusedWithoutBeingOpened) {
    QTemporaryDir dir;
    for (const char* name : {"IMG_1234.HEIC", "saved.webp", "screen.png", "photo.jpeg"}) {
        SCOPED_TRACE(name);
        const QString pipe = dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(makePipe(pipe));
        PipeWatchdog watchdog(pipe, 3000);
        const platform::LoadedPicture p = platform::loadPicture(pipe);
        EXPECT_FALSE(watchdog.fired()) << "blocked on the pipe";
        EXPECT_EQ(int(p.status), int(LoadStatus::Unreadable));
    }
}

}  // namespace
}  // namespace tasmira::test
