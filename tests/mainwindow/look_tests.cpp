// What the user sees and where a press lands: the colours the window really
// paints (read on the pixels of a grab), presses anywhere on a control, and
// the pointer the application shows while a photo is loaded or reduced;
// Stop flat like the other buttons, every disabled caption legible, and the
// option's dot in the standard text colour while its caption turns red.
#include "form_fixture.h"

#include <QGuiApplication>
#include <QTest>

#include <ostream>

#include <cmath>

namespace tasmira::test {
namespace {

const QColor kWindowGrey(0xC0, 0xC0, 0xC0);
const QColor kPaleYellow(0xFF, 0xFF, 0xC0);
const QColor kReduceGrey(0xE0, 0xE0, 0xE0);
const QColor kReduceGreen(0xC0, 0xFF, 0xC0);

// What the window shows of one control: its rectangle cut out of a grab of
// the whole window.
QImage shownPart(Form1& f, QWidget* control) {
    return f.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(control->geometry());
}

// Pixels of a rectangle that are not the colour, as "x,y=#rrggbb" (at most
// a few), empty when all are.
QString notColour(const QImage& img, const QRect& r, QColor c) {
    QString out;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) != c && n++ < 4)
                out += QStringLiteral("%1,%2=%3 ").arg(x).arg(y).arg(img.pixelColor(x, y).name());
    if (n > 4) out += QStringLiteral("(%1 in all)").arg(n);
    return out;
}

