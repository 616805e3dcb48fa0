/*
 * Measures the colours and contrast of each text shown in grabs of the main window and the about
 * window, and checks them against the design. measureText takes the most frequent colour in a box
 * as the ground, and the colour that contrasts most with it as the ink. expectReadable runs
 * measureText over the lists built by mainWindowTexts and aboutTexts. mainWindowTexts expects the
 * window to have been set up by prepareMainWindow first. measureTitle compares the title against a
 * grab taken with the title hidden, and optionBoxEmpty samples the middle of a radio button's box.
 */
#include "shown_texts.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace tasmira::test {

// WCAG relative luminance: each channel is scaled to 0–1 and linearised. Values at or below
// 0.03928 are divided by 12.92; the rest go through the 2.4 power curve. The channels are then
// weighted 0.2126, 0.7152 and 0.0722, so white gives 1 and black gives 0.
double luminanceOf(QColor c) {
    auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// Lighter luminance plus 0.05 over darker plus 0.05, whichever argument is lighter. Black on white
// gives 1.05 / 0.05 = 21; two equal colours give 1.
double contrastOf(QColor a, QColor b) {
    const double la = luminanceOf(a), lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The box is clipped to the grab first, so a box reaching past the window's edge only counts the
// pixels actually shown.
Measured measureText(const QImage& shot, const QRect& box) {
    const QRect r = box.intersected(shot.rect());
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000];
    Measured m;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            most = n;
            m.ground = QColor::fromRgb(rgb);
        }
    for (const auto& [rgb, n] : counts) {
        // The ratio starts at 1.0, the ground against itself. A single-colour box therefore leaves
        // the ink default-constructed and the ratio at 1.
        const double c = contrastOf(QColor::fromRgb(rgb), m.ground);
        if (c > m.ratio) {
            m.ratio = c;
            m.ink = QColor::fromRgb(rgb);
        }
    }
    return m;
}

namespace {

// Each channel is checked on its own. expectReadable allows 40 for ink, since antialiased glyphs
// rarely reach their exact colour, but only 6 for grounds.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Moves the local top-left into the top-level window's coordinates, the frame of a grab of the
// whole window.
QRect inWindow(const QWidget* w, const QRect& local) {
    return QRect(w->mapTo(w->window(), local.topLeft()), local.size());
}

QRect rowText(const QListWidget* list, int row, int iconRoom) {
    // The left edge moves right by iconRoom, so a row's icon counts toward neither ground nor ink.
    const QRect item = list->visualItemRect(list->item(row)).adjusted(iconRoom, 0, 0, 0);
    return inWindow(list->viewport(), item);
}

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kWindowGrey(0xC0, 0xC0, 0xC0);
const QColor kPaleYellow(0xFF, 0xFF, 0xC0);
const QColor kLightGreen(0xC0, 0xFF, 0xC0);

}  // namespace

void prepareMainWindow(Form1& f) {
    // Selects the first file, clicks Reduce in code, then waits for the reduction to finish, so
    // its result is on screen before any grab.
    f.File1->setListIndex(0);
    f.Cmdreduire->click();
    f.finishReductions();
}

std::vector<ShownText> mainWindowTexts(Form1& f) {
    // These colours are read from the palettes rather than fixed, because highlight, button face
    // and disabled caption come from the style.
    const QColor highlight = f.File1->palette().color(QPalette::Highlight);
    const QColor face = f.CmdStopTimer->palette().color(QPalette::Button);
    const QColor disabledCaption =
        f.CmdStopTimer->palette().color(QPalette::Disabled, QPalette::ButtonText);
    const auto inside = [](QWidget* w, int l, int t, int r, int b) {
        return w->geometry().adjusted(l, t, -r, -b);
    };
    // Room left of a directory row's text: the icon's width plus 8.
    const int iconRoom = f.Dir1->iconSize().width() + 8;
    const int dirCurrent = f.Dir1->currentRow();
    // Boxes are inset inside each control's frame. Option and check boxes skip their 16 leftmost
    // pixels, where optionBoxEmpty finds the round box. The current Dir1 row skips 7 more pixels
    // for each row above it.
    return {
        {"Aide", inside(f.Command6, 2, 2, 2, 2), kBlack, kWindowGrey},
        // The drive shown, highlighted while the list has the focus (at start).
        {"Drive1", inside(f.Drive1, 5, 5, 24, 5), f.Drive1->hasFocus() ? kWhite : kBlack,
         f.Drive1->hasFocus() ? highlight : kPaleYellow},
        {"Dir1 row", rowText(f.Dir1, 0, iconRoom), kBlack, kPaleYellow},
        {"Dir1 current row", rowText(f.Dir1, dirCurrent, iconRoom + 7 * dirCurrent), kWhite,
         highlight},
        {"File1 selected row", rowText(f.File1, 0, 0), kWhite, highlight},
        {"File1 row", rowText(f.File1, 1, 0), kBlack, kPaleYellow},
        {"LblTailleOct", f.LblTailleOct->geometry(), kRed, std::nullopt, true},
        {"Text1", inside(f.Text1, 3, 3, 3, 3), kBlack, kPaleYellow},
        {"Nouveau titre", f.Label1->geometry(), kBlack, std::nullopt},
        {"TxtNbr", inside(f.TxtNbr, 3, 3, 3, 3), kBlack, kPaleYellow},
        {"Index", f.Label2->geometry(), kBlack, std::nullopt},
        {"Option1", inside(f.Option1, 16, 0, 0, 0), kRed, kWindowGrey, true},
        {"Option2", inside(f.Option2, 16, 0, 0, 0), kBlack, kWindowGrey},
        {"Stop", inside(f.CmdStopTimer, 2, 2, 2, 2), disabledCaption, face},
        {"Qual 0", f.Label3[0]->geometry(), kBlack, std::nullopt},
        {"Qual 1", f.Label3[1]->geometry(), kBlack, std::nullopt},
        {"75%", inside(f.Check1, 16, 0, 0, 0), kBlack, kWindowGrey},
        {"50 %", inside(f.Check2, 16, 0, 0, 0), kBlack, kWindowGrey},
        {"Reduire", inside(f.Cmdreduire, 2, 2, 2, 2), kBlack, kLightGreen},
    };
}

