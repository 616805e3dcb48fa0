// PNG photos of every colour type and bit depth, written with libpng: the
// true colours of their opaque pixels, their see-through ones (an alpha
// channel, a palette's alpha, a transparent colour matched on all 16 bits)
// laid on white, interlaced files, the colour space the file gives turned
// into sRGB, and the guards (files cut short or damaged, too many pixels,
// the caller stopping the load).
#include "kind_cases.h"
#include "photo_files.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QPointF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <ostream>

namespace tasmira::test {
namespace {

using platform::LoadStatus;

// A colour of 16-bit samples, and what it gives in 8 bits: the nearest
// 8-bit value (v / 257, rounded; a half rounds down). The samples are
// multiples of 257 (the 8-bit value repeated) moved by a few units, or lie
// where keeping the high byte would give another value.
struct Deep {
    int r, g, b;
};
int to8(int v) {
    return (v + 128) / 257;
}
QRgb deepTo8(Deep c) {
    return qRgb(to8(c.r), to8(c.g), to8(c.b));
}

// A see-through pixel laid on white, as a page shows it: each channel
// c * a + 255 * (255 - a), over 255, rounded.
QRgb onWhite(int r, int g, int b, int a) {
    const int white = 255 * (255 - a) + 127;
    return qRgb((r * a + white) / 255, (g * a + white) / 255, (b * a + white) / 255);
}

QImage picture(int w, int h, const std::function<QRgb(int x, int y)>& pixel) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, pixel(x, y));
    return img;
}

// Colours that change from pixel to pixel, in every channel.
int noise(int x, int y, int c) {
    const uint32_t s = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u * 65537u);
    return int((s >> (8 * c)) & 0xFF);
}

// ------------------------------------------------------------ 16-bit RGB, a transparent colour

// The transparent colour, and colours that differ from it in the low byte
// of one sample only: a reader that matched it after scaling to 8 bits
// would make those see-through too.
const Deep kClear = {0x1234, 0x5678, 0x9ABC};
const Deep kDeepColours[] = {{0x1230, 0x5678, 0x9ABC}, {0x1234, 0x567C, 0x9ABC},
                             {0x1234, 0x5678, 0x9AB8}, {0xC8C8 + 40, 0x7878 - 30, 0x3C3C + 20},
                             {0xFFFF, 0x0000, 0x0000}, {0x0102, 0xFEFD, 0x8080},
                             {0x01FF, 0x7F80, 0xFE00}};
constexpr int kDeepCount = int(sizeof kDeepColours / sizeof kDeepColours[0]);

// Every fifth pixel is the transparent colour, the others the colours
// above in turn.
bool isClear(int x, int y) {
    return (x + 3 * y) % 5 == 0;
}
Deep deepAt(int x, int y) {
    return isClear(x, y) ? kClear : kDeepColours[(x + 7 * y) % kDeepCount];
}

PngOptions rgb16WithTransparentColour(bool interlaced) {
    PngOptions o;
    o.width = 33;
    o.height = 21;
    o.colourType = 2;
    o.depth = 16;
    o.transparent = {kClear.r, kClear.g, kClear.b};
    o.interlaced = interlaced;
    o.sample = [](int x, int y, int c) {
        const Deep d = deepAt(x, y);
        return c == 0 ? d.r : c == 1 ? d.g : d.b;
    };
    return o;
}

QImage rgb16WithTransparentColourShown() {
    return picture(33, 21, [](int x, int y) {
        return isClear(x, y) ? qRgb(255, 255, 255) : deepTo8(deepAt(x, y));
    });
}

// ------------------------------------------------------------ 16-bit grey, a transparent colour

constexpr int kClearGrey = 0x4242;
int greyAt(int x, int y) {
    // the transparent grey, one a unit away in its low byte, others
    static const int kGreys[] = {kClearGrey, 0x4243, 0x4240, 0x0000, 0xFFFF, 0xA0A0 + 50};
    return kGreys[(x + 2 * y) % 6];
}

