// The window on a screen scaled by 2: every picture is drawn from its @2x
// artwork, pixel for pixel, not enlarged from the 1x one.
#include "about/frm_about.h"
#include "form_fixture.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

namespace tasmira::test {
namespace {

using Scaled = FormFixture;

// The grab, in device pixels, of a rectangle given in window pixels.
QImage shown(Form1& f, const QRect& r) {
    // Grabs the whole window, which at a scale of 2 comes back at twice its size in device pixels,
    // then cuts out the rectangle with its corner and size both doubled. Converting to RGB32 drops
    // alpha, so the pixels compare as opaque colours.
    const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shot.copy(QRect(r.topLeft() * 2, r.size() * 2));
}

// Cuts the same doubled rectangle out of a @2x picture from the resources. The rectangle is given
// in the artwork's own 1x coordinates, so a window rectangle and its artwork line up pixel for
// pixel.
QImage art(const char* file, const QRect& r) {
    return QImage(QStringLiteral(":/tasmira/") + QString::fromLatin1(file))
        .convertToFormat(QImage::Format_RGB32)
        .copy(QRect(r.topLeft() * 2, r.size() * 2));
}

TEST_F(Scaled, TheScreenIsScaledByTwo) {
    Form1& f = makeForm();
    f.show();
    EXPECT_EQ(f.devicePixelRatio(), 2.0);
    // The window is 416 x 456, so its grab holds 832 x 912 device pixels.
    EXPECT_EQ(f.grab().size(), QSize(832, 912));
}

TEST_F(Scaled, BackgroundFromItsSharpPicture) {
    Form1& f = makeForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Bare parts of the window: the title band left of the title, the page
    // under the lists, the panel.
    for (const QRect& r :
         {QRect(2, 36, 180, 24), QRect(2, 420, 180, 30), QRect(200, 72, 150, 20)}) {
        SCOPED_TRACE(r.x());
        const QImage a = shown(f, r), b = art("background@2x.png", r);
        // Counts every differing pixel but reports only the first three, so one shifted picture
        // cannot flood the log.
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && differ++ < 3)
                    ADD_FAILURE() << x << "," << y << " " << std::hex << a.pixel(x, y) << " vs "
                                  << b.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(Scaled, PlaceholderAndGlyphsFromTheirSharpPictures) {
    Form1& f = makeForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QRect preview = f.Image1->geometry();
    // The placeholder artwork starts at its own top-left, so the preview's rectangle is moved to
    // (0, 0) but keeps its size.
    EXPECT_TRUE(shown(f, preview) == art("placeholder@2x.png", QRect(QPoint(), preview.size())));
    for (auto [button, file] :
         {std::pair{f.minimize, "minimize@2x.png"}, std::pair{f.Cmdquitte, "quit@2x.png"}}) {
        SCOPED_TRACE(file);
        // A 13 x 13 box starting 6 pixels up and left of the button's centre, so the centre is its
        // seventh pixel each way. It is compared with the top-left 13 x 13 of the glyph's artwork.
        const QRect glyph(button->geometry().center() - QPoint(6, 6), QSize(13, 13));
        EXPECT_TRUE(shown(f, glyph) == art(file, QRect(0, 0, 13, 13)));
    }
}

TEST_F(Scaled, TheHandPointerIsDrawnAtTwiceTheSize) {
    Form1& f = makeForm();
    const QPixmap hand = f.Cmdreduire->cursor().pixmap();
    // 64 x 64 device pixels at a ratio of 2 is a 32 x 32 pointer in window pixels.
    EXPECT_EQ(hand.size(), QSize(64, 64));
    EXPECT_EQ(hand.devicePixelRatio(), 2.0);
}

TEST(ScaledAbout, TheIconFromItsSharpPicture) {
    FakeProgramStart programStart;
    frmAbout about(&programStart);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The icon sits 1 pixel inside its 34 x 34 box at (16, 16): 32 x 32
    // window pixels, 64 x 64 device pixels.
    const QImage shot = about.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage icon =
        QImage(QStringLiteral(":/tasmira/tasmira@2x.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(64, 64));
    int opaque = 0, differ = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ++opaque;
                // Window position (17, 17), one pixel inside the box, doubled gives (34, 34) in
                // the grab.
                if (shot.pixel(34 + x, 34 + y) != icon.pixel(x, y) && differ++ < 3)
                    ADD_FAILURE() << x << "," << y << " " << std::hex << shot.pixel(34 + x, 34 + y)
                                  << " vs " << icon.pixel(x, y);
            }
    // More than 400 opaque pixels shows that real artwork was compared, not an almost empty
    // picture.
    EXPECT_GT(opaque, 400);
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace tasmira::test

int main(int argc, char** argv) {
    // Both variables are set before QApplication is built, because the platform and the scale
    // factor are read when the application starts. The offscreen platform lets grabs run without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    // The temporary directory lives until main returns, so anything written under the data
    // directory during the tests lands in a fresh place that is then removed.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    // Fusion draws the same way on every platform, so the pixel comparisons do not depend on the
    // host's style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
