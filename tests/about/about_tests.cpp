// The About window: at most one exists; OK, Enter, Escape and the close box
// destroy it, hiding keeps it; the link's colour follows the two pointer-move
// handlers; a click on the link asks to open the program's web address; every
// control has its text, place and font, and the text of each reads whole.
// Tab reaches the link, Enter or Space opens it, and a screen reader knows it
// as a link; a maximized state is given back; the window opens wholly within
// the screen's free area.
#include "about/frm_about.h"
#include "mainwindow/controls.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tasmira {
namespace {

using test::FakeProgramStart;
using test::waitUntil;

// The colours that linkColor reports for the link's background: kAtRest whenever a window is
// built, and kUnderPointer once the pointer has been over the link.
const QColor kAtRest(255, 192, 192);        // light red
const QColor kUnderPointer(192, 255, 192);  // light green

// Runs the deletions that closing a window has posted.
void destroyClosedWindows() {
    // A widget with WA_DeleteOnClose calls deleteLater when it is closed. With a null receiver,
    // this runs the pending DeferredDelete events of every object, so such windows are gone when
    // it returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The About windows that exist, shown or not.
int aboutWindowCount() {
    int n = 0;
    // topLevelWidgets lists hidden windows too, and also a closed window until its deferred
    // deletion has run. Callers therefore run destroyClosedWindows before counting.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmAbout*>(w)) ++n;
    return n;
}

// A pointer movement with no button held, handed to one widget as the
// application hands it on (a widget that does not track the pointer drops it).
void moveOver(QWidget* target, QPoint local) {
    // The event names its target directly, and QApplication::sendEvent delivers it at once without
    // the window's hit test. The link's colour can then be read right after the call.
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(target->mapToGlobal(local)),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

void moveOver(QWidget* target) {
    // The centre of the widget's own rectangle; for the 89 x 17 link this is (44, 8).
    moveOver(target, target->rect().center());
}

// Shared fixture: one AboutWindow per test, with the link's opens recorded by programStart.
class AboutTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Closing and then running the posted deletion leaves no About window for the next test,
        // whatever state this test left behind.
        about.close();
        destroyClosedWindows();
    }

    // Opens the window and waits until it is the active window.
    frmAbout* openActive() {
        // EXPECT is used here rather than ASSERT, since fatal gtest assertions need a void
        // function. Each caller asserts on the returned pointer.
        about.open();
        frmAbout* w = about.window();
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(waitUntil([w] { return w->isActiveWindow(); }));
        }
        return w;
    }

    // Must stay declared before about: members are built in declaration order, and about is given
    // this object's address.
    FakeProgramStart programStart;
    AboutWindow about{&programStart};
};

// ------------------------------------------------------------------ life cycle

TEST_F(AboutTest, NothingExistsBeforeTheFirstOpenAndHideOrCloseMakeNone) {
    // window() stays null until the first open, and hide and close on an empty AboutWindow build
    // nothing.
    EXPECT_EQ(about.window(), nullptr);
    EXPECT_FALSE(about.isVisible());
    about.hide();
    about.close();
    EXPECT_EQ(about.window(), nullptr);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(aboutWindowCount(), 0);
}

TEST_F(AboutTest, OpenShowsOneWindowAndOpeningAgainReusesIt) {
    about.open();
    // A QPointer turns null when its window is deleted, so later checks can tell a reused window
    // from a new one.
    QPointer<frmAbout> first = about.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(about.isVisible());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->linkColor(), kAtRest);

    // A second open on a shown window must neither build another window nor hide this one.
    about.open();
    EXPECT_EQ(about.window(), first.data());
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(aboutWindowCount(), 1);
}

TEST_F(AboutTest, OpenAgainBringsTheShownWindowBackToTheFront) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    // A second top-level window takes activation away from the About window. It is destroyed when
    // the test ends.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    ASSERT_FALSE(w->isActiveWindow());

    // Opening again must activate the existing window, not merely leave it shown.
    about.open();
    EXPECT_EQ(about.window(), w);
    EXPECT_TRUE(waitUntil([w] { return w->isActiveWindow(); }));
}

TEST_F(AboutTest, HideKeepsTheWindowWithItsStateUntilTheNextOpen) {
    about.open();
    QPointer<frmAbout> w = about.window();
    ASSERT_NE(w, nullptr);
    moveOver(w->lblvexlo);
    ASSERT_EQ(w->linkColor(), kUnderPointer);

    // Hiding posts no deletion. After the posted deletions run, the window is still there and
    // hidden. After the next open it keeps the green link it had.
    about.hide();
    destroyClosedWindows();
    EXPECT_FALSE(about.isVisible());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(about.window(), w.data());
    EXPECT_FALSE(w->isVisible());

    about.open();
    EXPECT_EQ(about.window(), w.data());
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(w->linkColor(), kUnderPointer);
    EXPECT_EQ(aboutWindowCount(), 1);
}

