// The windows under a dark desktop palette: every text keeps the design's
// colour on the design's ground and reads at 4.5 to 1 or more (the design's
// red texts excepted), an option not chosen shows an empty round box, and
// the window looks exactly as it does under a light palette.
#include "form_fixture.h"
#include "shown_texts.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <iostream>

namespace tasmira::test {
namespace {

// A dark scheme as a dark desktop theme gives it (light text on dark
// grounds), every role of every group set.
QPalette darkDesktopPalette() {
    QPalette p;
    // Colours are written as 0xRRGGBB, and QColor::fromRgb sets each one fully opaque.
    const std::pair<QPalette::ColorRole, QRgb> roles[] = {
        {QPalette::WindowText, 0xf0f0f0},   {QPalette::Button, 0x323232},
        {QPalette::Light, 0x4b4b4b},        {QPalette::Midlight, 0x2a2a2a},
        {QPalette::Dark, 0x212121},         {QPalette::Mid, 0x262626},
        {QPalette::Text, 0xf0f0f0},         {QPalette::BrightText, 0x4b4b4b},
        {QPalette::ButtonText, 0xf0f0f0},   {QPalette::Base, 0x242424},
        {QPalette::Window, 0x323232},       {QPalette::Shadow, 0x191919},
        {QPalette::Highlight, 0x308cc6},    {QPalette::HighlightedText, 0xf0f0f0},
        {QPalette::AlternateBase, 0x2b2b2b}};
    // Every role gets the same colour in the Active, Inactive and Disabled groups, so focus and
    // disabled state change no colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto& [role, rgb] : roles) p.setColor(group, role, QColor::fromRgb(rgb));
    return p;
}

// Each test sets the dark palette on the whole application through goDark, and the light palette
// found at the start is put back at the end.
class DarkDesktop : public FormFixture {
protected:
    // The light palette is restored before the base teardown, so the next test in the same process
    // starts from it.
    void TearDown() override {
        QApplication::setPalette(light_);
        FormFixture::TearDown();
    }
    // Pending palette-change events are delivered before returning, so a window made or grabbed
    // next already sees the dark roles.
    void goDark() {
        QApplication::setPalette(darkDesktopPalette());
        drainEvents();
    }
    // The test owns this form, not the fixture, so one test can hold two at once. It is shown and
    // exposed before prepareMainWindow. A failed wait only marks the test failed and does not stop
    // it.
    std::unique_ptr<Form1> preparedForm() {
        auto f = std::make_unique<Form1>(services(), photos.path());
        f->setProgramDirectory(program.path());
        f->setWorkingFolder(program.path());
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        prepareMainWindow(*f);
        return f;
    }
    // RGB32 gives every grab the same pixel format, so pixels from two grabs compare as plain
    // integers.
    static QImage shot(QWidget& w) {
        return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // This is read when the fixture is built, before any goDark, so it holds the palette the test
    // started with.
    QPalette light_ = QApplication::palette();
};

void print(const char* title, const std::vector<std::string>& figures) {
    std::cout << title << "\n";
    for (const auto& line : figures) std::cout << "  " << line << "\n";
}

TEST_F(DarkDesktop, EveryTextOfTheMainWindowKeepsTheDesignsColoursAndReads) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    goDark();
    auto f = preparedForm();
    // This text shows the window got through prepareMainWindow to the state whose texts are
    // measured.
    ASSERT_EQ(f->LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    const QImage img = shot(*f);
    print("main window, dark palette", expectReadable(img, mainWindowTexts(*f)));
    EXPECT_TRUE(optionBoxEmpty(img, f->Option2)) << "the option not chosen looks chosen";
    const TitleContrast title = measureTitle(*f);
    std::cout << "  title: light copy " << title.light << ":1 at least (" << title.lightPixels
              << " px), olive shadow " << title.shadow << ":1 at least (" << title.shadowPixels
              << " px)\n";
    // The light copy must cover more than 200 pixels for its ratio to count.
    EXPECT_GT(title.lightPixels, 200);
    EXPECT_GE(title.light, 4.5);
    // This is the counter-check. The same measure must see the dot of the chosen option, or the
    // empty-box check above would prove nothing.
    EXPECT_FALSE(optionBoxEmpty(img, f->Option1)) << "the chosen option shows its dot";
}

TEST_F(DarkDesktop, EveryTextOfTheAboutWindowKeepsTheDesignsColoursAndReads) {
    goDark();
    AboutWindow about(&programStart);
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    print("About window, dark palette",
          expectReadable(shot(*about.window()), aboutTexts(*about.window())));
}

// There are three grabs: one window under the light palette, the same window after the switch to
// dark, and a second window made under dark. Both dark grabs must equal the first one pixel for
// pixel.
TEST_F(DarkDesktop, TheMainWindowLooksAsUnderTheLightPaletteMadeBeforeOrAfter) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    // The output folder made first, so that both windows list it.
    ASSERT_TRUE(QDir(photos.path()).mkdir(QStringLiteral("Tasmira")));
    auto before = preparedForm();
    const QImage light = shot(*before);
    goDark();
    const QImage switched = shot(*before);
    auto after = preparedForm();
    const QImage dark = shot(*after);
    // Counts the pixels of a that differ from the light grab and reports the first one with both
    // colours. It also grows where to the smallest rectangle covering them all; for example,
    // differences at 3,4 and 10,2 give 3,2 8x3.
    const auto differing = [&](const QImage& a) {
        int n = 0;
        QRect where;
        for (int y = 0; y < light.height(); ++y)
            for (int x = 0; x < light.width(); ++x)
                if (a.pixel(x, y) != light.pixel(x, y)) {
                    if (n++ == 0)
                        ADD_FAILURE() << "first at " << x << "," << y << ": "
                                      << QColor(a.pixel(x, y)).name().toStdString() << " for "
                                      << QColor(light.pixel(x, y)).name().toStdString();
                    where |= QRect(x, y, 1, 1);
                }
        if (n > 0)
            ADD_FAILURE() << n << " pixels differ within " << where.x() << "," << where.y() << " "
                          << where.width() << "x" << where.height();
        return n;
    };
    // Sizes are checked first because the loop walks light's size and reads the same coordinates
    // in the other image.
    ASSERT_EQ(switched.size(), light.size());
    ASSERT_EQ(dark.size(), light.size());
    EXPECT_EQ(differing(switched), 0) << "the desktop turned dark while the window was open";
    EXPECT_EQ(differing(dark), 0) << "the window opened on a dark desktop";
}

// The same readability check runs with no palette change, for both windows.
TEST_F(DarkDesktop, UnderTheLightPaletteTooEveryTextReads) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    auto f = preparedForm();
    print("main window, light palette", expectReadable(shot(*f), mainWindowTexts(*f)));
    AboutWindow about(&programStart);
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    print("About window, light palette",
          expectReadable(shot(*about.window()), aboutTexts(*about.window())));
}

}  // namespace
}  // namespace tasmira::test
