// A JPEG decoded at a reduced scale: the scale taken from the size the
// photo will be reduced to, the picture upright whatever its orientation
// tag, and, in the window, the preview and the target size exactly those of
// a full decode, which see the photo's natural size.
#include "form_fixture.h"
#include "photo_files.h"
#include "platform/converter.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

#if defined(__SANITIZE_ADDRESS__)
#define SCALED_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCALED_TEST_SANITIZED 1
#endif
#endif
#ifndef SCALED_TEST_SANITIZED
#define SCALED_TEST_SANITIZED 0
#endif

namespace tasmira::test {
namespace {

using platform::LoadedPicture;
using platform::LoadOptions;

// Four flat quadrants (red, green, blue, white) with a black dot near the
// top-left corner: each orientation puts them somewhere else, and flat
// colours survive the JPEG and any scale.
QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, low = y >= h / 2;
            img.setPixel(x, y,
                         !low ? (right ? qRgb(0, 200, 0) : qRgb(220, 0, 0))
                              : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 230)));
        }
    return img;
}

LoadOptions reducedTo(QSize size, double margin = platform::kScaledDecodeMargin) {
    LoadOptions o;
    o.margin = margin;
    o.reducedSize = [size](QSize) { return size; };
    return o;
}

QSize scaledBy(QSize stored, int eighths) {
    return {int((stored.width() * eighths + 7) / 8), int((stored.height() * eighths + 7) / 8)};
}

bool near(QRgb a, QRgb b, int tolerance = 24) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// ------------------------------------------------------------ the scale taken