// about.close() deletes the window before returning: the QPointer is null without running posted
// deletions, whether the window was shown or hidden.
TEST_F(AboutTest, CloseDestroysTheWindowAtOnceShownOrHidden) {
    for (bool hiddenFirst : {false, true}) {
        SCOPED_TRACE(hiddenFirst ? "hidden" : "shown");
        about.open();
        QPointer<frmAbout> w = about.window();
        ASSERT_NE(w, nullptr);
        if (hiddenFirst) about.hide();
        about.close();
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(about.window(), nullptr);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(aboutWindowCount(), 0);
    }
}

TEST_F(AboutTest, OkHasTheFocusAndTheLinkIsTheOnlyOtherControlThatTakesTheKeyboard) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    // OK starts with the focus and is the default button. Every child whose focus policy includes
    // the Tab bit is collected, and sorting by name makes the comparison independent of child
    // order.
    EXPECT_EQ(QApplication::focusWidget(), w->cmdOK);
    EXPECT_TRUE(w->cmdOK->isDefault());
    std::vector<QString> tabStops;
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) tabStops.push_back(child->objectName());
    std::sort(tabStops.begin(), tabStops.end());
    EXPECT_EQ(tabStops,
              (std::vector<QString>{QStringLiteral("cmdOK"), QStringLiteral("lblvexlo")}));
}

// Every way of closing the window destroys it, whatever its link showed; the
// next open makes a new window with the link at rest.
struct CloseWay {
    // One way of closing: name labels the test, and close acts on the window.
    std::string name;
    std::function<void(frmAbout*)> close;
};

// gtest prints a parameter through a PrintTo found by argument-dependent lookup. Without one,
// failures would show the struct's raw bytes.
void PrintTo(const CloseWay& c, std::ostream* os) {
    *os << c.name;
}

class AboutClosing : public AboutTest, public ::testing::WithParamInterface<CloseWay> {};

// After each closing path, about.window() is null at once, while the old window is checked gone
// only after the posted deletions run. The window built by the next open starts with its link at
// rest, whatever colour the old one showed.
TEST_P(AboutClosing, DestroysTheWindowAndTheNextOpenBuildsAFreshOne) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    moveOver(w->lblvexlo);
    ASSERT_EQ(w->linkColor(), kUnderPointer);
    QPointer<frmAbout> old = w;

    GetParam().close(w);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.window(), nullptr);
    destroyClosedWindows();
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(aboutWindowCount(), 0);

    about.open();
    ASSERT_NE(about.window(), nullptr);
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.window()->linkColor(), kAtRest);
    EXPECT_EQ(aboutWindowCount(), 1);
}

// Opening between the close and the deferred deletion must build a second window rather than bring
// back the old one. Running the deletion afterwards removes only the old window.
TEST_P(AboutClosing, ReopeningBeforeTheOldWindowIsGoneStillGivesANewOne) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    moveOver(w->lblvexlo);
    QPointer<frmAbout> old = w;

    GetParam().close(w);
    about.open();  // the closed window still awaits its deletion
    ASSERT_NE(about.window(), nullptr);
    EXPECT_NE(about.window(), old.data());
    EXPECT_EQ(about.window()->linkColor(), kAtRest);
    destroyClosedWindows();
    EXPECT_EQ(old, nullptr);
    ASSERT_NE(about.window(), nullptr);
    EXPECT_TRUE(about.isVisible());
}

// Return and Enter are sent to the window, where the default OK button takes them. CloseBox closes
// through the native window handle rather than through the widget.
INSTANTIATE_TEST_SUITE_P(
    Ways, AboutClosing,
    ::testing::Values(CloseWay{"OkClicked",
                               [](frmAbout* w) { QTest::mouseClick(w->cmdOK, Qt::LeftButton); }},
                      CloseWay{"Return", [](frmAbout* w) { QTest::keyClick(w, Qt::Key_Return); }},
                      CloseWay{"Enter", [](frmAbout* w) { QTest::keyClick(w, Qt::Key_Enter); }},
                      CloseWay{"Escape", [](frmAbout* w) { QTest::keyClick(w, Qt::Key_Escape); }},
                      CloseWay{"CloseBox", [](frmAbout* w) { w->windowHandle()->close(); }}),
    [](const ::testing::TestParamInfo<CloseWay>& info) { return info.param.name; });

// ------------------------------------------------------------------ the window

