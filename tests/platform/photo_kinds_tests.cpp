// The kinds of photo phones and web browsers save: PNG (16-bit too), WebP
// (animated too) and HEIC, loaded opaque, upright and in sRGB, behind the
// same guards as the others (the pixel limit, files cut short, files that
// are not regular files, kinds the program does not read).
#include "kind_cases.h"
#include "photo_files.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>

namespace tasmira::test {
namespace {

using platform::LoadStatus;

// Left half see-through, right half opaque red.
QImage halfClear(int w, int h) {
    // Format_ARGB32 keeps straight, unpremultiplied alpha. x starts at w / 2, so an odd width
    // gives the opaque half the extra column.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) img.setPixel(x, y, qRgba(255, 0, 0, 255));
    return img;
}

// fromRgba keeps the alpha, but an opaque format such as the default RGB32 stores every pixel
// opaque.
QImage flat(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    img.fill(QColor::fromRgba(colour));
    return img;
}

// Keeps the first size * part bytes, rounded down: 0.6 of a 1000-byte file is 600 bytes.
QByteArray cut(const QByteArray& b, double part) {
    return b.left(static_cast<qsizetype>(b.size() * part));
}

// Inks that change from pixel to pixel: the compressed data is long, so a
// cut lands in it.
Inks noiseInks(int x, int y) {
    // x and y are multiplied by odd constants and mixed; the four bytes of s become the four inks,
    // so neighbouring pixels differ and compress poorly.
    const uint32_t s = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u * 65537u);
    return {quint8(s >> 24), quint8(s >> 16), quint8(s >> 8), quint8(s)};
}

// A GIF's frame of red and green squares, its screen's background blue
// (index 2), and index 3 see-through where the frame says so.
GifOptions gifFrame(QSize screen, QRect frame, int transparent = -1) {
    GifOptions o;
    o.screen = screen;
    o.frame = frame;
    // Index 3 is black in the palette, but in these cases it serves only as the see-through index.
    o.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};
    o.background = 2;
    o.transparent = transparent;
    // A checkerboard of 4 x 4 squares in the frame's own coordinates, index 0 (red) or 1 (green).
    // Example: (5, 2) gives (1 + 0) % 2 = 1, green. With a transparent index, the first two
    // columns are see-through instead.
    o.index = [transparent](int x, int y) {
        if (transparent >= 0 && x < 2) return transparent;
        return (x / 4 + y / 4) % 2;
    };
    return o;
}

// What the GIF shows: white, and the frame's pixels where it lies.
QImage gifPage(const GifOptions& o) {
    // The page starts white rather than the GIF's blue background (index 2), so the expected
    // picture never shows that colour.
    QImage page(o.screen, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int y = 0; y < o.frame.height(); ++y)
        for (int x = 0; x < o.frame.width(); ++x) {
            const int i = o.index(x, y);
            // Transparent pixels leave the white showing; every frame in the table that is
            // expected to load lies inside its screen, so each setPixel lands on the page.
            if (i != o.transparent) page.setPixel(o.frame.x() + x, o.frame.y() + y, o.palette[i]);
        }
    return page;
}

// ------------------------------------------------------------ what each file gives

TEST_P(Kinds, FromTheFileAndFromItsBytes) {
    const KindCase& c = GetParam();
    const QByteArray bytes = c.bytes();
    // The builders return an empty array when their library fails, and this stops the case before
    // the status check.
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir dir;
    // The file's name has no extension, so both loads have only the bytes to go by.
    const QString path = dir.filePath(QStringLiteral("photo"));
    writeBytes(path, bytes);
    // The same checks run on the file loaded by path and on the bytes decoded in memory.
    for (const platform::LoadedPicture& p :
         {platform::loadPicture(path), platform::decodePicture(bytes)}) {
        EXPECT_EQ(int(p.status), int(c.status));
        // A load with any other status must not hand back a picture.
        if (c.status != LoadStatus::Loaded) {
            EXPECT_TRUE(p.image.isNull());
            continue;
        }
        const QImage want = c.expected();
        ASSERT_EQ(p.image.size(), want.size());
        // Each loaded case must come out as opaque RGB32, with see-through pictures flattened.
        EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
        EXPECT_LE(maxDifference(p.image, want), c.tolerance);
    }
}

