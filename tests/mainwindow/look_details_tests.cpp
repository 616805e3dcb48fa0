// The last details of the look, read on the pixels of a grab: Stop is flat
// like the other buttons, every disabled caption reads against its face,
// and the option's dot keeps the standard text colour while its caption
// turns red.
#include "form_fixture.h"

#include <QTest>

#include <cmath>

namespace tasmira::test {
namespace {

QImage shownPart(Form1& f, QWidget* control) {
    return f.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(control->geometry());
}

double luminance(QColor c) {
    auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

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

class LookDetails : public FormFixture {
protected:
    Form1& shownForm() {
        Form1& f = makeForm();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        return f;
    }
};

TEST_F(LookDetails, StopIsFlatLikeTheOtherButtonsEnabledOrNot) {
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

class DisabledCaption : public LookDetails, public ::testing::WithParamInterface<DisabledCase> {};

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

TEST_F(LookDetails, TheSelectedOptionsDotTakesTheTextColourAndOnlyItsCaptionIsRed) {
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