TEST_F(AboutTest, IsAnOrdinaryToolWindowWithoutOwnerModalityOrTaskBarEntry) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    // A Tool window with no parent and no transient parent, and non-modal. WA_DeleteOnClose is
    // set, which is what makes its closing paths post its deletion.
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_EQ(w->windowType(), Qt::Tool);  // kept out of the task bar
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w->parentWidget(), nullptr);
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(AboutTest, HasItsCaptionFixedSizeAndPlaceOnTheScreen) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    // The title begins with six spaces and must keep them.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("      À propos de TASMIRA"));
    // Equal minimum and maximum sizes hold the 382 x 421 size fixed.
    EXPECT_EQ(w->size(), QSize(382, 421));
    EXPECT_EQ(w->minimumSize(), QSize(382, 421));
    EXPECT_EQ(w->maximumSize(), QSize(382, 421));
    // Placed 156 pixels right of and 129 pixels below the screen's top-left corner.
    EXPECT_EQ(w->geometry().topLeft(), w->screen()->geometry().topLeft() + QPoint(156, 129));
}

TEST_F(AboutTest, DrawsAWhiteSurfaceTheGreySeparatorTheLinkAndTheIcon) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    QImage shot = w->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(382, 421));
    const QColor white(255, 255, 255), grey(128, 128, 128);
    struct Pixel {
        const char* what;
        QPoint at;
        QColor colour;
    };
    // The separator is one grey row at y = 347, from x = 8 to 367, with white on each side and in
    // the rows above and below. The link spans x 280 to 368 and y 384 to 400, so (368, 400) is its
    // bottom-right pixel. (281, 400) lies inside Label24's box, where the link must be painted
    // over it.
    const Pixel pixels[] = {
        {"bare surface", {5, 415}, white},
        {"bare surface right", {378, 200}, white},
        {"separator starts", {8, 347}, grey},
        {"separator middle", {190, 347}, grey},
        {"separator ends", {367, 347}, grey},
        {"before separator", {7, 347}, white},
        {"after separator", {368, 347}, white},
        {"above separator", {190, 346}, white},
        {"white line below", {190, 348}, white},
        {"two rows below", {190, 349}, white},
        {"link corner", {368, 400}, kAtRest},
        {"link overlapping Label24's box", {281, 400}, kAtRest},
    };
    for (const Pixel& p : pixels) EXPECT_EQ(shot.pixelColor(p.at), p.colour) << p.what;

    // The icon: 32 x 32 in the middle of its 34 x 34 box.
    const QImage icon =
        QImage(QStringLiteral(":/tasmira/tasmira.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(32, 32));
    // Only fully opaque icon pixels are compared, since the others blend with the background.
    // picIcon's box starts at 16, so an icon drawn one pixel in lands at 17 + x, 17 + y. Requiring
    // more than 100 opaque pixels keeps the loop from passing on an empty image.
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ++opaque;
                EXPECT_EQ(shot.pixel(17 + x, 17 + y), icon.pixel(x, y)) << x << "," << y;
            }
    EXPECT_GT(opaque, 100);

    // Once the pointer has been over the link, a fresh grab shows its corner in green.
    moveOver(w->lblvexlo);
    shot = w->grab().toImage();
    EXPECT_EQ(shot.pixelColor(368, 400), kUnderPointer);
}

// ------------------------------------------------------------------ the link

TEST_F(AboutTest, LinkShowsTheHostOfTheWebAddressInDarkBlueOnLightRed) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    const QUrl address(QStringLiteral(TASMIRA_WEB_URL));
    ASSERT_TRUE(address.isValid());
    ASSERT_FALSE(address.host().isEmpty());
    // The label shows a space and then the host alone, with no scheme.
    EXPECT_EQ(w->lblvexlo->text(), QStringLiteral(" ") + address.host());
    EXPECT_FALSE(w->lblvexlo->text().contains(QStringLiteral("://")));
    EXPECT_EQ(w->lblvexlo->foreColor(), QColor(0, 0, 192));
    EXPECT_EQ(w->linkColor(), kAtRest);
    // autoFillBackground must be on for the link's colour to be painted behind its text.
    EXPECT_TRUE(w->lblvexlo->autoFillBackground());
    EXPECT_EQ(w->lblvexlo->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(w->lblvexlo->font().underline());
}

// A pointer path, one movement at a time, with the link's colour after each.
struct Step {
    const char* over;
    std::function<void(frmAbout*)> move;
    QColor after;
};

// Runs each move in turn and checks the colour after it, naming the place in any failure.
void walk(frmAbout* w, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        s.move(w);
        EXPECT_EQ(w->linkColor(), s.after) << "after moving over " << s.over;
    }
}