double luminance(QColor c) {
    auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// Contrast of the darkest pixel of the image against a colour (1 to 21).
double strongestContrast(const QImage& img, QColor against) {
    double darkest = 1.0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            darkest = std::min(darkest, luminance(img.pixelColor(x, y)));
    return (luminance(against) + 0.05) / (darkest + 0.05);
}

class Look : public FormFixture {
protected:
    Form1& shownForm() {
        Form1& f = makeForm();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        return f;
    }
};

// ------------------------------------------------------------ colours

struct FlatFaceCase {
    const char* name;
    std::function<QWidget*(Form1&)> control;
    QColor face;
};

void PrintTo(const FlatFaceCase& c, std::ostream* os) {
    *os << c.name << ", face " << ::testing::PrintToString(c.face);
}

class FlatButtons : public Look, public ::testing::WithParamInterface<FlatFaceCase> {};

// The face of a graphical button is one flat colour: its left and top
// strips, inside the bevel, hold nothing but that colour.
TEST_P(FlatButtons, PaintTheirOwnColourFlat) {
    Form1& f = shownForm();
    QWidget* button = GetParam().control(f);
    const QImage img = shownPart(f, button);
    const int w = img.width(), h = img.height();
    EXPECT_EQ(notColour(img, QRect(1, 1, 1, h - 3), GetParam().face), "") << "left strip";
    EXPECT_EQ(notColour(img, QRect(1, 1, w - 3, 1), GetParam().face), "") << "top strip";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlatButtons,
    ::testing::Values(FlatFaceCase{"Cmdreduire_disabled", [](Form1& f) { return f.Cmdreduire; },
                                   kReduceGrey},
                      FlatFaceCase{"Command6", [](Form1& f) { return f.Command6; }, kWindowGrey},
                      FlatFaceCase{"minimize", [](Form1& f) { return f.minimize; },
                                   QApplication::palette().color(QPalette::Button)},
                      FlatFaceCase{"Cmdquitte", [](Form1& f) { return f.Cmdquitte; },
                                   QApplication::palette().color(QPalette::Button)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Look, ReduceIsFlatGreyWithALegibleCaptionThenFlatGreen) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    Form1& f = shownForm();
    QImage img = shownPart(f, f.Cmdreduire);
    const QRect inside = img.rect().adjusted(2, 2, -3, -3);
    // Flat grey around the caption: the strips above and below it.
    EXPECT_EQ(notColour(img, QRect(2, 2, img.width() - 5, 4), kReduceGrey), "");
    EXPECT_EQ(notColour(img, QRect(2, img.height() - 7, img.width() - 5, 4), kReduceGrey), "");
    EXPECT_GE(strongestContrast(img.copy(inside), kReduceGrey), 4.5) << "disabled caption";

    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    img = shownPart(f, f.Cmdreduire);
    EXPECT_EQ(notColour(img, QRect(1, 1, 1, img.height() - 3), kReduceGreen), "");
    EXPECT_EQ(notColour(img, QRect(2, 2, img.width() - 5, 4), kReduceGreen), "");
    EXPECT_EQ(notColour(img, QRect(2, img.height() - 7, img.width() - 5, 4), kReduceGreen), "");
    EXPECT_GE(strongestContrast(img.copy(inside), kReduceGreen), 7.0) << "caption";
}

TEST_F(Look, OptionsAndQualityBoxesLieOnTheWindowGrey) {
    Form1& f = shownForm();
    for (QWidget* w : std::initializer_list<QWidget*>{f.Option1, f.Option2, f.Check1, f.Check2}) {
        SCOPED_TRACE(w->metaObject()->className() + std::to_string(w->x()));
        const QImage img = shownPart(f, w);
        const int w0 = 16;  // right of the square or circle
        // Up to the right end, or to where Stop lies over the end of Option2.
        const int end = w->geometry().intersects(f.CmdStopTimer->geometry())
                            ? f.CmdStopTimer->x() - w->x()
                            : img.width();
        EXPECT_EQ(notColour(img, QRect(w0, 0, end - w0, 1), kWindowGrey), "") << "top";
        EXPECT_EQ(notColour(img, QRect(w0, img.height() - 1, end - w0, 1), kWindowGrey), "")
            << "bottom";
        EXPECT_EQ(notColour(img, QRect(end - 4, 0, 3, img.height()), kWindowGrey), "") << "right";
    }
}

TEST_F(Look, TheQualitySquareFitsItsBox) {
    Form1& f = shownForm();
    // Check2 is not ticked: the middle of its square is the square's inside.
    const QImage img = shownPart(f, f.Check2);
    const int h = img.height();
    ASSERT_EQ(h, 13);
    const QColor inside = img.pixelColor(6, h / 2);
    EXPECT_NE(inside, kWindowGrey);
    // The inside ends on an edge on all four sides within the box: the
    // square is not cut off at the bottom.
    int top = h / 2, bottom = h / 2, left = 6, right = 6;
    while (top > 0 && img.pixelColor(6, top - 1) == inside) --top;
    while (bottom < h - 1 && img.pixelColor(6, bottom + 1) == inside) ++bottom;
    while (left > 0 && img.pixelColor(left - 1, h / 2) == inside) --left;
    while (right < img.width() - 1 && img.pixelColor(right + 1, h / 2) == inside) ++right;
    EXPECT_GT(top, 0) << "top edge";
    EXPECT_LT(bottom, h - 1) << "bottom edge";
    EXPECT_GT(left, 0) << "left edge";
    EXPECT_LT(right, 15) << "right edge";
    EXPECT_NE(img.pixelColor(6, bottom + 1), kWindowGrey) << "bottom edge";
}

TEST_F(Look, TheDriveListIsPaleYellow) {
    Form1& f = shownForm();
    f.Text1->setFocus();  // the list shows no highlighted choice then
    const QImage img = shownPart(f, f.Drive1);
    // The rows above and below the drive's name, across the field up to its
    // arrow button.
    const int field = img.width() - 22;
    EXPECT_EQ(notColour(img, QRect(2, 2, field - 2, 2), kPaleYellow), "");
    EXPECT_EQ(notColour(img, QRect(2, img.height() - 4, field - 2, 2), kPaleYellow), "");
}

TEST_F(Look, ListsAndBoxesArePaleYellow) {
    Form1& f = shownForm();
    for (QWidget* w : std::initializer_list<QWidget*>{f.File1, f.Dir1, f.Text1, f.TxtNbr}) {
        SCOPED_TRACE(w->metaObject()->className());
        const QImage img = shownPart(f, w);
        // Inside the frame, along the bottom, where no text stands.
        EXPECT_EQ(notColour(img, QRect(4, img.height() - 5, img.width() - 24, 2), kPaleYellow), "");
    }
}

// ------------------------------------------------------------ presses

struct PressCase {
    const char* name;
    std::function<QWidget*(Form1&)> control;
    // Where on the control, from its right end, or from its left when >= 0.
    int fromRight;
    std::function<bool(Form1&)> acted;
};

void PrintTo(const PressCase& c, std::ostream* os) {
    *os << c.name;
}

class Presses : public Look, public ::testing::WithParamInterface<PressCase> {};

// A real click, through the window: the toolkit finds the control under
// the point, as for the user's own.
TEST_P(Presses, OnAnyPartOfAControlActOnItAndNeverMoveTheWindow) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = shownForm();
    QWidget* w = GetParam().control(f);
    const QPoint at = w->mapTo(&f, QPoint(w->width() - GetParam().fromRight, w->height() / 2));
    ASSERT_EQ(f.childAt(at), w);
    QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(windows.moveCalls, 0);
    EXPECT_EQ(windows.keepOnTopCalls, 0);
    if (GetParam().acted) {
        EXPECT_TRUE(GetParam().acted(f));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Presses,
    ::testing::Values(
        PressCase{"Option2_blank_part", [](Form1& f) { return f.Option2; }, 3,
                  [](Form1& f) { return f.Option2->isChecked(); }},
        PressCase{"Option1_blank_part", [](Form1& f) { return f.Option1; }, 3,
                  [](Form1& f) { return f.Option1->isChecked(); }},
        PressCase{"Check2_blank_part", [](Form1& f) { return f.Check2; }, 2,
                  [](Form1& f) { return f.Check2->isChecked() && !f.Check1->isChecked(); }},
        PressCase{"Check1_blank_part", [](Form1& f) { return f.Check1; }, 2,
                  [](Form1& f) { return !f.Check1->isChecked(); }},
        PressCase{"Cmdreduire_disabled", [](Form1& f) { return f.Cmdreduire; }, 10,
                  [](Form1& f) { return f.state().intCompteur == 0; }},
        PressCase{"CmdStopTimer_disabled", [](Form1& f) { return f.CmdStopTimer; }, 10, nullptr},
        PressCase{"Label3_Qual", [](Form1& f) { return f.Label3[0]; }, 3, nullptr},
        PressCase{"LblTailleOct_blank", [](Form1& f) { return f.LblTailleOct; }, 3, nullptr},
        PressCase{"Image1", [](Form1& f) { return f.Image1; }, 10, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Look, OnlyTheBareWindowAndTheFrameStartAMove) {
    Form1& f = shownForm();
    QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, QPoint(10, 440));
    EXPECT_EQ(windows.moveCalls, 1);
    const QPoint onFrame(f.Shape1->geometry().left() + 1, f.Shape1->geometry().center().y());
    QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, onFrame);
    EXPECT_EQ(windows.moveCalls, 2);
    EXPECT_EQ(windows.keepOnTopCalls, 2);
}

// ------------------------------------------------------------ the busy pointer

// The real file system, noting the pointer the application shows while a
// selection looks up the output folder and reads the photo's length.
class PointerSpyFiles : public platform::FileSystem {
public:
    bool entryExists(const QString& path) override {
        note();
        return FileSystem::entryExists(path);
    }
    std::optional<qint64> fileLength(const QString& path) override {
        note();
        return FileSystem::fileLength(path);
    }
    void note() {
        const QCursor* c = QGuiApplication::overrideCursor();
        shown.push_back(c ? c->shape() : Qt::CustomCursor);
    }
    std::vector<Qt::CursorShape> shown;
};

class BusyPointer : public Look {
protected:
    void SetUp() override {
        Look::SetUp();
        // The pointer the application shows while the converter works.
        converter->beforeCall = [this](int) {
            const QCursor* c = QGuiApplication::overrideCursor();
            shownWhileConverting.push_back(c ? c->shape() : Qt::CustomCursor);
        };
        auto fs = std::make_unique<PointerSpyFiles>();
        filesSpy = fs.get();
        files = std::move(fs);
    }
    // Each control's own pointer is back, and the application shows none
    // over them.
    void expectOwnPointersBack(Form1& f) {
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        for (QWidget* w :
             std::initializer_list<QWidget*>{f.Cmdreduire, f.Command6, f.minimize, f.Cmdquitte}) {
            EXPECT_EQ(w->cursor().shape(), Qt::BitmapCursor);
            EXPECT_EQ(w->cursor().hotSpot(), QPoint(1, 0));
        }
        EXPECT_EQ(f.Text1->cursor().shape(), Qt::IBeamCursor);
    }
    std::vector<Qt::CursorShape> shownWhileConverting;  // CustomCursor: none
    PointerSpyFiles* filesSpy = nullptr;
};

TEST_F(BusyPointer, OverEveryControlWhileAPhotoLoadsThenTheirOwn) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    Form1& f = shownForm();
    filesSpy->shown.clear();
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    ASSERT_FALSE(filesSpy->shown.empty());
    for (Qt::CursorShape s : filesSpy->shown) EXPECT_EQ(s, Qt::WaitCursor);
    expectOwnPointersBack(f);
}

TEST_F(BusyPointer, OverEveryControlWhileAPhotoIsReducedThenTheirOwn) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    Form1& f = shownForm();
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    ASSERT_EQ(shownWhileConverting.size(), 1u);
    EXPECT_EQ(shownWhileConverting[0], Qt::WaitCursor);
    expectOwnPointersBack(f);
}