PngOptions grey16WithTransparentColour() {
    PngOptions o;
    o.width = 24;
    o.height = 10;
    o.colourType = 0;
    o.depth = 16;
    o.transparent = {kClearGrey};
    o.sample = [](int x, int y, int) { return greyAt(x, y); };
    return o;
}

QImage grey16WithTransparentColourShown() {
    return picture(24, 10, [](int x, int y) {
        const int g = greyAt(x, y);
        if (g == kClearGrey) return qRgb(255, 255, 255);
        return qRgb(to8(g), to8(g), to8(g));
    });
}

// ------------------------------------------------------------ palette with alpha

const QList<QRgb> kPalette = {qRgba(255, 0, 0, 255),  qRgba(0, 200, 0, 0),
                              qRgba(0, 0, 255, 128),  qRgba(10, 20, 30, 200),
                              qRgba(90, 90, 90, 255), qRgba(250, 240, 5, 255)};

PngOptions paletteWithAlpha(int depth) {
    PngOptions o;
    o.width = 19;
    o.height = 13;
    o.colourType = 3;
    o.depth = depth;
    o.palette = kPalette;
    o.sample = [](int x, int y, int) { return (x + y) % 6; };
    return o;
}

QImage paletteWithAlphaShown() {
    return picture(19, 13, [](int x, int y) {
        const QRgb c = kPalette[(x + y) % 6];
        return onWhite(qRed(c), qGreen(c), qBlue(c), qAlpha(c));
    });
}

// ------------------------------------------------------------ 16-bit RGBA

int deepAlphaAt(int x, int y) {
    static const int kAlphas[] = {0xFFFF, 0x0000, 0x8080 + 20, 0x4040 - 20, 0xF0F0};
    return kAlphas[(x + y) % 5];
}

PngOptions rgba16() {
    PngOptions o;
    o.width = 17;
    o.height = 9;
    o.colourType = 6;
    o.depth = 16;
    o.sample = [](int x, int y, int c) {
        const Deep d = kDeepColours[(x + 7 * y) % kDeepCount];
        return c == 0 ? d.r : c == 1 ? d.g : c == 2 ? d.b : deepAlphaAt(x, y);
    };
    return o;
}

QImage rgba16Shown() {
    return picture(17, 9, [](int x, int y) {
        const QRgb c = deepTo8(kDeepColours[(x + 7 * y) % kDeepCount]);
        return onWhite(qRed(c), qGreen(c), qBlue(c), to8(deepAlphaAt(x, y)));
    });
}

// ------------------------------------------------------------ grey of 1, 2, 4 bits

PngOptions lowGrey(int depth, bool transparentZero) {
    PngOptions o;
    o.width = 23;  // rows that end inside a byte
    o.height = 7;
    o.colourType = 0;
    o.depth = depth;
    if (transparentZero) o.transparent = {0};
    o.sample = [depth](int x, int y, int) { return (x + y) % (1 << depth); };
    return o;
}

QImage lowGreyShown(int depth, bool transparentZero) {
    return picture(23, 7, [=](int x, int y) {
        const int v = (x + y) % (1 << depth);
        if (transparentZero && v == 0) return qRgb(255, 255, 255);
        const int g = v * 255 / ((1 << depth) - 1);
        return qRgb(g, g, g);
    });
}

// ------------------------------------------------------------ grey and alpha

PngOptions greyAndAlpha8() {
    PngOptions o;
    o.width = 15;
    o.height = 11;
    o.colourType = 4;
    o.depth = 8;
    o.sample = [](int x, int y, int c) { return c == 0 ? noise(x, y, 0) : noise(x, y, 1); };
    return o;
}

QImage greyAndAlpha8Shown() {
    return picture(15, 11, [](int x, int y) {
        const int g = noise(x, y, 0);
        return onWhite(g, g, g, noise(x, y, 1));
    });
}

// ------------------------------------------------------------ interlaced