TEST_F(AboutTest, LinkTurnsGreenOverItselfAndRedOnlyOverTheBareSurface) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    // Given a pointer to a Label member of frmAbout, label builds a move over that control's
    // centre. surface builds a move sent to the window itself at a point.
    auto label = [](Label* frmAbout::*control) {
        return [control](frmAbout* f) { moveOver(f->*control); };
    };
    auto surface = [](QPoint at) { return [at](frmAbout* f) { moveOver(f, at); }; };
    // The colour turns green only over the link. It returns to rest only over places with no
    // control, the separator line included. Passing over Label24 before the link leaves it at
    // rest.
    walk(w, {
                {"the bare surface, link at rest", surface({5, 415}), kAtRest},
                {"Label24", label(&frmAbout::Label24), kAtRest},
                {"the link", label(&frmAbout::lblvexlo), kUnderPointer},
                {"Label24", label(&frmAbout::Label24), kUnderPointer},
                {"OK", [](frmAbout* f) { moveOver(f->cmdOK); }, kUnderPointer},
                {"the icon", [](frmAbout* f) { moveOver(f->picIcon); }, kUnderPointer},
                {"the empty Label2", label(&frmAbout::Label2), kUnderPointer},
                {"the title", label(&frmAbout::Label1), kUnderPointer},
                {"the link again", label(&frmAbout::lblvexlo), kUnderPointer},
                {"the bare surface", surface({5, 415}), kAtRest},
                {"the bare surface again", surface({378, 10}), kAtRest},
                {"the link", label(&frmAbout::lblvexlo), kUnderPointer},
                {"the grey separator line", surface({190, 347}), kAtRest},
                {"the link", label(&frmAbout::lblvexlo), kUnderPointer},
                // A move that reaches the window while the pointer is over a label
                // (passed on by the label) is not a move over the bare surface.
                {"the window where Label24 lies", surface({205, 390}), kUnderPointer},
                {"the window where Label7 lies", surface({40, 250}), kUnderPointer},
            });
}

TEST_F(AboutTest, LinkColourFollowsThePointerMovingThroughTheWindow) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    QWindow* win = w->windowHandle();
    // QTest::mouseMove goes through the QWindow, so unlike moveOver the event reaches whichever
    // widget lies topmost at the point. Points are in window coordinates; (284, 392), for example,
    // falls in the columns x 280 to 288 that Label24 and the link share.
    auto at = [win](QPoint p) { return [win, p](frmAbout*) { QTest::mouseMove(win, p); }; };
    walk(w, {
                {"the link", at({320, 392}), kUnderPointer},
                {"Label24", at({210, 392}), kUnderPointer},
                {"where Label24's box reaches into the link", at({284, 392}), kUnderPointer},
                {"Label23", at({60, 392}), kUnderPointer},
                {"OK", at({345, 18}), kUnderPointer},
                {"the icon", at({30, 30}), kUnderPointer},
                {"the empty Label2", at({362, 60}), kUnderPointer},
                {"the bare surface below the row", at({200, 412}), kAtRest},
                {"the link's far end", at({367, 398}), kUnderPointer},
                {"the separator", at({100, 347}), kAtRest},
                {"the overlap of the link and Label24", at({284, 392}), kUnderPointer},
                {"Label3", at({100, 70}), kUnderPointer},
                {"the bare surface left", at({2, 200}), kAtRest},
            });
}

TEST_F(AboutTest, ClickOnTheLinkOpensTheWebAddressAndLeavesTheWindowAsItWas) {
    // Runs once with the link at rest and once with it green. The recorded opens are cleared each
    // round, so the single-open count covers only this click.
    for (bool green : {false, true}) {
        SCOPED_TRACE(green ? "link green" : "link at rest");
        programStart.opened.clear();
        about.open();
        frmAbout* w = about.window();
        ASSERT_NE(w, nullptr);
        if (green)
            moveOver(w->lblvexlo);
        else
            moveOver(w, {5, 415});
        const QColor before = w->linkColor();

        QTest::mouseClick(w->lblvexlo, Qt::LeftButton);

        ASSERT_EQ(programStart.opened.size(), 1u);
        EXPECT_EQ(programStart.opened[0], QUrl(QStringLiteral(TASMIRA_WEB_URL)));
        // mid(1) drops the label's leading space, leaving the host that the opened address must
        // carry.
        EXPECT_EQ(programStart.opened[0].host(), w->lblvexlo->text().mid(1));
        EXPECT_FALSE(programStart.opened[0].scheme().isEmpty());
        // Running the posted deletions shows that the click closed nothing: the same window is
        // still there and shown, with its colour unchanged.
        destroyClosedWindows();
        EXPECT_EQ(about.window(), w);
        EXPECT_TRUE(about.isVisible());
        EXPECT_EQ(w->linkColor(), before);
    }
}

TEST_F(AboutTest, ClickThroughTheWindowOnTheLinkOpensTheAddressOnce) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    // (330, 392) lies on the link alone, and this click is hit-tested by the window. The single
    // recorded open shows it is handled only once.
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(330, 392));
    ASSERT_EQ(programStart.opened.size(), 1u);
    EXPECT_EQ(programStart.opened[0], QUrl(QStringLiteral(TASMIRA_WEB_URL)));
    EXPECT_TRUE(about.isVisible());
}