TEST_F(BusyPointer, OverEveryControlDuringEachReductionOfAPass) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    addPhoto(QStringLiteral("b.jpg"), 120, 160);
    Form1& f = shownForm();
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    ASSERT_EQ(shownWhileConverting.size(), 2u);
    for (Qt::CursorShape s : shownWhileConverting) EXPECT_EQ(s, Qt::WaitCursor);
    expectOwnPointersBack(f);
}

// ------------------------------------------------------------ Stop, disabled captions, the dot

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of a rectangle are of the colour, or close to it.
int pixelsNear(const QImage& img, const QRect& r, QColor c, int tolerance = 24) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) <= tolerance &&
                std::abs(p.green() - c.green()) <= tolerance &&
                std::abs(p.blue() - c.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST_F(Look, StopIsFlatLikeTheOtherButtonsEnabledOrNot) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = shownForm();
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        f.CmdStopTimer->setEnabled(enabled);
        const QImage img = shownPart(f, f.CmdStopTimer);
        const int w = img.width(), h = img.height();
        // Inside the bevel, the left, top and right strips beside the
        // caption: one flat colour, the face, with no gradient or rounding.
        EXPECT_EQ(pixelsNear(img, QRect(1, 1, 1, h - 3), face, 0), h - 3) << "left strip";
        EXPECT_EQ(pixelsNear(img, QRect(1, 1, w - 3, 1), face, 0), w - 3) << "top strip";
        EXPECT_EQ(pixelsNear(img, QRect(w - 3, 2, 1, h - 5), face, 0), h - 5) << "right strip";
    }
}