// Each case gives its bytes and expected status, plus the expected picture and an optional
// tolerance for a loaded one. Half-see-through black at alpha 128 on white expects 255 - 128 = 127
// grey. The claiming cases are 16 x 16 pictures whose headers claim 20000 x 20000 or 16384 x
// 16384, so TooLarge must follow from the claimed size alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Kinds,
    ::testing::Values(
        KindCase{"png", [] { return qtBytes(blocks(40, 24), "PNG"); }, LoadStatus::Loaded,
                 [] { return blocks(40, 24); }},
        KindCase{"png_of_16_bits",
                 [] {
                     const QByteArray b =
                         qtBytes(blocks(40, 24).convertToFormat(QImage::Format_RGBX64), "PNG");
                     // Byte 24 is the bit depth: 8 signature bytes, then IHDR's length and kind (8
                     // bytes), then width and height (8 bytes). The check runs when the case's
                     // bytes are made.
                     EXPECT_EQ(quint8(b[24]), 16);  // the header's bit depth
                     return b;
                 },
                 LoadStatus::Loaded, [] { return blocks(40, 24); }},
        KindCase{
            "png_of_16_bits_see_through",
            [] { return qtBytes(halfClear(32, 16).convertToFormat(QImage::Format_RGBA64), "PNG"); },
            LoadStatus::Loaded,
            [] {
                // The see-through left half is expected as white and the opaque red half
                // unchanged.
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
                     // Three flat frames in different colours; only the first is expected, so a
                     // reader that shows a later frame fails.
                     return animatedWebpBytes({flat(24, 16, qRgb(200, 30, 40)),
                                               flat(24, 16, qRgb(20, 30, 240)),
                                               flat(24, 16, qRgb(20, 230, 40))});
                 },
                 LoadStatus::Loaded, [] { return flat(24, 16, qRgb(200, 30, 40)); }},
        KindCase{"heic", [] { return heicBytes(blocks(48, 32)); }, LoadStatus::Loaded,
                 [] { return blocks(48, 32); }, 3},
        // AV1 in the same container: libheif reads it with its AV1 decoder.
        KindCase{"avif",
                 [] {
                     // The same picture as the "heic" case through the AV1 encoder, allowed a
                     // wider tolerance of 6.
                     HeicOptions o;
                     o.av1 = true;
                     return heicBytes(blocks(48, 32), o);
                 },
                 LoadStatus::Loaded, [] { return blocks(48, 32); }, 6},
        KindCase{"heic_see_through_on_white", [] { return heicBytes(halfClear(32, 16)); },
                 LoadStatus::Loaded,
                 [] {
                     QImage w = flat(32, 16, qRgb(255, 255, 255));
                     for (int y = 0; y < 16; ++y)
                         for (int x = 16; x < 32; ++x) w.setPixel(x, y, qRgb(255, 0, 0));
                     return w;
                 },
                 3},
        KindCase{"gif_frame_covering_its_screen",
                 [] {
                     // The frame covers the whole screen, so the page is just the frame.
                     return gifBytes(gifFrame({32, 24}, {0, 0, 32, 24}));
                 },
                 LoadStatus::Loaded,
                 [] {
                     return gifPage(gifFrame({32, 24}, {0, 0, 32, 24}));
                 }},
        // The frame drawn where it lies, on white: the screen's background
        // colour is the page's, as for see-through pixels.
        KindCase{"gif_frame_inside_its_screen_on_white",
                 [] {
                     // A 16 x 12 frame at (8, 6) inside a 40 x 30 screen; the border around it is
                     // expected white.
                     return gifBytes(gifFrame({40, 30}, {8, 6, 16, 12}));
                 },
                 LoadStatus::Loaded,
                 [] {
                     return gifPage(gifFrame({40, 30}, {8, 6, 16, 12}));
                 }},
        KindCase{"gif_see_through_frame_inside_its_screen_on_white",
                 [] {
                     // The frame fills the screen's right half. Its first two columns (screen x 20
                     // and 21) are see-through, so white shows there as well as across the left
                     // half.
                     return gifBytes(gifFrame({40, 30}, {20, 0, 20, 30}, 3));
                 },
                 LoadStatus::Loaded,
                 [] {
                     return gifPage(gifFrame({40, 30}, {20, 0, 20, 30}, 3));
                 }},
        KindCase{"gif_frame_in_a_corner_of_its_screen",
                 [] {
                     // The frame ends exactly at the screen's corner: 32 + 8 = 40 and 22 + 8 = 30.
                     return gifBytes(gifFrame({40, 30}, {32, 22, 8, 8}));
                 },
                 LoadStatus::Loaded,
                 [] {
                     return gifPage(gifFrame({40, 30}, {32, 22, 8, 8}));
                 }},
        KindCase{"gif_frame_reaching_beyond_its_screen",
                 [] {
                     // 30 + 16 = 46 runs past the screen's width of 40, and such a file is
                     // expected to be refused outright.
                     return gifBytes(gifFrame({40, 30}, {30, 0, 16, 12}));
                 },
                 LoadStatus::Unreadable, nullptr},
        KindCase{"gif_frame_inside_its_screen_cut_short",
                 [] {
                     // 100 x 70 = 7000 pixels make image data far longer than the header and
                     // table, so half the file ends inside that data.
                     const QByteArray b = gifBytes(gifFrame({120, 90}, {10, 10, 100, 70}));
                     return b.left(b.size() / 2);
                 },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"png_cut_inside_its_picture",
                 [] { return cut(qtBytes(blocks(256, 256), "PNG"), 0.6); }, LoadStatus::Incomplete,
                 nullptr},
        KindCase{"png_without_its_end_chunk",
                 [] {
                     // The end chunk is exactly 12 bytes (length, kind and CRC, with no data), so
                     // dropping 12 bytes removes just that chunk.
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
                // Two 64 x 64 frames of about the same size: 0.8 of the file lies past the first
                // frame and inside the second.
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
        KindCase{"cmyk_jpeg_cut_inside_its_picture",
                 [] { return cut(cmykJpegBytes(256, 256, noiseInks, {}), 0.6); },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"ycck_jpeg_cut_inside_its_picture",
                 [] {
                     // The same noise stored as YCCK; the 0.6 cut again lands in the long
                     // compressed data.
                     CmykOptions o;
                     o.ycck = true;
                     return cut(cmykJpegBytes(256, 256, noiseInks, o), 0.6);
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

class HeicOrientation : public ::testing::TestWithParam<int> {};

TEST_P(HeicOrientation, TurnsThePictureUpright) {
    const int o = GetParam();
    const QImage stored = blocks(48, 32);
    // The orientation is written as the file's own transform, and the loader must apply it.
    const platform::LoadedPicture heic = platform::decodePicture(heicBytes(stored, [o] {
        HeicOptions opt;
        opt.orientation = o;
        return opt;
    }()));
    ASSERT_TRUE(heic.ok());
    // upright builds the expected picture from the same stored picture, turned as Qt reads the
    // tag.
    const QImage want = upright(stored, o);
    ASSERT_EQ(heic.image.size(), want.size());
    // Tags 5 to 8 include a quarter turn, so the 48-wide picture comes back 32 wide.
    EXPECT_EQ(heic.image.width(), o >= 5 ? 32 : 48);
    EXPECT_LE(maxDifference(heic.image, want), 3);
}

// Range(1, 9) stops before 9, giving tags 1 to 8, named tag_1 to tag_8.
INSTANTIATE_TEST_SUITE_P(Table, HeicOrientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "tag_" + std::to_string(info.param); });

// ------------------------------------------------------------ HEIC colours

struct ColourCase {
    // Printed for the case and used as its test name.
    const char* name;
    HeicOptions options;
    QColorSpace stored;  // what the stored numbers mean
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class HeicColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(HeicColours, ComeOutInSrgb) {
    // One flat colour, so any pixel stands for the whole picture; the centre is read.
    const QRgb stored = qRgb(200, 120, 60);
    HeicOptions options = GetParam().options;
    const platform::LoadedPicture p =
        platform::decodePicture(heicBytes(flat(16, 16, stored), options));
    ASSERT_TRUE(p.ok());
    // Qt converts the stored colour from the case's colour space to sRGB, and the loaded pixel
    // must match within 3 per channel.
    const QRgb want = GetParam().stored.transformationToColorSpace(QColorSpace::SRgb).map(stored);
    const QRgb got = p.image.pixel(8, 8);
    EXPECT_NEAR(qRed(got), qRed(want), 3);
    EXPECT_NEAR(qGreen(got), qGreen(want), 3);
    EXPECT_NEAR(qBlue(got), qBlue(want), 3);
    // A P3 photo's numbers do change on the way to sRGB.
    if (GetParam().stored != QColorSpace(QColorSpace::SRgb)) {
        // Red rises because P3's red primary lies beyond sRGB's; this rules out a P3 case passing
        // because no conversion happened at all.
        EXPECT_GT(qRed(want), qRed(stored));
    }
}

// P3 given two ways (an embedded profile, and nclx primaries 12), then nclx sRGB, then no colour
// information, which must be read as sRGB.
INSTANTIATE_TEST_SUITE_P(
    Table, HeicColours,
    ::testing::Values(ColourCase{"display_p3_profile",
                                 [] {
                                     HeicOptions o;
                                     // Qt's own P3 profile, so the expected conversion uses the
                                     // same definition as the file.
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

// ------------------------------------------------------------ CMYK colours

// The Debian package of ghostscript's colour profiles (libgs-common) ships a
// CMYK profile that print workflows embed.
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Empty when the file cannot be opened; the test asserts against that.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// CIE L*a*b* (D65) of an sRGB colour.
std::array<double, 3> labOf(QRgb c) {
    // The sRGB decoding curve: linear below 0.04045 and a 2.4 power above it.
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double r = linear(qRed(c)), g = linear(qGreen(c)), b = linear(qBlue(c));
    // Linear RGB to XYZ, with X and Z divided by the D65 white's values so that white gives 1, 1,
    // 1.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // Lab's cube root, with its linear segment below 0.008856. Example: sRGB white (255, 255, 255)
    // gives x = y = z = 1, so L* = 100 and a* = b* = 0.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The mean colour difference (CIE 1976 delta E) of two pictures of one size.
double meanDeltaE(const QImage& a, const QImage& b) {
    // b must be at least as large as a; the caller asserts equal sizes first.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = labOf(a.pixel(x, y)), q = labOf(b.pixel(x, y));
            // Each pixel's Euclidean distance in Lab is summed, and the sum is divided by the
            // pixel count.
            sum += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                             (p[2] - q[2]) * (p[2] - q[2]));
        }
    return sum / (double(a.width()) * a.height());
}

// Inks over the whole range: cyan and magenta across, yellow and black down.
Inks sweepInks(int x, int y) {
    // Over 64 x 64: cyan runs 0 to 252 and magenta 255 to 3 across, yellow runs 0 to 252 down, and
    // black steps by 32 up to 224, repeating every 8 rows. Example: (10, 9) gives 40, 215, 36, 32.
    return {quint8(x * 4), quint8(255 - x * 4), quint8(y * 4), quint8((y % 8) * 32)};
}

struct CmykCase {
    const char* name;
    CmykOptions options;
    bool profile;  // the profile embedded: ImageMagick turns it into sRGB through it
};

void PrintTo(const CmykCase& c, std::ostream* os) {
    *os << c.name;
}

class CmykAgainstImageMagick : public ::testing::TestWithParam<CmykCase> {};

// ImageMagick, an independent reader, turns the same file into sRGB: through
// the embedded profile into Qt's own sRGB profile, or the plain way.
TEST_P(CmykAgainstImageMagick, SameColours) {
    // Looked up on the search path; when it is missing, the test fails with a hint.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    ASSERT_FALSE(convert.isEmpty())
        << "ImageMagick's convert is needed (Debian package imagemagick)";
    CmykOptions options = GetParam().options;
    if (GetParam().profile) {
        // The profile is read from a system file; empty bytes fail the test and name the package
        // that ships it.
        options.icc = fileBytes(QString::fromUtf8(kCmykProfile));
        ASSERT_FALSE(options.icc.isEmpty()) << kCmykProfile << " (Debian package libgs-common)";
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("print.jpg"));
    const QString srgb = dir.filePath(QStringLiteral("srgb.icc"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.png"));
    writeBytes(source, cmykJpegBytes(64, 64, sweepInks, options));
    writeBytes(srgb, QColorSpace(QColorSpace::SRgb).iccProfile());
    // PNG24: makes ImageMagick write 8-bit RGB with no alpha, which compares directly with the
    // loader's RGB32.
    const QStringList args =
        GetParam().profile ? QStringList{source, QStringLiteral("-profile"), srgb,
                                         QStringLiteral("PNG24:") + theirs}
                           : QStringList{source, QStringLiteral("-colorspace"),
                                         QStringLiteral("sRGB"), QStringLiteral("PNG24:") + theirs};
    QProcess p;
    p.start(convert, args);
    // Waits up to 60 seconds; on a timeout or a non-zero exit, ImageMagick's error output is
    // printed.
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0)
        << p.readAllStandardError().toStdString();
    const QImage want = QImage(theirs).convertToFormat(QImage::Format_RGB32);
    // The loader reads the same file from disk.
    const platform::LoadedPicture ours = platform::loadPicture(source);
    ASSERT_TRUE(ours.ok());
    ASSERT_EQ(ours.image.size(), want.size());
    const double dE = meanDeltaE(ours.image, want);
    // Recorded in the test report, so the margin shows even when the test passes.
    RecordProperty("mean_delta_e", std::to_string(dE));
    EXPECT_LT(dE, 1.0);
}

// Five cases: CMYK and YCCK through the profile, and CMYK with and without Adobe's marker, each
// with and without the profile.
INSTANTIATE_TEST_SUITE_P(Table, CmykAgainstImageMagick,
                         ::testing::Values(CmykCase{"cmyk_through_its_profile", {}, true},
                                           CmykCase{"ycck_through_its_profile",
                                                    [] {
                                                        CmykOptions o;
                                                        o.ycck = true;
                                                        return o;
                                                    }(),
                                                    true},
                                           CmykCase{"cmyk_without_profile", {}, false},
                                           CmykCase{"cmyk_without_adobe_marker_through_its_profile",
                                                    [] {
                                                        CmykOptions o;
                                                        o.adobe = false;
                                                        return o;
                                                    }(),
                                                    true},
                                           CmykCase{"cmyk_without_adobe_marker_or_profile",
                                                    [] {
                                                        CmykOptions o;
                                                        o.adobe = false;
                                                        return o;
                                                    }(),
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InkCase {
    const char* name;
    Inks inks;
    bool adobe;
    // The sRGB colour expected at the centre pixel.
    QRgb want;
};

void PrintTo(const InkCase& c, std::ostream* os) {
    *os << c.name;
}

class CmykWithoutProfile : public ::testing::TestWithParam<InkCase> {};

// Without a profile, each ink takes away its own light; the inks are read
// inverted with Adobe's marker or without it, as ImageMagick and Pillow
// read them.
TEST_P(CmykWithoutProfile, InksTakeTheirLight) {
    const InkCase& c = GetParam();
    CmykOptions o;
    o.adobe = c.adobe;
    // A 16 x 16 picture of one ink mix with no profile.
    const platform::LoadedPicture p = platform::decodePicture(cmykJpegBytes(
        16, 16, [&](int, int) { return c.inks; }, o));
    ASSERT_TRUE(p.ok());
    // The centre pixel must match within 2 per channel.
    const QRgb got = p.image.pixel(8, 8);
    EXPECT_NEAR(qRed(got), qRed(c.want), 2);
    EXPECT_NEAR(qGreen(got), qGreen(c.want), 2);
    EXPECT_NEAR(qBlue(got), qBlue(c.want), 2);
}

// Cyan takes away red, magenta green and yellow blue, and black dims all three. Example: half
// black at 128 leaves 255 - 128 = 127 in every channel, and magenta with yellow leaves only red.
INSTANTIATE_TEST_SUITE_P(
    Table, CmykWithoutProfile,
    ::testing::Values(InkCase{"adobe_no_ink_is_white", {0, 0, 0, 0}, true, qRgb(255, 255, 255)},
                      InkCase{"adobe_cyan", {255, 0, 0, 0}, true, qRgb(0, 255, 255)},
                      InkCase{"adobe_half_black", {0, 0, 0, 128}, true, qRgb(127, 127, 127)},
                      InkCase{"adobe_magenta_and_yellow", {0, 255, 255, 0}, true, qRgb(255, 0, 0)},
                      InkCase{
                          "no_marker_no_ink_is_white", {0, 0, 0, 0}, false, qRgb(255, 255, 255)},
                      InkCase{"no_marker_cyan", {255, 0, 0, 0}, false, qRgb(0, 255, 255)},
                      InkCase{"no_marker_full_black", {0, 0, 0, 255}, false, qRgb(0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ not a regular file

TEST(PhotoKindsNotRegularFiles, AreRefusedWithoutBeingOpened) {
    QTemporaryDir dir;
    // FIFOs under photo file names, so the name alone cannot tell the loader they are not regular
    // files.
    for (const char* name : {"IMG_1234.HEIC", "saved.webp", "screen.png", "photo.jpeg"}) {
        SCOPED_TRACE(name);
        const QString pipe = dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(makePipe(pipe));
        // Opening a FIFO for reading blocks until a writer appears; watchdog.fired() below reports
        // whether the load got stuck on it.
        PipeWatchdog watchdog(pipe, 3000);
        const platform::LoadedPicture p = platform::loadPicture(pipe);
        EXPECT_FALSE(watchdog.fired()) << "blocked on the pipe";
        // Refused as Unreadable, the same status as a kind the program does not read.
        EXPECT_EQ(int(p.status), int(LoadStatus::Unreadable));
    }
}

}  // namespace
}  // namespace tasmira::test