TEST_F(AboutTest, PressesThatAreNotClicksOnTheLinkOpenNothing) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* name;
        std::function<void(frmAbout*)> act;
    };
    // Pressing inside the link at (40, 8) and releasing left of it at (-60, 8) is not a click.
    // Recorded opens are not cleared between cases, so a stray open would also fail every later
    // case.
    const Case cases[] = {
        {"right button", [](frmAbout* f) { QTest::mouseClick(f->lblvexlo, Qt::RightButton); }},
        {"middle button", [](frmAbout* f) { QTest::mouseClick(f->lblvexlo, Qt::MiddleButton); }},
        {"let go away from the link",
         [](frmAbout* f) {
             QTest::mousePress(f->lblvexlo, Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
             QTest::mouseRelease(f->lblvexlo, Qt::LeftButton, Qt::NoModifier, QPoint(-60, 8));
         }},
        {"click on Label24", [](frmAbout* f) { QTest::mouseClick(f->Label24, Qt::LeftButton); }},
        {"click on the bare surface",
         [](frmAbout* f) { QTest::mouseClick(f, Qt::LeftButton, Qt::NoModifier, QPoint(5, 415)); }},
    };
    for (const Case& c : cases) {
        c.act(w);
        EXPECT_TRUE(programStart.opened.empty()) << c.name;
        EXPECT_TRUE(about.isVisible()) << c.name;
    }
}

// ------------------------------------------------------------------ layout

struct TextCase {
    std::string control;
    QString text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.control;
}

class AboutTexts : public AboutTest, public ::testing::WithParamInterface<TextCase> {};

// Each label is found by its object name. PlainText means its text is shown as it stands and never
// read as markup. The comparison is exact, runs of spaces included.
TEST_P(AboutTexts, LabelShowsItsTextAsWritten) {
    about.open();
    ASSERT_NE(about.window(), nullptr);
    auto* label = about.window()->findChild<QLabel*>(QString::fromStdString(GetParam().control));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), GetParam().text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// Label2 and Label22 are expected to be empty.
INSTANTIATE_TEST_SUITE_P(
    Labels, AboutTexts,
    ::testing::Values(
        TextCase{"Label1", QStringLiteral("TASMIRA")},
        TextCase{"Label21", QStringLiteral("Réducteur  de fichier photos")},
        TextCase{"Label9", QStringLiteral("V 1.2")}, TextCase{"Label2", QString()},
        TextCase{
            "Label3",
            QStringLiteral("La taille des fichiers contenant des photos numérques progresse avec "
                           "les performances des appareils utilisés:                         + de "
                           "pixels  =>  + d'octets.")},
        TextCase{"Label4",
                 QStringLiteral(
                     "C'est alors que les scrupules nous taraudent  lorsqu'il s'agit de "
                     "transmettre nos oeuvres par e.mail ou sur un serveur: C'est trop gros !")},
        TextCase{"Label5",
                 QStringLiteral("TASMIRA est là pour nous aider à retrouver la sérénité.")},
        TextCase{
            "Label6",
            QStringLiteral("TASMIRA  peut  réduire soit,  une  à  une   des photos sélectionnées,  "
                           "soit  réduire  en  une  seule  passe l'ensemble d'un répertoire.")},
        TextCase{
            "Label7",
            QStringLiteral("Par défaut, les photos réduites sont titrées   \"TASMIRA\" suivi  d'un "
                           "numero  d'index. Elles se  retrouvent dans le même répertoire que les "
                           "photos d'origine.  Ce titre peut être modifié à votre convenance en "
                           "modifiant la fenêtre.")},
        TextCase{
            "Label8",
            QStringLiteral("Le travail de réduction  peut-être arrété grâce à la touche ' Stop'.")},
        TextCase{"Label10",
                 QStringLiteral("2 choix: Qualité 75 % ou qualité 50%  (encore + réduit)")},
        TextCase{"Label22", QString()}, TextCase{"Label23", QStringLiteral("Par l'équipe Tasmira")},
        TextCase{"Label24", QStringLiteral("Visitez le site ")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.control; });

TEST_F(AboutTest, OkButtonSaysOk) {
    about.open();
    ASSERT_NE(about.window(), nullptr);
    EXPECT_EQ(about.window()->cmdOK->text(), QStringLiteral("OK"));
}

struct PlaceCase {
    std::string control;
    QRect pixels;
    // Used only for labels, whose alignment must be this horizontal flag combined with AlignTop
    // and which must wrap words. It stays empty for the icon and the button.
    Qt::Alignment horizontal;  // for labels
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.control;
}

class AboutPlaces : public AboutTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(AboutPlaces, ControlStandsAtItsPlace) {
    about.open();
    ASSERT_NE(about.window(), nullptr);
    auto* control = about.window()->findChild<QWidget*>(QString::fromStdString(GetParam().control));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), GetParam().pixels);
    if (auto* label = qobject_cast<Label*>(control)) {
        EXPECT_EQ(label->alignment(), GetParam().horizontal | Qt::AlignTop);
        EXPECT_TRUE(label->wordWrap());
    }
}