PngOptions interlacedRgba8() {
    PngOptions o;
    o.width = 37;
    o.height = 23;
    o.colourType = 6;
    o.depth = 8;
    o.interlaced = true;
    o.sample = [](int x, int y, int c) {
        return c == 3 ? (x % 3 == 0 ? 255 : noise(y, x, 0)) : noise(x, y, c);
    };
    return o;
}

QImage interlacedRgba8Shown() {
    return picture(37, 23, [](int x, int y) {
        return onWhite(noise(x, y, 0), noise(x, y, 1), noise(x, y, 2),
                       x % 3 == 0 ? 255 : noise(y, x, 0));
    });
}

// ------------------------------------------------------------ what each file gives

QByteArray withoutItsLastBytes(const QByteArray& b, qsizetype n) {
    return b.left(b.size() - n);
}

// The first IDAT chunk's data with one byte changed (its check sum kept).
QByteArray damagedImageData(QByteArray b) {
    const qsizetype at = b.indexOf("IDAT");
    if (at < 0) return {};
    b[at + 4 + 10] = char(b[at + 4 + 10] ^ 0x5A);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Png, Kinds,
    ::testing::Values(
        KindCase{"rgb_16_bits_transparent_colour",
                 [] { return pngBytes(rgb16WithTransparentColour(false)); }, LoadStatus::Loaded,
                 rgb16WithTransparentColourShown},
        KindCase{"rgb_16_bits_transparent_colour_interlaced",
                 [] { return pngBytes(rgb16WithTransparentColour(true)); }, LoadStatus::Loaded,
                 rgb16WithTransparentColourShown},
        KindCase{"grey_16_bits_transparent_colour",
                 [] { return pngBytes(grey16WithTransparentColour()); }, LoadStatus::Loaded,
                 grey16WithTransparentColourShown},
        KindCase{"palette_8_bits_with_alpha", [] { return pngBytes(paletteWithAlpha(8)); },
                 LoadStatus::Loaded, paletteWithAlphaShown},
        KindCase{"palette_4_bits_with_alpha", [] { return pngBytes(paletteWithAlpha(4)); },
                 LoadStatus::Loaded, paletteWithAlphaShown},
        KindCase{"rgba_16_bits", [] { return pngBytes(rgba16()); }, LoadStatus::Loaded,
                 rgba16Shown},
        KindCase{"grey_and_alpha_8_bits", [] { return pngBytes(greyAndAlpha8()); },
                 LoadStatus::Loaded, greyAndAlpha8Shown},
        KindCase{"rgba_8_bits_interlaced", [] { return pngBytes(interlacedRgba8()); },
                 LoadStatus::Loaded, interlacedRgba8Shown},
        KindCase{"grey_1_bit", [] { return pngBytes(lowGrey(1, false)); }, LoadStatus::Loaded,
                 [] { return lowGreyShown(1, false); }},
        KindCase{"grey_2_bits", [] { return pngBytes(lowGrey(2, false)); }, LoadStatus::Loaded,
                 [] { return lowGreyShown(2, false); }},
        KindCase{"grey_4_bits", [] { return pngBytes(lowGrey(4, false)); }, LoadStatus::Loaded,
                 [] { return lowGreyShown(4, false); }},
        KindCase{"grey_2_bits_transparent_black", [] { return pngBytes(lowGrey(2, true)); },
                 LoadStatus::Loaded, [] { return lowGreyShown(2, true); }},
        // Some writers leave out the end chunk's check sum: the picture is
        // whole all the same.
        KindCase{"end_chunk_without_its_check_sum",
                 [] { return withoutItsLastBytes(pngBytes(rgba16()), 4); }, LoadStatus::Loaded,
                 rgba16Shown},
        KindCase{"cut_inside_its_picture",
                 [] {
                     PngOptions o = rgb16WithTransparentColour(true);
                     o.width = o.height = 200;
                     const QByteArray b = pngBytes(o);
                     return b.left(b.size() / 2);
                 },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"cut_inside_its_header", [] { return pngBytes(rgba16()).left(20); },
                 LoadStatus::Incomplete, nullptr},
        KindCase{"damaged_picture_data", [] { return damagedImageData(pngBytes(rgba16())); },
                 LoadStatus::Unreadable, nullptr},
        KindCase{"claiming_too_many_pixels",
                 [] { return pngClaiming(pngBytes(rgba16()), 20000, 20000); }, LoadStatus::TooLarge,
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ colour spaces

struct PngColourCase {
    const char* name;
    std::function<void(PngOptions&)> chunks;
    QColorSpace stored;  // what the stored numbers mean
};

void PrintTo(const PngColourCase& c, std::ostream* os) {
    *os << c.name;
}

class PngColours : public ::testing::TestWithParam<PngColourCase> {};

// A flat colour, opaque and half see-through (laid on white in the file's
// own colours, then turned into sRGB, as the reduced photo shows it).
TEST_P(PngColours, ComeOutInSrgb) {
    const QRgb stored = qRgb(200, 120, 60);
    PngOptions o;
    o.width = 8;
    o.height = 8;
    o.colourType = 6;
    o.sample = [](int x, int, int c) {
        return c == 0 ? 200 : c == 1 ? 120 : c == 2 ? 60 : x < 4 ? 255 : 128;
    };
    GetParam().chunks(o);
    const platform::LoadedPicture p = platform::decodePicture(pngBytes(o));
    ASSERT_TRUE(p.ok());
    const QColorTransform toSrgb = GetParam().stored.transformationToColorSpace(QColorSpace::SRgb);
    const QRgb half = onWhite(200, 120, 60, 128);
    for (const auto& [x, colour] : {std::pair{1, stored}, std::pair{6, half}}) {
        SCOPED_TRACE(x);
        const QRgb want = toSrgb.map(colour);
        const QRgb got = p.image.pixel(x, 3);
        EXPECT_NEAR(qRed(got), qRed(want), 2);
        EXPECT_NEAR(qGreen(got), qGreen(want), 2);
        EXPECT_NEAR(qBlue(got), qBlue(want), 2);
    }
    // Where the file says its colours are not sRGB's, the numbers change.
    if (GetParam().stored != QColorSpace(QColorSpace::SRgb)) {
        const QRgb want = toSrgb.map(stored);
        EXPECT_GT(
            std::abs(qRed(want) - 200) + std::abs(qGreen(want) - 120) + std::abs(qBlue(want) - 60),
            6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PngColours,
    ::testing::Values(
        PngColourCase{
            "display_p3_profile",
            [](PngOptions& o) { o.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile(); },
            QColorSpace(QColorSpace::DisplayP3)},
        // The profile outranks the chunks that say less.
        PngColourCase{"display_p3_profile_and_a_gamma",
                      [](PngOptions& o) {
                          o.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
                          o.gamma = 1 / 1.8;
                      },
                      QColorSpace(QColorSpace::DisplayP3)},
        // The profile outranks an sRGB chunk, whichever comes first.
        PngColourCase{"srgb_chunk_before_a_display_p3_profile",
                      [](PngOptions& o) {
                          o.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
                          o.srgb = true;
                      },
                      QColorSpace(QColorSpace::DisplayP3)},
        PngColourCase{"srgb_chunk_after_a_display_p3_profile",
                      [](PngOptions& o) {
                          o.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
                          o.srgb = true;
                          o.srgbAfterProfile = true;
                      },
                      QColorSpace(QColorSpace::DisplayP3)},
        PngColourCase{"gamma_1_8", [](PngOptions& o) { o.gamma = 1 / 1.8; },
                      QColorSpace(QColorSpace::Primaries::SRgb, 1.8f)},
        PngColourCase{"gamma_2_8", [](PngOptions& o) { o.gamma = 1 / 2.8; },
                      QColorSpace(QColorSpace::Primaries::SRgb, 2.8f)},
        PngColourCase{
            "gamma_and_display_p3_primaries",
            [](PngOptions& o) {
                o.gamma = 1 / 2.2;
                o.chromaticities = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
            },
            QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.680, 0.320), QPointF(0.265, 0.690),
                        QPointF(0.150, 0.060), QColorSpace::TransferFunction::Gamma, 2.2f)},
        // The sRGB chunk outranks a gamma.
        PngColourCase{"srgb_chunk_and_a_gamma",
                      [](PngOptions& o) {
                          o.srgb = true;
                          o.gamma = 1 / 1.8;
                      },
                      QColorSpace(QColorSpace::SRgb)},
        PngColourCase{"no_colour_chunk", [](PngOptions&) {}, QColorSpace(QColorSpace::SRgb)}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the caller stops the load

TEST(PngCancel, StopsTheLoad) {
    PngOptions o = rgb16WithTransparentColour(true);
    o.width = o.height = 300;
    const QByteArray bytes = pngBytes(o);
    std::atomic<bool> stop{true};
    EXPECT_EQ(int(platform::decodePicture(bytes, &stop).status), int(LoadStatus::Cancelled));
    stop = false;
    EXPECT_EQ(int(platform::decodePicture(bytes, &stop).status), int(LoadStatus::Loaded));
}

// ------------------------------------------------------------ shrunk as it is read

// A PNG far larger than its reduction is shrunk a band of rows at a time
// as it is read, never held whole: the same pixels as the whole picture
// shrunk once loaded. Large enough for several bands of rows, its sides
// not multiples of the factor, so that the last band and the last column
// hold partial boxes.
struct BandCase {
    const char* name;
    std::function<void(PngOptions&)> set;
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class PngShrunkAsRead : public ::testing::TestWithParam<BandCase> {};

TEST_P(PngShrunkAsRead, GivesThePixelsOfTheWholePictureShrunk) {
    PngOptions o;
    o.width = 3001;
    o.height = 2200;
    o.colourType = 2;
    o.sample = [](int x, int y, int c) {
        return ((x * (c + 1) + y * 3) % 256) ^ (noise(x, y, c) % 16);
    };
    GetParam().set(o);
    const QByteArray bytes = pngBytes(o);
    platform::LoadOptions options;
    // 50 x 37 reduced: a margin of 6 leaves a factor of 9 on each side.
    options.reducedSize = [](QSize natural) { return natural / 60; };
    const platform::LoadedPicture whole = platform::decodePicture(bytes);
    ASSERT_TRUE(whole.ok());
    const QImage want =
        platform::shrunkForReduction(whole.image, options.reducedSize(whole.naturalSize));
    ASSERT_EQ(want.size(), QSize(334, 245));  // shrunk 9 times, the last boxes partial
    const platform::LoadedPicture shrunk = platform::decodePicture(bytes, options);
    ASSERT_TRUE(shrunk.ok());
    EXPECT_EQ(shrunk.naturalSize, QSize(3001, 2200));
    ASSERT_EQ(shrunk.image.size(), want.size());
    EXPECT_EQ(shrunk.image.format(), want.format());
    EXPECT_EQ(shrunk.image.colorSpace(), want.colorSpace());
    int differing = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (shrunk.image.pixel(x, y) != want.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PngShrunkAsRead,
    ::testing::Values(BandCase{"rgb_8_bits", [](PngOptions&) {}},
                      // Laid on white, then turned into sRGB, band by band.
                      BandCase{"rgba_8_bits_gamma_1_8",
                               [](PngOptions& o) {
                                   o.colourType = 6;
                                   o.gamma = 1 / 1.8;
                                   o.sample = [](int x, int y, int c) {
                                       return c == 3 ? (x + y) % 3 == 0 ? 90 : 255
                                                     : (x * (c + 2) + y) % 256;
                                   };
                               }},
                      BandCase{"display_p3_profile",
                               [](PngOptions& o) {
                                   o.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
                               }},
                      // Read whole: its passes each need all the rows.
                      BandCase{"interlaced", [](PngOptions& o) { o.interlaced = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test