// The darkest pixel inside a disabled button's bevel against its face.
struct DisabledCase {
    const char* name;
    std::function<QWidget*(Form1&)> button;
};

void PrintTo(const DisabledCase& c, std::ostream* os) {
    *os << c.name;
}

class DisabledCaption : public Look, public ::testing::WithParamInterface<DisabledCase> {};

TEST_P(DisabledCaption, ReadsAtAContrastOfAtLeastFourAndAHalf) {
    Form1& f = shownForm();
    QWidget* button = GetParam().button(f);
    ASSERT_FALSE(button->isEnabled());
    const QImage img = shownPart(f, button);
    const QColor face = img.pixelColor(2, 2);
    const QImage inside = img.copy(img.rect().adjusted(3, 3, -4, -4));
    double strongest = 1.0;
    int inked = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x) {
            const double c = contrast(inside.pixelColor(x, y), face);
            strongest = std::max(strongest, c);
            if (c > 1.5) ++inked;
        }
    EXPECT_GT(inked, 10) << "the caption is drawn";
    EXPECT_GE(strongest, 4.5) << "face " << face.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, DisabledCaption,
    ::testing::Values(DisabledCase{"Cmdreduire", [](Form1& f) { return f.Cmdreduire; }},
                      DisabledCase{"CmdStopTimer", [](Form1& f) { return f.CmdStopTimer; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The option's round box: its left part, as tall as the control.
QRect roundBox(const QImage& img) {
    return QRect(0, 0, 14, img.height());
}

TEST_F(Look, TheSelectedOptionsDotTakesTheTextColourAndOnlyItsCaptionIsRed) {
    Form1& f = shownForm();
    const QColor red(255, 0, 0);
    const QColor text = f.Option1->palette().color(QPalette::Text);
    ASSERT_NE(text, red);
    for (bool wholeFolder : {false, true}) {
        SCOPED_TRACE(wholeFolder ? "whole folder" : "one photo");
        QRadioButton* chosen = wholeFolder ? f.Option2 : f.Option1;
        QTest::mouseClick(chosen, Qt::LeftButton, {}, QPoint(5, chosen->height() / 2));
        ASSERT_TRUE(chosen->isChecked());
        const QImage img = shownPart(f, chosen);
        const QRect box = roundBox(img);
        EXPECT_EQ(pixelsNear(img, box, red), 0) << "no red in the round box";
        EXPECT_GE(pixelsNear(img, box.adjusted(3, 3, -3, -3), text, 8), 4) << "the dot";
        const QRect caption(box.right() + 2, 0, img.width() - box.width() - 2, img.height());
        EXPECT_GT(pixelsNear(img, caption, red, 40), 20) << "the red caption";
    }
}

}  // namespace
}  // namespace tasmira::test