// Rectangles are in the window's pixels. Label24 (x 200 to 288) and lblvexlo (x 280 to 368) share
// the row at y 384 and overlap by nine columns.
INSTANTIATE_TEST_SUITE_P(
    Controls, AboutPlaces,
    ::testing::Values(PlaceCase{"picIcon", {16, 16, 34, 34}, {}},
                      PlaceCase{"cmdOK", {320, 8, 52, 23}, {}},
                      PlaceCase{"Label1", {152, 8, 97, 25}, Qt::AlignHCenter},
                      PlaceCase{"Label21", {72, 32, 257, 17}, Qt::AlignHCenter},
                      PlaceCase{"Label9", {256, 16, 33, 17}, Qt::AlignLeft},
                      PlaceCase{"Label2", {8, 56, 361, 41}, Qt::AlignLeft},
                      PlaceCase{"Label3", {32, 64, 321, 41}, Qt::AlignLeft},
                      PlaceCase{"Label4", {32, 112, 329, 41}, Qt::AlignLeft},
                      PlaceCase{"Label5", {32, 160, 321, 25}, Qt::AlignLeft},
                      PlaceCase{"Label6", {32, 192, 313, 41}, Qt::AlignLeft},
                      PlaceCase{"Label7", {32, 240, 321, 57}, Qt::AlignLeft},
                      PlaceCase{"Label10", {32, 296, 313, 17}, Qt::AlignLeft},
                      PlaceCase{"Label8", {32, 320, 329, 25}, Qt::AlignLeft},
                      PlaceCase{"Label22", {104, 360, 169, 17}, Qt::AlignHCenter},
                      PlaceCase{"Label23", {40, 384, 137, 17}, Qt::AlignLeft},
                      PlaceCase{"Label24", {200, 384, 89, 17}, Qt::AlignLeft},
                      PlaceCase{"lblvexlo", {280, 384, 89, 17}, Qt::AlignLeft}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.control; });

TEST_F(AboutTest, TheLinkLiesAboveTheEndOfLabel24sBox) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    // childAt returns the topmost child. In the overlap at (284, 392) it must be the link; at
    // (240, 392), left of the link, it must be Label24.
    EXPECT_TRUE(w->Label24->geometry().intersects(w->lblvexlo->geometry()));
    EXPECT_EQ(w->childAt(284, 392), w->lblvexlo);
    EXPECT_EQ(w->childAt(240, 392), w->Label24);
}

// The font of each control: bold 8.25 points unless said otherwise; a label
// may draw a little narrower or smaller where the machine's font would cut
// its text, never larger, never in another style.
struct FontCase {
    std::string control;
    // The nominal size in pixels: 11 matches the 8.25 points named above at 96 dots per inch (8.25
    // × 96 / 72 = 11).
    int pixelSize;
    bool bold;
};

void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.control;
}

class AboutFonts : public AboutTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(AboutFonts, ControlHasItsFontAndItsTextReadsWholeInItsBox) {
    about.open();
    ASSERT_NE(about.window(), nullptr);
    auto* control = about.window()->findChild<QWidget*>(QString::fromStdString(GetParam().control));
    ASSERT_NE(control, nullptr);
    const QFont f = control->font();
    EXPECT_EQ(f.bold(), GetParam().bold);
    EXPECT_FALSE(f.italic());
    EXPECT_FALSE(f.underline());
    EXPECT_FALSE(f.strikeOut());
    // The font may shrink below its nominal size, but not below 7 pixels.
    EXPECT_LE(f.pixelSize(), GetParam().pixelSize);
    EXPECT_GE(f.pixelSize(), 7);

    auto* label = qobject_cast<QLabel*>(control);
    // The button and the empty labels have no text to fit.
    if (!label || label->text().isEmpty()) return;
    // The height limit of 100000 leaves the wrapped text free to grow downward, so the rectangle
    // shows the room it really needs at the label's width.
    auto room = [label](const QFont& font) {
        return QFontMetrics(font).boundingRect(
            QRect(0, 0, label->width(), 100000),
            static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text());
    };
    const QRect used = room(f);
    EXPECT_LE(used.width(), label->width()) << "a word is cut at the right";
    EXPECT_LE(used.height(), label->height()) << "a line is cut at the bottom";

