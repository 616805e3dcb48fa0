// The texts the two windows show, measured on a grab: for each, the colour
// of its ground (the colour most of its box shows), its ink (the pixel that
// stands out most from that ground) and the contrast between the two, as
// the accessibility guidelines reckon it (1 to 21).
#pragma once

#include "about/frm_about.h"
#include "mainwindow/form1.h"

#include <QImage>
#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace tasmira::test {

double luminanceOf(QColor c);
double contrastOf(QColor a, QColor b);

struct Measured {
    QColor ground;
    QColor ink;
    double ratio = 1.0;
};
Measured measureText(const QImage& shot, const QRect& box);

// One text: where it lies in the window's grab, the colour it is drawn in,
// the colour it lies on (none where it lies on the background picture),
// and whether it is one of the design's red texts, which keep their colour
// whatever their contrast.
struct ShownText {
    std::string name;
    QRect box;
    QColor ink;
    std::optional<QColor> ground;
    bool designRed = false;
};

// The texts of the main window, set up first with `prepareMainWindow`: two
// photos listed, the first selected and reduced once (a red result in the
// status line, Reduce green, Stop grey).
void prepareMainWindow(Form1& f);
std::vector<ShownText> mainWindowTexts(Form1& f);
std::vector<ShownText> aboutTexts(frmAbout& w);

// Checks every text of the grab: its ink and ground are the design's, and
// it reads at 4.5 to 1 or more unless it is one of the design's red texts.
// Returns one line per text with its figures.
std::vector<std::string> expectReadable(const QImage& shot, const std::vector<ShownText>& texts);

// The title "TASMIRA", drawn twice over the background picture: the least
// contrast of a pixel of its light copy, and of its olive shadow, with the
// picture under that pixel; and how many pixels of each show.
struct TitleContrast {
    double light, shadow;
    int lightPixels, shadowPixels;
};
TitleContrast measureTitle(Form1& f);

// Whether the round box of an option that is not chosen is empty: its
// middle shows the light ground of the box, not a filled disc.
bool optionBoxEmpty(const QImage& shot, const QRadioButton* option);

}  // namespace tasmira::test