struct ScaleCase {
    const char* name;
    QSize stored;
    QSize reduced;  // what the photo will be reduced to
    int eighths;    // the scale expected: 8 is the full size
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleTaken : public ::testing::TestWithParam<ScaleCase> {};

// The smallest of 1/8, 1/4 and 1/2 whose picture holds the margin (3 times
// the reduced size) on each side; the full size when none does.
TEST_P(ScaleTaken, IsTheSmallestHoldingTheMarginOnEachSide) {
    const ScaleCase& c = GetParam();
    const QByteArray jpeg = jpegBytes(quadrants(c.stored.width(), c.stored.height()), 80);
    const LoadedPicture p = platform::decodePicture(jpeg, reducedTo(c.reduced));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.naturalSize, c.stored);
    EXPECT_EQ(p.image.size(), scaledBy(c.stored, c.eighths));
    EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
    // Without options, the full picture.
    EXPECT_EQ(platform::decodePicture(jpeg).image.size(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleTaken,
    ::testing::Values(ScaleCase{"half_holds_exactly_three_times", {1920, 1000}, {320, 166}, 4},
                      ScaleCase{"half_one_pixel_short_so_full", {1918, 1000}, {320, 166}, 8},
                      ScaleCase{"quarter", {1920, 1000}, {160, 80}, 2},
                      ScaleCase{"eighth", {1920, 1000}, {80, 40}, 1},
                      ScaleCase{"eighth_rounded_up_side_counts", {1913, 1001}, {80, 42}, 1},
                      ScaleCase{"the_height_too_must_hold_it", {1920, 1000}, {80, 400}, 8},
                      ScaleCase{"height_decides_the_scale", {1920, 1000}, {80, 160}, 4},
                      ScaleCase{"nothing_to_reduce_to", {1920, 1000}, {0, 0}, 8},
                      ScaleCase{"larger_than_the_photo", {640, 480}, {640, 480}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The margin is the program's, from the measurement: three times.
TEST(ScaleMargin, IsThreeTimesTheReducedSize) {
    const QByteArray jpeg = jpegBytes(quadrants(1200, 600), 80);
    EXPECT_EQ(platform::decodePicture(jpeg, reducedTo({200, 100})).image.size(), QSize(600, 300));
    EXPECT_EQ(platform::decodePicture(jpeg, reducedTo({201, 100})).image.size(), QSize(1200, 600));
}

// ------------------------------------------------------------ upright at any scale

class ScaledOrientation : public ::testing::TestWithParam<int> {};

// The picture decoded at a quarter of its size, for each orientation tag,
// is the full decode made smaller: same quadrants at the same places, and
// the natural size is the full upright one.
TEST_P(ScaledOrientation, MatchesTheFullDecode) {
    const int orientation = GetParam();
    const QSize stored(960, 640);
    const QByteArray jpeg = withExifOrientation(jpegBytes(quadrants(960, 640), 90), orientation);
    const LoadedPicture full = platform::decodePicture(jpeg);
    const LoadedPicture scaled = platform::decodePicture(jpeg, reducedTo({40, 40}));
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(scaled.ok());
    const bool turned = orientation >= 5;
    const QSize upright = turned ? stored.transposed() : stored;
    EXPECT_EQ(full.image.size(), upright);
    EXPECT_EQ(scaled.naturalSize, upright);
    EXPECT_EQ(scaled.image.size(), upright / 4);
    // The colour at the middle of each quadrant.
    for (const double fx : {0.25, 0.75})
        for (const double fy : {0.25, 0.75}) {
            const QRgb want =
                full.image.pixel(int(fx * full.image.width()), int(fy * full.image.height()));
            const QRgb got =
                scaled.image.pixel(int(fx * scaled.image.width()), int(fy * scaled.image.height()));
            EXPECT_TRUE(near(want, got))
                << "at " << fx << "," << fy << ": " << std::hex << want << " against " << got;
        }
}

INSTANTIATE_TEST_SUITE_P(Tags, ScaledOrientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "tag_" + std::to_string(info.param); });

// ------------------------------------------------------------ in the window

struct WindowCase {
    const char* name;
    QSize stored;
    int orientation;
    int eighths;  // the scale the window's load takes
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

// What the selection works out from the photo: everything the rules see.
struct Seen {
    std::optional<float> width, height;  // natural size, twips
    int16_t targetWidth = 0;
    int32_t targetHeight = 0;
    std::optional<double> ratio;
    rules::TwipsRect preview, frame;
    bool enabled = false;
    QSize held;  // the picture held for the reduction

    bool sameRules(const Seen& o) const {
        auto same = [](const rules::TwipsRect& a, const rules::TwipsRect& b) {
            return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
        };
        return width == o.width && height == o.height && targetWidth == o.targetWidth &&
               targetHeight == o.targetHeight && ratio == o.ratio && same(preview, o.preview) &&
               same(frame, o.frame) && enabled == o.enabled;
    }
};

class WindowSelection : public FormFixture, public ::testing::WithParamInterface<WindowCase> {
protected:
    Seen selectAndSee(const QString& name) {
        select(QStringLiteral("other.jpg"));
        select(name);
        const MainWindowState& s = form->state();
        Seen seen;
        seen.width = s.varLargeurPhoto;
        seen.height = s.varHauteurPhoto;
        seen.targetWidth = s.intLargeur;
        seen.targetHeight = s.lngHauteur;
        seen.ratio = s.varRapport;
        seen.preview = form->Image1->twipsRect();
        seen.frame = form->Shape1->twipsRect();
        seen.enabled = form->Cmdreduire->isEnabled();
        seen.held = form->ImgInter->picture().size();
        return seen;
    }
};

// The preview, the frame and the target size are the same whether the
// photo was decoded at a reduced scale or whole: the rules see its natural
// size. The picture held is the reduced one.
TEST_P(WindowSelection, SeesTheNaturalSizeWhateverTheScale) {
    const WindowCase& c = GetParam();
    writeBytes(photoPath(QStringLiteral("photo.jpg")),
               withExifOrientation(jpegBytes(quadrants(c.stored.width(), c.stored.height()), 75),
                                   c.orientation));
    addPhoto(QStringLiteral("other.jpg"), 40, 30);
    makeForm();
    const QSize upright = c.orientation >= 5 ? c.stored.transposed() : c.stored;

    const Seen reduced = selectAndSee(QStringLiteral("photo.jpg"));
    const QSize scaled = scaledBy(c.stored, c.eighths);
    EXPECT_EQ(reduced.held, c.orientation >= 5 ? scaled.transposed() : scaled);

    form->pictures().setLoadOptions({});
    const Seen whole = selectAndSee(QStringLiteral("photo.jpg"));
    EXPECT_EQ(whole.held, upright);

    EXPECT_TRUE(reduced.enabled);
    EXPECT_TRUE(reduced.sameRules(whole))
        << "natural " << *reduced.width << "x" << *reduced.height << " against " << *whole.width
        << "x" << *whole.height << "; target " << reduced.targetWidth << "x" << reduced.targetHeight
        << " against " << whole.targetWidth << "x" << whole.targetHeight;
    EXPECT_EQ(*whole.width, float(upright.width() * rules::kTwipsPerPixel));
    EXPECT_EQ(*whole.height, float(upright.height() * rules::kTwipsPerPixel));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowSelection,
                         ::testing::Values(
                             // 1921 x 1281 at a half: a side rounded up, the proportions off by
                             // a fraction of a pixel.
                             WindowCase{"landscape_odd_sides_half", {3841, 2561}, 1, 4},
                             WindowCase{
                                 "landscape_tall_half_just_holds_the_height", {3841, 3000}, 1, 4},
                             WindowCase{"landscape_short_of_the_margin_full", {3838, 2000}, 1, 8},
                             WindowCase{"portrait_half", {2881, 4321}, 1, 4},
                             WindowCase{"turned_to_portrait_by_its_tag_half", {4321, 2881}, 6, 4},
                             WindowCase{"turned_and_mirrored_half", {4321, 2881}, 7, 4},
                             WindowCase{"upside_down_half", {3841, 2561}, 3, 4},
                             WindowCase{"square_half", {2881, 2881}, 1, 4},
                             WindowCase{"wide_strip_quarter", {7681, 1000}, 1, 2},
                             WindowCase{"small_photo_full", {800, 600}, 1, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ huge photos

// A baseline JPEG of w x h written row by row (never held whole): broad
// bands of colour, so that the file stays small.
bool writeHugeJpeg(const QString& path, int w, int h) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = static_cast<unsigned char>(x / 1000 * 40);
            row[size_t(x) * 3 + 1] = static_cast<unsigned char>(y / 1000 * 40);
            row[size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

long addressSpaceKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs `work` in a child process whose address space may grow by at most
// `growth` bytes beyond what it holds at the fork; the child's exit status
// (0: `work` said yes), or -1.
int inBoundedChild(rlim_t growth, const std::function<bool()>& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const rlim_t now = rlim_t(addressSpaceKb()) * 1024;
        const struct rlimit limit = {now + growth, now + growth};
        setrlimit(RLIMIT_AS, &limit);
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A JPEG near the pixel limit (225 Mpx, 900 MB as a full picture) is
// decoded at an eighth of its size by the window's load, within 256 MB
// more address space; a full decode cannot be.
TEST(HugePhoto, JpegNearThePixelLimitLoadsWithinBoundedMemory) {
    if (SCALED_TEST_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.jpg"));
    ASSERT_TRUE(writeHugeJpeg(path, 15000, 15000));
    constexpr rlim_t kGrowth = 256u << 20;
    EXPECT_EQ(inBoundedChild(kGrowth,
                             [&] {
                                 const LoadedPicture p =
                                     platform::loadPicture(path, Form1::photoLoadOptions());
                                 return p.ok() && p.naturalSize == QSize(15000, 15000) &&
                                        p.image.size() == QSize(1875, 1875);
                             }),
              0);
    // The bound is one a full decode breaks.
    EXPECT_EQ(inBoundedChild(kGrowth, [&] { return platform::loadPicture(path).ok(); }), 1);
}

// Kinds without a reduced-scale decode of their own are decoded whole, then
// shrunk by a whole factor at once when far larger than their reduction:
// each held pixel the mean of its block, the natural size kept. A JPEG is
// left to its decoder's own scale.
struct ShrinkCase {
    const char* name;
    const char* format;  // as Qt writes it
    QSize size;
    QSize held;  // the picture the load gives
};

void PrintTo(const ShrinkCase& c, std::ostream* os) {
    *os << c.name;
}

class ShrunkOnLoad : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrunkOnLoad, HoldsTheBlockMeansAndTheNaturalSize) {
    const ShrinkCase& c = GetParam();
    // Columns of two colours in turn: a 2 x 2 block's mean is their middle.
    QImage stripes(c.size, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(200, 100, 40) : qRgb(100, 20, 240));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.") + QLatin1String(c.format));
    ASSERT_TRUE(stripes.save(path, c.format, 100));
    // Reduced to 20 x 15: six times that is 120 x 90.
    LoadOptions options;
    options.reducedSize = [](QSize) { return QSize(20, 15); };
    const LoadedPicture p = platform::loadPicture(path, options);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.naturalSize, c.size);
    EXPECT_EQ(p.image.size(), c.held);
    if (p.image.size() != c.size) {
        const QRgb mean = p.image.pixel(p.image.width() / 2, p.image.height() / 2);
        EXPECT_NEAR(qRed(mean), 150, 2);
        EXPECT_NEAR(qGreen(mean), 60, 2);
        EXPECT_NEAR(qBlue(mean), 140, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShrunkOnLoad,
    ::testing::Values(ShrinkCase{"png_twice_as_large", "png", {240, 180}, {120, 90}},
                      ShrinkCase{"bmp_four_times", "bmp", {480, 360}, {120, 90}},
                      ShrinkCase{"webp_lossless_twice", "webp", {240, 180}, {120, 90}},
                      ShrinkCase{"png_not_twice_as_large", "png", {238, 180}, {238, 180}}),
    [](const auto& info) { return std::string(info.param.name); });

// A BMP of 48 Mpx (192 MB as a picture), reduced as a single reduction is,
// through the working bitmap, within 330 MB more address space: the
// picture decoded whole is let go for its shrunk copy, and neither the
// working bitmap nor the converter holds the full size (a full-size
// working bitmap, 144 MB mapped by the converter beside the picture,
// passes the bound).
TEST(HugePhoto, BmpReducedThroughTheWorkingBitmapHoldsOnlyItsShrunkPicture) {
    if (SCALED_TEST_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.bmp"));
    {
        QImage big(8000, 6000, QImage::Format_RGB32);
        big.fill(qRgb(30, 120, 210));
        ASSERT_TRUE(big.save(path, "BMP"));
    }
    const QString bitmap = dir.filePath(QStringLiteral("tmp.bmp"));
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    EXPECT_EQ(inBoundedChild(330u << 20,
                             [&] {
                                 const platform::LoadOptions o = Form1::photoLoadOptions();
                                 const LoadedPicture p = platform::loadPicture(path, o);
                                 if (!p.ok() || p.image.width() >= 8000) return false;
                                 const QSize target = o.reducedSize(p.naturalSize);
                                 platform::Converter converter;
                                 return platform::saveBitmap24(p.image, bitmap) &&
                                        converter.convert(bitmap, out, 75, int16_t(target.width()),
                                                          int16_t(target.height())) == 0;
                             }),
              0);
    EXPECT_EQ(QImage(out).size(), QSize(640, 480));
}

// A lossless WebP is decoded by libwebp straight into a picture a whole
// factor smaller. One of 48 Mpx (8000 x 6000, a gradient of many colours,
// 192 MB as a picture; tests/platform/huge_lossless_gradient.webp, made by
// ImageMagick) loads for its reduction within 300 MB more address space:
// the picture libwebp's lossless decoder holds while it works, and the
// held quarter. Qt's decoder gives the whole picture beside libwebp's and
// breaks the bound (the 240 Mpx of the largest photo took 2 GB that way).
TEST(HugePhoto, LosslessWebpLoadsForItsReductionWithinBoundedMemory) {
    if (SCALED_TEST_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
    const QString path = QStringLiteral(HUGE_LOSSLESS_WEBP);
    constexpr rlim_t kGrowth = 300u << 20;
    EXPECT_EQ(inBoundedChild(kGrowth,
                             [&] {
                                 const LoadedPicture p =
                                     platform::loadPicture(path, Form1::photoLoadOptions());
                                 if (!p.ok() || p.naturalSize != QSize(8000, 6000) ||
                                     p.image.size() != QSize(4000, 3000))
                                     return false;
                                 // The gradient runs from left to right.
                                 const QRgb left = p.image.pixel(2, 1500);
                                 const QRgb right = p.image.pixel(3997, 1500);
                                 return std::abs(qRed(left) - 0xf0) < 8 &&
                                        std::abs(qBlue(left) - 0x60) < 8 &&
                                        std::abs(qRed(right) - 0x10) < 8 &&
                                        std::abs(qBlue(right) - 0x30) < 8;
                             }),
              0);
    // The bound is one the whole decode breaks.
    EXPECT_EQ(inBoundedChild(kGrowth, [&] { return platform::loadPicture(path).ok(); }), 1);
}

// A see-through picture is laid on white in place: a PNG of 36 Mpx with
// an alpha channel (144 MB as a picture) loads within 330 MB more address
// space, where a second picture for the white ground needs more.
TEST(HugePhoto, SeeThroughPngIsLaidOnWhiteWithoutASecondPicture) {
    if (SCALED_TEST_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("glass.png"));
    {
        QImage glass(6000, 6000, QImage::Format_ARGB32);
        glass.fill(qRgba(255, 0, 0, 128));  // half see-through red
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) glass.setPixel(x, y, qRgba(0, 0, 255, 0));
        ASSERT_TRUE(glass.save(path, "PNG", 100));
    }
    EXPECT_EQ(inBoundedChild(330u << 20,
                             [&] {
                                 const LoadedPicture p = platform::loadPicture(path);
                                 return p.ok() && p.image.format() == QImage::Format_RGB32 &&
                                        p.image.pixel(5000, 5000) == qRgb(255, 127, 127) &&
                                        p.image.pixel(10, 10) == qRgb(255, 255, 255);
                             }),
              0);
}

// A PNG whose header claims more pixels than the limit is refused from the
// header, within 64 MB more address space: the gigabyte its picture would
// take is never asked for.
TEST(HugePhoto, PngClaimingTooManyPixelsIsRefusedBeforeItsPictureIsMade) {
    if (SCALED_TEST_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
    PngOptions o;
    o.width = 16;
    o.height = 16;
    o.colourType = 6;
    o.depth = 16;
    o.sample = [](int x, int y, int c) { return (x * 4000 + y * 300 + c * 9000) % 65536; };
    // 16000 x 15626 is just above 250 Mpx.
    const QByteArray bytes = pngClaiming(pngBytes(o), 16000, 15626);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(inBoundedChild(64u << 20,
                             [&] {
                                 return platform::decodePicture(bytes).status ==
                                        platform::LoadStatus::TooLarge;
                             }),
              0);
}

// A HEIC is decoded whole by libheif, at some 12 bytes a pixel: one of
// more than 100 Mpx is refused from its header, with its own words, before
// anything is allocated for it.
struct HeicSizeCase {
    const char* name;
    quint32 width, height;
    bool refused;
};

void PrintTo(const HeicSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class HeicSize : public ::testing::TestWithParam<HeicSizeCase> {};

TEST_P(HeicSize, AboveTheMemoryBoundIsRefused) {
    const HeicSizeCase& c = GetParam();
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(qRgb(30, 60, 90));
    const platform::LoadedPicture p =
        platform::decodePicture(heicClaiming(heicBytes(small), c.width, c.height));
    EXPECT_EQ(p.status == platform::LoadStatus::TooLargeToHold, c.refused) << int(p.status);
}

INSTANTIATE_TEST_SUITE_P(Table, HeicSize,
                         ::testing::Values(HeicSizeCase{"just_above_100_mpx", 10001, 10000, true},
                                           HeicSizeCase{"a_grid_of_236_mpx", 16384, 14400, true},
                                           HeicSizeCase{"exactly_100_mpx", 10000, 10000, false},
                                           HeicSizeCase{"a_phone_photo", 4032, 3024, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class HugeHeicInWindow : public FormFixture {};

TEST_F(HugeHeicInWindow, IsRefusedWithItsOwnWords) {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(qRgb(30, 60, 90));
    writeBytes(photoPath(QStringLiteral("grid.heic")),
               heicClaiming(heicBytes(small), 16384, 14400));
    Form1& f = makeForm();
    select(QStringLiteral("grid.heic"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("Photo HEIC trop grande (plus de 100 Mpx)"));
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_FALSE(f.ImgInter->hasPicture());
}

}  // namespace
}  // namespace tasmira::test