    // Where the font of its kind already lets the whole text read, the label
    // keeps that font as it is.
    const QFont nominal = windowFont(GetParam().pixelSize, GetParam().bold);
    const QRect nominalRoom = room(nominal);
    // Only when the nominal font already fits must the label keep that size and stretch unchanged.
    // Otherwise the checks above still allow a smaller or narrower font.
    if (nominalRoom.width() <= label->width() && nominalRoom.height() <= label->height()) {
        EXPECT_EQ(f.pixelSize(), nominal.pixelSize());
        EXPECT_EQ(f.stretch(), nominal.stretch());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, AboutFonts,
    ::testing::Values(FontCase{"cmdOK", 11, false}, FontCase{"Label9", 11, false},
                      FontCase{"Label1", 18, true}, FontCase{"Label21", 11, true},
                      FontCase{"Label3", 11, true}, FontCase{"Label4", 11, true},
                      FontCase{"Label5", 11, true}, FontCase{"Label6", 11, true},
                      FontCase{"Label7", 11, true}, FontCase{"Label8", 11, true},
                      FontCase{"Label10", 11, true}, FontCase{"Label22", 11, true},
                      FontCase{"Label23", 11, true}, FontCase{"Label24", 11, true},
                      FontCase{"Label2", 11, true}, FontCase{"lblvexlo", 11, true}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return info.param.control; });

TEST_F(AboutTest, LabelsOtherThanTheLinkLetTheWhiteWindowShowThrough) {
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    // Every label but the link must leave its background unfilled, so the white window shows
    // through, and must draw black text.
    for (Label* l : w->findChildren<Label*>()) {
        if (l == w->lblvexlo) continue;
        EXPECT_FALSE(l->autoFillBackground()) << l->objectName();
        EXPECT_EQ(l->foreColor(), QColor(0, 0, 0)) << l->objectName();
    }
    // Fifteen, as many as the labels in the places table, the link included.
    EXPECT_EQ(w->findChildren<Label*>().size(), 15);
}

// ------------------------------------------------------------------ keyboard and screen readers

struct LinkKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// Prints the case by its name in failure messages.
void PrintTo(const LinkKey& c, std::ostream* os) {
    *os << c.name;
}

class KeyOnTheLink : public AboutTest, public ::testing::WithParamInterface<LinkKey> {};

// OK holds the focus at opening, so one Tab lands on the link. The key must then open the address
// once and leave this same window shown.
TEST_P(KeyOnTheLink, TabReachesTheLinkAndTheKeyOpensItLeavingTheWindowOpen) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->lblvexlo);
    QTest::keyClick(w->lblvexlo, GetParam().key, GetParam().modifiers);
    ASSERT_EQ(programStart.opened.size(), 1u);
    EXPECT_EQ(programStart.opened[0], QUrl(QStringLiteral(TASMIRA_WEB_URL)));
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.window(), w);
}

// Return, the keypad's Enter (Key_Enter with KeypadModifier) and Space each get their own test,
// named by the name field.
INSTANTIATE_TEST_SUITE_P(Keys, KeyOnTheLink,
                         ::testing::Values(LinkKey{"Return", Qt::Key_Return, Qt::NoModifier},
                                           LinkKey{"KeypadEnter", Qt::Key_Enter,
                                                   Qt::KeypadModifier},
                                           LinkKey{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tab from OK reaches the link, and Tab from the link returns to OK. Return there closes and
// destroys the window without opening the address.
TEST_F(AboutTest, TabFromTheLinkComesBackToOkWhereEnterStillCloses) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->cmdOK, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->lblvexlo);
    QTest::keyClick(w->lblvexlo, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->cmdOK);
    QTest::keyClick(w->cmdOK, Qt::Key_Return);
    EXPECT_EQ(about.window(), nullptr);
    EXPECT_TRUE(programStart.opened.empty());
}

TEST_F(AboutTest, TheFocusedLinkShowsAMark) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    // Grabs of the link without and with the focus, both converted to RGB32 so that their pixel
    // values compare alike. Only the top rows are compared.
    const QImage without = w->lblvexlo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    w->lblvexlo->setFocus(Qt::TabFocusReason);
    const QImage with = w->lblvexlo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    // For the 89-pixel-wide link, the threshold works out to 89 / 2 - 2 = 42 changed pixels.
    for (int x = 0; x < with.width(); ++x)
        if (with.pixel(x, 0) != without.pixel(x, 0)) ++changed;
    // A dotted line along the top: every other pixel.
    EXPECT_GE(changed, with.width() / 2 - 2);
}

TEST_F(AboutTest, ScreenReadersMeetALinkThatCanBePressedAndANamedWindow) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w->lblvexlo);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    // Named by the bare host, without the leading space of the label's text.
    EXPECT_EQ(link->text(QAccessible::Name), QUrl(QStringLiteral(TASMIRA_WEB_URL)).host());
    EXPECT_FALSE(link->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(link->state().focusable);
    ASSERT_NE(link->actionInterface(), nullptr);
    ASSERT_TRUE(
        link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press action must open the address once, as a click does.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(programStart.opened.size(), 1u);

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w);
    // Expected without the six leading spaces of the window title.
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("À propos de TASMIRA"));
    QAccessibleInterface* ok = QAccessible::queryAccessibleInterface(w->cmdOK);
    EXPECT_EQ(ok->text(QAccessible::Name), QStringLiteral("OK"));
    EXPECT_EQ(ok->role(), QAccessible::Button);
}