std::vector<ShownText> aboutTexts(frmAbout& w) {
    std::vector<ShownText> texts;
    // Each label is expected black on white and is named by its object name. The last one pushed
    // is Label24, which texts.back() trims below.
    for (QLabel* l : {w.Label1, w.Label21, w.Label9, w.Label3, w.Label4, w.Label5, w.Label6,
                      w.Label7, w.Label8, w.Label10, w.Label23, w.Label24})
        texts.push_back({l->objectName().toStdString(), l->geometry(), kBlack, kWhite});
    // The end of Label24's box lies under the link.
    texts.back().box.setRight(w.lblvexlo->geometry().left() - 1);
    texts.push_back(
        {"lblvexlo", w.lblvexlo->geometry(), QColor(0, 0, 0xC0), QColor(0xFF, 0xC0, 0xC0)});
    // OK's box is inset by 3 on every side, and its ground is not checked.
    texts.push_back({"OK", w.cmdOK->geometry().adjusted(3, 3, -3, -3), kBlack, std::nullopt});
    return texts;
}

std::vector<std::string> expectReadable(const QImage& shot, const std::vector<ShownText>& texts) {
    std::vector<std::string> figures;
    for (const ShownText& t : texts) {
        SCOPED_TRACE(t.name);
        const Measured m = measureText(shot, t.box);
        // 200 characters hold the name padded to 20, two colour names and the ratio; snprintf
        // truncates anything longer.
        char line[200];
        std::snprintf(line, sizeof line, "%-20s ink %s on %s: %.2f:1", t.name.c_str(),
                      qPrintable(m.ink.name()), qPrintable(m.ground.name()), m.ratio);
        figures.emplace_back(line);
        EXPECT_TRUE(near(m.ink, t.ink, 40)) << line << ", drawn in " << t.ink.name().toStdString();
        if (t.ground) {
            EXPECT_TRUE(near(m.ground, *t.ground, 6))
                << line << ", on " << t.ground->name().toStdString();
        }
        // Red texts are checked for colour only, whatever their ratio.
        if (!t.designRed) {
            EXPECT_GE(m.ratio, 4.5) << line;
        }
    }
    return figures;
}

TitleContrast measureTitle(Form1& f) {
    // The title is grabbed hidden and then shown; the hidden grab gives the picture under each
    // title pixel.
    const auto grab = [&f] { return f.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (QLabel* l : f.LblTitre) l->hide();
    const QImage ground = grab();
    for (QLabel* l : f.LblTitre) l->show();
    const QImage shown = grab();
    // Both least contrasts start at 21, the highest possible. A colour with no pixels therefore
    // reports 21 with a count of 0.
    TitleContrast t{21.0, 21.0, 0, 0};
    const QRect box = f.LblTitre[0]->geometry().united(f.LblTitre[1]->geometry());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor drawn = shown.pixelColor(x, y), under = ground.pixelColor(x, y);
            // Only pixels in exactly the light or the shadow colour count; antialiased edge pixels
            // of any other colour are skipped.
            if (drawn == QColor(0xFF, 0xFF, 0xC0)) {
                t.light = std::min(t.light, contrastOf(drawn, under));
                ++t.lightPixels;
            } else if (drawn == QColor(0x80, 0x80, 0x00)) {
                t.shadow = std::min(t.shadow, contrastOf(drawn, under));
                ++t.shadowPixels;
            }
        }
    return t;
}

bool optionBoxEmpty(const QImage& shot, const QRadioButton* option) {
    // The middle of the round box, at the left of the control.
    const QRect g = option->geometry();
    // The middle sits 6 pixels in from the control's left edge, half-way down.
    const QPoint middle(g.left() + 6, g.top() + g.height() / 2);
    int light = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (luminanceOf(shot.pixelColor(middle + QPoint(dx, dy))) > 0.8) ++light;
    return light == 9;
}

}  // namespace tasmira::test
