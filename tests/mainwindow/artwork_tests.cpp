// The window's artwork: the pictures keep their kinds and sizes, and the
// sunken panel of the background holds every preview the window can place,
// frame included, as the user sees it.
#include "form_fixture.h"

#include <QFile>
#include <QTest>

namespace tasmira::test {
namespace {

// One row of the picture table: the resource under ":/tasmira/", the byte count the file must have
// (a negative count skips that check), the bytes it must start with, and the pixel size it must
// decode to; name becomes the test's suffix.
struct PictureCase {
    const char* name;
    const char* file;
    qint64 bytes;
    QByteArray head;
    QSize size;
};

class Pictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, KeepTheirKindAndSize) {
    // The resource path is the fixed prefix plus the row's file name, so a file missing from the
    // resources fails at the open below rather than at the size checks.
    QFile f(QStringLiteral(":/tasmira/") + QString::fromLatin1(GetParam().file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the @2x PNG rows use -1, so their byte count may change freely while their header and
    // dimensions stay pinned.
    if (GetParam().bytes >= 0) {
        EXPECT_EQ(f.size(), GetParam().bytes);
    }
    // Exactly head.size() bytes are read and compared. The icon row builds its head with an
    // explicit length of 4 because a QByteArray made from a plain C string stops at the first zero
    // byte, which would leave the check empty.
    EXPECT_EQ(f.read(GetParam().head.size()), GetParam().head);
    // The file is decoded a second time through QImage by its name; a picture that does not decode
    // gives an empty size and fails here even if its header matched.
    EXPECT_EQ(QImage(f.fileName()).size(), GetParam().size);
}

// Each row's name becomes the test name through the lambda, so a failure names the picture, e.g.
// the "icon" row rather than an index.
INSTANTIATE_TEST_SUITE_P(
    Table, Pictures,
    ::testing::Values(PictureCase{"background", "background.gif", 12602, "GIF87a", {416, 456}},
                      PictureCase{"placeholder", "placeholder.gif", 14463, "GIF87a", {160, 111}},
                      PictureCase{"icon", "tasmira.ico", 2238, QByteArray("\0\0\1\0", 4), {32, 32}},
                      PictureCase{"minimize", "minimize.bmp", 222, "BM", {13, 13}},
                      PictureCase{"quit", "quit.bmp", 222, "BM", {13, 13}},
                      PictureCase{"background_2x", "background@2x.png", -1, "\x89PNG", {832, 912}},
                      PictureCase{
                          "placeholder_2x", "placeholder@2x.png", -1, "\x89PNG", {320, 222}},
                      PictureCase{"minimize_2x", "minimize@2x.png", -1, "\x89PNG", {26, 26}},
                      PictureCase{"quit_2x", "quit@2x.png", -1, "\x89PNG", {26, 26}},
                      PictureCase{"hand_2x", "hand@2x.png", -1, "\x89PNG", {64, 64}},
                      PictureCase{"icon_2x", "tasmira@2x.png", -1, "\x89PNG", {64, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes of the @2x files are free: only the listed ones are checked.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.file;
}

// Pixel dimensions of the single photo placed in the folder, one row per aspect ratio.
struct PreviewCase {
    const char* name;
    int width, height;
};

// Prints a row as, for example, "wide: 2000x500".
void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name << ": " << c.width << "x" << c.height;
}

class PanelHoldsThePreview : public FormFixture,
                             public ::testing::WithParamInterface<PreviewCase> {};

// Around the frame's outline, one pixel out, the user sees the panel's
// flat inside: not the title band, not the page.
TEST_P(PanelHoldsThePreview, FrameIncluded) {
    addPhoto(QStringLiteral("p.jpg"), GetParam().width, GetParam().height);
    Form1& f = makeForm();
    f.show();
    // The grab below must see the laid-out, painted window, so the test waits for it to be exposed
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Clicking the centre of the first row selects the only photo; the enabled reduce button is
    // the sign that the selection took and the preview was placed.
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    // RGB32 drops alpha and format differences so pixelColor comparisons depend only on the
    // visible colour.
    const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The expected colour is read from the background artwork itself, so the test follows the
    // artwork rather than a hard-coded value, and the comparison is exact.
    const QColor panel = QImage(QStringLiteral(":/tasmira/background.gif")).pixelColor(286, 150);
    // The ring lies one pixel outside Shape1 on every side: a frame at x 10..109 gives a ring from
    // 9 to 110.
    const QRect ring = f.Shape1->geometry().adjusted(-1, -1, 1, 1);
    std::string wrong;
    // Top and bottom rows, corners included.
    for (int x = ring.left(); x <= ring.right(); ++x)
        for (int y : {ring.top(), ring.bottom()})
            if (shot.pixelColor(x, y) != panel)
                wrong += std::to_string(x) + "," + std::to_string(y) + " ";
    // Left and right columns; the corners are checked again here, so a wrong corner appears twice
    // in the list.
    for (int y = ring.top(); y <= ring.bottom(); ++y)
        for (int x : {ring.left(), ring.right()})
            if (shot.pixelColor(x, y) != panel)
                wrong += std::to_string(x) + "," + std::to_string(y) + " ";
    // An empty string means every ring pixel matched; the list is cut to 200 characters to keep
    // the failure message readable.
    EXPECT_EQ(wrong.substr(0, 200), "");
}

// Five shapes from four times wider than tall to four times taller than wide, so both the
// width-bound and the height-bound fits are covered.
INSTANTIATE_TEST_SUITE_P(Table, PanelHoldsThePreview,
                         ::testing::Values(PreviewCase{"wide", 2000, 500},
                                           PreviewCase{"landscape", 1600, 1200},
                                           PreviewCase{"square", 1000, 1000},
                                           PreviewCase{"portrait", 1200, 1600},
                                           PreviewCase{"tall", 500, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test