TEST_F(AboutTest, AMaximizedStateAskedForIsGivenBackAndTheSizeIsFixedAgain) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    for (Qt::WindowState asked : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(asked);
        // State requests go through the QWindow. The window must turn each one back to the normal
        // state and return to its fixed 382 x 421.
        w->windowHandle()->setWindowStates(asked);
        EXPECT_TRUE(waitUntil([w] {
            return w->windowHandle()->windowStates() == Qt::WindowNoState &&
                   w->minimumSize() == QSize(382, 421) && w->maximumSize() == QSize(382, 421);
        }));
        EXPECT_EQ(w->size(), QSize(382, 421));
        EXPECT_TRUE(about.isVisible());
    }
}

// ------------------------------------------------------------ placement

struct PlacementCase {
    const char* name;
    // client is the inner rectangle where the window would open. available is the free area, frame
    // holds the margins (left, top, right, bottom), and placed is the client rectangle expected.
    QRect client;
    QRect available;
    QMargins frame;
    QRect placed;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// Calls aboutPlacement alone, so no window or screen is involved.
TEST_P(Placement, KeepsItsPlaceUnlessThatLeavesTheFreeArea) {
    EXPECT_EQ(aboutPlacement(GetParam().client, GetParam().available, GetParam().frame),
              GetParam().placed);
}

// Worked row TallerThanTheScreenWithAPanel: the frame is 1 + 382 + 1 = 384 wide and 11 + 421 + 1 =
// 433 high, against a free area 512 wide and 352 high starting at y = 32. Being taller, its top
// goes to 32 and the client's top to 43. Its right edge, at 156 + 382 + 1 = 539, lies past 512 and
// moves back to 512, giving a frame left of 128 and a client left of 129.
INSTANTIATE_TEST_SUITE_P(Table, Placement,
                         ::testing::Values(PlacementCase{"FitsWhereItIs",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 1024, 768},
                                                         {1, 25, 1, 1},
                                                         {156, 129, 382, 421}},
                                           PlacementCase{"ScaledTwiceOnA1280x1024Screen",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 640, 512},
                                                         {1, 25, 1, 1},
                                                         {156, 90, 382, 421}},
                                           PlacementCase{"AbovePanelAtTheBottom",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 800, 560},
                                                         {1, 25, 1, 1},
                                                         {156, 129, 382, 421}},
                                           PlacementCase{"PanelAtTheTop",
                                                         {156, 129, 382, 421},
                                                         {0, 30, 1024, 500},
                                                         {1, 25, 1, 1},
                                                         {156, 108, 382, 421}},
                                           PlacementCase{"NarrowScreen",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 480, 800},
                                                         {1, 25, 1, 1},
                                                         {97, 129, 382, 421}},
                                           PlacementCase{"SecondScreenOnTheRight",
                                                         {1180, 129, 382, 421},
                                                         {1024, 0, 640, 480},
                                                         {1, 25, 1, 1},
                                                         {1180, 58, 382, 421}},
                                           // Its top edge and OK, at the top right, stay.
                                           PlacementCase{"LargerThanTheScreen",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 300, 300},
                                                         {1, 25, 1, 1},
                                                         {-83, 25, 382, 421}},
                                           PlacementCase{"TallerThanTheScreen",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 1024, 400},
                                                         {1, 25, 1, 1},
                                                         {156, 25, 382, 421}},
                                           // Openbox's frame at scale 2: 21 pixels of
                                           // 2 (11 and 1 of the window's own).
                                           PlacementCase{"ScaledTwiceUnderOpenbox",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 640, 512},
                                                         {1, 11, 1, 1},
                                                         {156, 90, 382, 421}},
                                           // As openbox frames it at scale 2 (a title
                                           // bar of 10 pixels, borders of 1), on the
                                           // two screens checked with real clicks.
                                           PlacementCase{"OpenboxAtScale2On1280x1024",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 640, 512},
                                                         {1, 10, 1, 1},
                                                         {156, 90, 382, 421}},
                                           PlacementCase{"OpenboxAtScale2On1024x768",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 512, 384},
                                                         {1, 10, 1, 1},
                                                         {129, 10, 382, 421}},
                                           PlacementCase{"TallerThanTheScreenWithAPanel",
                                                         {156, 129, 382, 421},
                                                         {0, 32, 512, 352},
                                                         {1, 11, 1, 1},
                                                         {129, 43, 382, 421}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira
