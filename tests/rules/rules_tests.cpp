// The pure rules: rounding, preview geometry, target size, captions and
// names, each checked against a table of named cases.
#include "reduction/rules.h"
#include "printers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <limits>

namespace tasmira::rules {
namespace {

// ------------------------------------------------------------ rounding

struct RoundingCase {
    const char* name;
    double value;
    // Holds the int32 result the case expects, or nullopt where the value is not finite or rounds
    // outside the int32 range.
    std::optional<int32_t> expected;
};

// gtest calls this to print a failing case, so a failure shows the case name and its input value.
void PrintTo(const RoundingCase& c, std::ostream* os) {
    *os << c.name << ": " << c.value;
}

class LongRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(LongRounding, RoundsHalfToEven) {
    // Rounds half to even: 2.5 becomes 2 and 3.5 becomes 4. A negative half goes the same way, so
    // -2.5 becomes -2 and -3.5 becomes -4.
    EXPECT_EQ(toLong(GetParam().value), GetParam().expected);
}

// The name generator uses each case's name as the test suffix, so names must stay unique and be
// valid identifiers. 2147483647.4 rounds down to the int32 maximum; 2147483648.0 is one past it
// and gives nullopt, as do NaN and infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, LongRounding,
    ::testing::Values(
        RoundingCase{"half_down_to_even", 2.5, 2}, RoundingCase{"half_up_to_even", 3.5, 4},
        RoundingCase{"below_half", 1666.4, 1666}, RoundingCase{"above_half", 1666.67, 1667},
        RoundingCase{"negative_half", -2.5, -2}, RoundingCase{"negative_odd_half", -3.5, -4},
        RoundingCase{"zero_half", 0.5, 0}, RoundingCase{"largest", 2147483647.4, 2147483647},
        RoundingCase{"overflow", 2147483648.0, std::nullopt},
        RoundingCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        RoundingCase{"infinite", std::numeric_limits<double>::infinity(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The same half-to-even rounding, limited to the 16-bit range -32768 to 32767. The range is
// checked after rounding: 32767.5 ties to the even 32768 and is refused, while -32768.5 ties to
// the even -32768 and is kept.
TEST(IntegerRounding, KeepsToSixteenBits) {
    EXPECT_EQ(toInteger(1533.33), 1533);
    EXPECT_EQ(toInteger(32767.4), 32767);
    EXPECT_EQ(toInteger(32767.5), std::nullopt);  // would round to 32768
    EXPECT_EQ(toInteger(-32768.5), -32768);       // even: -32768
    EXPECT_EQ(toInteger(-32769.0), std::nullopt);
    EXPECT_EQ(toInteger(4.5), 4);
}

// ------------------------------------------------------------ preview and target

struct PhotoCase {
    const char* name;
    // The source photo's size in pixels; the test scales it into twips.
    int pixelsWide;
    int pixelsHigh;
    // The expected preview size in twips, fitted into a box 2500 wide and 2300 high. Landscape 4:3
    // is bound by the width (2500 x 1875); square and portrait are bound by the height (2300 x
    // 2300, 1725 x 2300).
    float previewWidth;
    float previewHeight;
    // The expected top-left corner of the centred preview. Every case centres on (4300, 2300):
    // landscape 3050 + 2500/2 = 4300, portrait 3437.5 + 1725/2 = 4300, and top 1150 + 2300/2 =
    // 2300.
    float left;
    float top;
    // The expected output size in pixels: 640 across for landscape, 480 across otherwise, with the
    // other side derived through the ratio.
    int16_t targetWidth;
    int32_t targetHeight;
};

void PrintTo(const PhotoCase& c, std::ostream* os) {
    *os << c.name << ": " << c.pixelsWide << "x" << c.pixelsHigh;
}

class PhotoGeometry : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoGeometry, FitsCentresFramesAndSizes) {
    const PhotoCase& c = GetParam();
    // The natural size is in twips; only its proportions matter, so any
    // number of twips per pixel gives the same preview.
    for (float twipsPerPixel : {15.0f, 12.0f, 1.0f}) {
        // Tags any failure with the twips-per-pixel factor it happened under, since all three
        // factors run in the same test.
        SCOPED_TRACE(twipsPerPixel);
        const PreviewSize s =
            fitPreview(c.pixelsWide * twipsPerPixel, c.pixelsHigh * twipsPerPixel);
        EXPECT_NEAR(s.width, c.previewWidth, 0.01);
        EXPECT_NEAR(s.height, c.previewHeight, 0.01);

        const TwipsRect placed = centrePreview(s.width, s.height);
        EXPECT_NEAR(placed.left, c.left, 0.01);
        EXPECT_NEAR(placed.top, c.top, 0.01);

        // The frame keeps the preview's top and grows 20 twips to the left and 20 downward. Its
        // right edge therefore stays on the preview's right edge, as the next checks assert.
        const TwipsRect frame = frameAround(placed);
        EXPECT_FLOAT_EQ(frame.left, placed.left - 20);
        EXPECT_FLOAT_EQ(frame.top, placed.top);
        EXPECT_FLOAT_EQ(frame.width, placed.width + 20);
        EXPECT_FLOAT_EQ(frame.height, placed.height + 20);
        // Top and right edges on those of the preview.
        EXPECT_FLOAT_EQ(frame.left + frame.width, placed.left + placed.width);

        // Landscape 3:2 worked through: the preview width 2500 gives ratio 2500/640 = 3.90625, and
        // the rounded height 1667 / 3.90625 = 426.75, which becomes 427. The panorama goes the
        // same way: 416.67 rounds to 417, and 417 / 3.90625 = 106.75, which becomes 107.
        const auto target = targetSize(s.width, s.height);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->width, c.targetWidth);
        EXPECT_EQ(target->height, c.targetHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhotoGeometry,
    ::testing::Values(
        PhotoCase{"landscape_4_3", 1600, 1200, 2500, 1875, 3050, 1362.5, 640, 480},
        PhotoCase{"portrait_3_4", 1200, 1600, 1725, 2300, 3437.5, 1150, 480, 640},
        PhotoCase{"square", 1000, 1000, 2300, 2300, 3150, 1150, 480, 480},
        // Preview height 1666.67 becomes 1667 before the ratio: 640 x 427.
        PhotoCase{"landscape_3_2", 3000, 2000, 2500, 1666.667f, 3050, 1466.667f, 640, 427},
        // Preview width 1533.33 becomes 1533 before the ratio: 480 x 720.
        PhotoCase{"portrait_2_3", 2000, 3000, 1533.333f, 2300, 3533.333f, 1150, 480, 720},
        PhotoCase{"nearly_square_portrait", 99, 100, 2277, 2300, 3161.5, 1150, 480, 485},
        PhotoCase{"wide_panorama", 6000, 1000, 2500, 416.6667f, 3050, 2091.667f, 640, 107}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameOfTheLandscapeExample, MatchesTheWorkedNumbers) {
    // Centring 2500 x 1875 puts the preview at (3050, 1362.5). The frame then moves 20 to the
    // left, to 3030, and adds 20 to each size: 2520 x 1895.
    const TwipsRect frame = frameAround(centrePreview(2500, 1875));
    EXPECT_FLOAT_EQ(frame.left, 3030);
    EXPECT_FLOAT_EQ(frame.top, 1362.5);
    EXPECT_FLOAT_EQ(frame.width, 2520);
    EXPECT_FLOAT_EQ(frame.height, 1895);
}

// Half a twip of extra width is enough to choose the landscape target. An exactly square preview
// takes the portrait branch, with 480 across.
TEST(TargetSize, LandscapeOnlyWhenStrictlyWider) {
    EXPECT_EQ(targetSize(2300, 2300)->width, 480);
    EXPECT_EQ(targetSize(2300.5f, 2300)->width, 640);
    // The ratio is the rounded preview width over the target width.
    EXPECT_DOUBLE_EQ(targetSize(2500, 1875)->ratio, 2500.0 / 640.0);
}

// Half-to-even rounding turns a width of 0.4 into 0, which would leave a zero ratio, so no target
// is given.
TEST(TargetSize, NoResultForADegeneratePreview) {
    // A photo so tall that its preview rounds to no width at all.
    EXPECT_FALSE(targetSize(0.4f, 2300).has_value());
}

// ------------------------------------------------------------ pixels

struct PixelCase {
    const char* name;
    TwipsRect twips;
    PixelRect pixels;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.name;
}

class TwipsToPixels : public ::testing::TestWithParam<PixelCase> {};

// Each value is divided by 15 twips per pixel and rounded on its own. For example, the minimise
// button's left edge, 5350/15 = 356.67, becomes 357, and the preview top, 1362.5/15 = 90.83,
// becomes 91.
TEST_P(TwipsToPixels, RoundsEachEdge) {
    const PixelRect p = toPixels(GetParam().twips);
    EXPECT_EQ(p.x, GetParam().pixels.x);
    EXPECT_EQ(p.y, GetParam().pixels.y);
    EXPECT_EQ(p.width, GetParam().pixels.width);
    EXPECT_EQ(p.height, GetParam().pixels.height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TwipsToPixels,
    ::testing::Values(PixelCase{"window", {0, 0, 6240, 6840}, {0, 0, 416, 456}},
                      PixelCase{"reduce_button", {3720, 5880, 1095, 375}, {248, 392, 73, 25}},
                      PixelCase{"minimize_button", {5350, 240, 255, 255}, {357, 16, 17, 17}},
                      PixelCase{
                          "landscape_preview", {3050, 1362.5, 2500, 1875}, {203, 91, 167, 125}},
                      PixelCase{"placeholder", {3060, 1515, 2400, 1665}, {204, 101, 160, 111}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ captions

struct SizeCase {
    const char* name;
    // The byte count is 64-bit, so the 4 GiB case (4 << 30 bytes, or 4194304 KB) can be stated at
    // all.
    int64_t bytes;
    int32_t kilobytes;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.bytes << " bytes";
}

class SizeCaption : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeCaption, KilobytesRoundHalfToEven) {
    // Bytes over 1024, rounded half to even: 512 is exactly 0.5 and gives 0, 513 gives 1, 1536
    // (1.5) gives 2, and 2560 (2.5) also gives 2.
    EXPECT_EQ(sizeInKilobytes(GetParam().bytes), GetParam().kilobytes);
    EXPECT_EQ(sizeCaption(GetParam().bytes),
              QStringLiteral("Taille  %1 Ko").arg(GetParam().kilobytes));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeCaption,
    ::testing::Values(SizeCase{"empty", 0, 0}, SizeCase{"half_kilobyte", 512, 0},
                      SizeCase{"just_over_half", 513, 1}, SizeCase{"one_kilobyte", 1024, 1},
                      SizeCase{"one_and_a_half", 1536, 2}, SizeCase{"two_and_a_half", 2560, 2},
                      SizeCase{"hundred_fifty", 150 * 1024, 150},
                      SizeCase{"four_gigabytes", int64_t(4) << 30, 4194304}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SizeCaption, HasTwoBlanksAfterTheWord) {
    // The caption has two blanks between "Taille" and the number, and the test keeps that spacing
    // exact.
    EXPECT_EQ(sizeCaption(2048), QStringLiteral("Taille  2 Ko"));
}

// ------------------------------------------------------------ names

TEST(WorkingBitmap, RefusedByExactNameOnly) {
    // Only the exact lower-case name counts, in any folder including the root. Other letter cases,
    // added suffixes and added prefixes are all treated as ordinary files.
    EXPECT_TRUE(isWorkingBitmap(QStringLiteral("/photos"), QStringLiteral("tmp.bmp")));
    EXPECT_TRUE(isWorkingBitmap(QStringLiteral("/"), QStringLiteral("tmp.bmp")));
    EXPECT_FALSE(isWorkingBitmap(QStringLiteral("/photos"), QStringLiteral("TMP.BMP")));
    EXPECT_FALSE(isWorkingBitmap(QStringLiteral("/photos"), QStringLiteral("Tmp.bmp")));
    EXPECT_FALSE(isWorkingBitmap(QStringLiteral("/photos"), QStringLiteral("tmp.bmp.jpg")));
    EXPECT_FALSE(isWorkingBitmap(QStringLiteral("/photos"), QStringLiteral("xtmp.bmp")));
}

TEST(JoinPath, AddsTheSeparatorEvenAfterOne) {
    EXPECT_EQ(joinPath(QStringLiteral("/photos"), QStringLiteral("a.jpg")),
              QStringLiteral("/photos/a.jpg"));
    // The separator is added without looking at the folder's last character, so the root folder
    // gives a double slash.
    EXPECT_EQ(joinPath(QStringLiteral("/"), QStringLiteral("a.jpg")), QStringLiteral("//a.jpg"));
}

struct PatternCase {
    const char* name;
    const char* file;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name << ": " << c.file;
}

class PhotoPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PhotoPatterns, MatchWithCaseIgnored) {
    const QString name = QString::fromUtf8(GetParam().file);
    // Both entry points must agree. The listed extension is matched without regard to case and
    // only at the very end of the name, so "a.jpg.txt" fails and a bare ".jpg" passes.
    EXPECT_EQ(matchesPatterns(name, kPhotoPatterns), GetParam().matches);
    EXPECT_EQ(isPhotoName(name), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhotoPatterns,
    ::testing::Values(
        PatternCase{"jpg", "a.jpg", true}, PatternCase{"upper_jpg", "A.JPG", true},
        PatternCase{"mixed_gif", "x.GiF", true}, PatternCase{"bmp", "tmp.bmp", true},
        PatternCase{"jpeg", "a.jpeg", true}, PatternCase{"upper_jpe", "A.JPE", true},
        PatternCase{"png", "a.png", true}, PatternCase{"webp", "saved.webp", true},
        PatternCase{"phone_heic", "IMG_1234.HEIC", true}, PatternCase{"mixed_heif", "b.HeIf", true},
        PatternCase{"avif", "a.avif", true}, PatternCase{"upper_avif", "CAT.AVIF", true},
        PatternCase{"tiff_not_listed", "a.tif", false}, PatternCase{"jp_not_listed", "a.jp", false},
        PatternCase{"heic_inside_the_name", "a.heic.txt", false},
        PatternCase{"suffix_after", "a.jpg.txt", false}, PatternCase{"no_extension", "jpg", false},
        PatternCase{"no_dot", "photopng", false},
        PatternCase{"accented", "\xc3\xa9t\xc3\xa9.jpg", true},
        PatternCase{"dot_only", ".jpg", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileOrder, AlphabeticalWithCaseIgnored) {
    QStringList names = {QStringLiteral("b.jpg"), QStringLiteral("A.jpg"), QStringLiteral("a.bmp"),
                         QStringLiteral("C.gif")};
    // Case is ignored at the first level, so "a.bmp" sorts before "A.jpg" because b comes before
    // j, not because of its case.
    std::sort(names.begin(), names.end(), fileNameLess);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.bmp"), QStringLiteral("A.jpg"),
                                  QStringLiteral("b.jpg"), QStringLiteral("C.gif")}));
}

struct OrderCase {
    const char* name;
    QString first;
    QString second;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.first << " < " << c.second;
}

class FrenchOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FrenchOrder, FirstComesBeforeSecond) {
    // Checking both directions makes sure each pair is strictly ordered, not merely not greater.
    EXPECT_TRUE(fileNameLess(GetParam().first, GetParam().second));
    EXPECT_FALSE(fileNameLess(GetParam().second, GetParam().first));
}

// The table shows three levels of comparison. Letters decide first, with accents and case ignored;
// then an unaccented letter comes before an accented one; then lower case comes before upper case.
// Where the collation calls two names equal, the code points decide: a plain 'e' followed by a
// combining accent sorts before the precomposed letter.
INSTANTIATE_TEST_SUITE_P(
    Table, FrenchOrder,
    ::testing::Values(
        OrderCase{"capital_accent_among_its_letter",
                  QStringLiteral("\u00c9toile_\u00e9t\u00e9.jpg"), QStringLiteral("Wood.jpg")},
        OrderCase{"accent_ignored_before_later_letters", QStringLiteral("\u00e9t\u00e9_b.jpg"),
                  QStringLiteral("ete_c.jpg")},
        OrderCase{"plain_before_accent_when_letters_tie", QStringLiteral("ete.jpg"),
                  QStringLiteral("\u00e9t\u00e9.jpg")},
        OrderCase{"cedilla_with_c", QStringLiteral("\u00e7a.jpg"), QStringLiteral("cb.jpg")},
        OrderCase{"case_ignored_first", QStringLiteral("apple.jpg"), QStringLiteral("Banane.jpg")},
        OrderCase{"case_ignored_first_upper", QStringLiteral("B.jpg"), QStringLiteral("c.jpg")},
        OrderCase{"lower_before_upper_when_letters_tie", QStringLiteral("a.jpg"),
                  QStringLiteral("A.jpg")},
        OrderCase{"accent_decides_before_case", QStringLiteral("Ete.jpg"),
                  QStringLiteral("\u00e9te.jpg")},
        OrderCase{"shorter_name_first", QStringLiteral("a.jpg"), QStringLiteral("a1.jpg")},
        // The same accent composed and decomposed: equal to the collation,
        // yet two names, so code points decide.
        OrderCase{"decomposed_accent_tie_broken", QStringLiteral("e\u0301t\u00e9.jpg"),
                  QStringLiteral("\u00e9t\u00e9.jpg")}),
    [](const auto& info) { return std::string(info.param.name); });

// std::sort needs a strict ordering that is total over distinct names. If any pair compared equal
// or both ways, the sorted list could depend on the starting order, and this test would catch it.
TEST(FileOrder, TotalAndTheSameWhateverTheStartingOrder) {
    const QStringList names = {QStringLiteral("Wood.jpg"),
                               QStringLiteral("\u00c9toile_\u00e9t\u00e9.jpg"),
                               QStringLiteral("etoile.jpg"),
                               QStringLiteral("\u00e9toile.jpg"),
                               QStringLiteral("Etoile.jpg"),
                               QStringLiteral("e\u0301toile.jpg"),
                               QStringLiteral("\u00e7a.gif"),
                               QStringLiteral("Ca.gif"),
                               QStringLiteral("ca.gif"),
                               QStringLiteral("z.bmp"),
                               QStringLiteral("\u00c0 la mer.jpg"),
                               QStringLiteral("a la mer.jpg")};
    for (const QString& a : names)
        for (const QString& b : names)
            if (a != b) {
                // For two distinct names exactly one of the two comparisons may be true.
                EXPECT_NE(fileNameLess(a, b), fileNameLess(b, a)) << a << " / " << b;
            }
    QStringList reference = names;
    std::sort(reference.begin(), reference.end(), fileNameLess);
    // Sorting the reversed input must give the same list as sorting the original.
    QStringList reversed(names.rbegin(), names.rend());
    std::sort(reversed.begin(), reversed.end(), fileNameLess);
    EXPECT_EQ(reversed, reference);
    // The accented E stand with the plain ones, ahead of W and Z.
    EXPECT_LT(reference.indexOf(QStringLiteral("\u00c9toile_\u00e9t\u00e9.jpg")),
              reference.indexOf(QStringLiteral("Wood.jpg")));
    // An accented capital A sorts with the other a-names, ahead of the c-names.
    EXPECT_LT(reference.indexOf(QStringLiteral("\u00c0 la mer.jpg")),
              reference.indexOf(QStringLiteral("ca.gif")));
}

// ------------------------------------------------------------ output

TEST(OutputPath, TitleBlankNumberJpg) {
    EXPECT_EQ(outputPath(QStringLiteral("/photos"), QStringLiteral("Tasmira"), 1),
              QStringLiteral("/photos/Tasmira/Tasmira 1.jpg"));
    // The subfolder is always "Tasmira", whatever the title. An empty title leaves just a blank
    // before the number.
    EXPECT_EQ(outputPath(QStringLiteral("/photos"), QString(), 12),
              QStringLiteral("/photos/Tasmira/ 12.jpg"));
}

struct TitleCase {
    const char* name;
    QString title;
    TitleCheck expected;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name << ": " << c.title;
}

class Titles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Titles, OnlyNamesInsideTheOutputFolder) {
    // Titles are refused if they contain slash or backslash, or are exactly "." or "..", since
    // those could point outside the output folder. C0 controls, DEL and C1 controls (U+0080 to
    // U+009F) are refused too.
    EXPECT_EQ(checkTitle(GetParam().title, 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Titles,
    ::testing::Values(
        TitleCase{"plain", QStringLiteral("Tasmira"), TitleCheck::Good},
        TitleCase{"empty", QString(), TitleCheck::Good},
        TitleCase{"accents_and_scripts",
                  QStringLiteral("\u00c9t\u00e9 \u65e5\u672c \u0645\u0631\u062d\u0628\u0627"),
                  TitleCheck::Good},
        TitleCase{"dots_inside", QStringLiteral("vacances..2024"), TitleCheck::Good},
        TitleCase{"slash", QStringLiteral("../etc/x"), TitleCheck::BadCharacters},
        TitleCase{"backslash", QStringLiteral("a\\b"), TitleCheck::BadCharacters},
        TitleCase{"dot", QStringLiteral("."), TitleCheck::BadCharacters},
        TitleCase{"dot_dot", QStringLiteral(".."), TitleCheck::BadCharacters},
        // Control characters: C0 (NUL first of all), DEL and C1.
        TitleCase{"nul_inside", QString::fromUtf16(u"Tasmira\0vieux", 13),
                  TitleCheck::BadCharacters},
        TitleCase{"nul_at_end", QString::fromUtf16(u"Tasmira\0", 8), TitleCheck::BadCharacters},
        TitleCase{"tab", QStringLiteral("a\tb"), TitleCheck::BadCharacters},
        TitleCase{"line_feed", QStringLiteral("a\nb"), TitleCheck::BadCharacters},
        TitleCase{"carriage_return", QStringLiteral("a\rb"), TitleCheck::BadCharacters},
        TitleCase{"escape", QStringLiteral("a\x1b[31mb"), TitleCheck::BadCharacters},
        TitleCase{"unit_separator", QStringLiteral("a\x1f_b"), TitleCheck::BadCharacters},
        TitleCase{"delete", QStringLiteral("a\x7f"), TitleCheck::BadCharacters},
        TitleCase{"c1_next_line", QStringLiteral("a\u0085b"), TitleCheck::BadCharacters},
        TitleCase{"c1_csi", QStringLiteral("\u009ba"), TitleCheck::BadCharacters},
        TitleCase{"c1_last", QStringLiteral("a\u009f"), TitleCheck::BadCharacters},
        // Just outside the control ranges.
        TitleCase{"blank_and_tilde", QStringLiteral(" ~ "), TitleCheck::Good},
        TitleCase{"no_break_space", QStringLiteral("a\u00a0b"), TitleCheck::Good},
        TitleCase{"longest_that_fits", QString(225, QLatin1Char('a')), TitleCheck::Good},
        TitleCase{"one_byte_too_long", QString(226, QLatin1Char('a')), TitleCheck::TooLong},
        // 120 two-byte letters: 240 bytes, too long although 120 characters.
        TitleCase{"multibyte_too_long", QString(120, QChar(0x00e9)), TitleCheck::TooLong}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Captions, ReductionAndPassTexts) {
    EXPECT_EQ(reductionDone(3), QStringLiteral("R\u00e9duction 3 effectu\u00e9e"));
    // When there are no failures the failure part is left out. The word "REDUCTIONS" stays plural
    // even for 0.
    EXPECT_EQ(passDone(3, 0), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(passDone(2, 1), QStringLiteral("2 REDUCTIONS EFFECTUEES, 1 ECHEC"));
    // A count of 1 takes the singular ECHEC, and 2 takes ECHECS.
    EXPECT_EQ(passDone(0, 2), QStringLiteral("0 REDUCTIONS EFFECTUEES, 2 ECHECS"));
    EXPECT_EQ(passStopped(12),
              QStringLiteral(
                  "R\u00e9duction du r\u00e9pertoire arr\u00eat\u00e9e : 12 photos r\u00e9duites"));
    EXPECT_EQ(passStopped(1),
              QStringLiteral(
                  "R\u00e9duction du r\u00e9pertoire arr\u00eat\u00e9e : 1 photo r\u00e9duite"));
    // Both 0 and 1 take the singular "photo réduite"; only counts above one are plural.
    EXPECT_EQ(passStopped(0),
              QStringLiteral(
                  "R\u00e9duction du r\u00e9pertoire arr\u00eat\u00e9e : 0 photo r\u00e9duite"));
}

struct KeptCase {
    const char* name;
    QString reason;
    QString text;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class EarlierKeptText : public ::testing::TestWithParam<KeptCase> {};

TEST_P(EarlierKeptText, GivesTheTrashsReasonBeforeTheFileKept) {
    // A non-empty reason goes between the reduction number and "fichier existant gardé", followed
    // by a comma. An empty reason leaves only that closing phrase.
    EXPECT_EQ(earlierKept(2, GetParam().reason), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EarlierKeptText,
    ::testing::Values(
        KeptCase{"no_reason", QString(),
                 QStringLiteral("\u00c9chec de la r\u00e9duction 2 : fichier existant gard\u00e9")},
        KeptCase{"full", kTrashFull,
                 QStringLiteral("\u00c9chec de la r\u00e9duction 2 : corbeille pleine, fichier "
                                "existant gard\u00e9")},
        KeptCase{"unreadable", kTrashUnreadable,
                 QStringLiteral("\u00c9chec de la r\u00e9duction 2 : corbeille illisible, "
                                "fichier existant gard\u00e9")},
        KeptCase{"none", kNoTrash,
                 QStringLiteral("\u00c9chec de la r\u00e9duction 2 : pas de corbeille, fichier "
                                "existant gard\u00e9")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::rules
