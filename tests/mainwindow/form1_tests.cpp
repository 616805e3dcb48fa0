// The main window: its controls at start, its texts, stacking and focus
// order, and the window's own handlers (press to move, minimize, quit).
#include "about/frm_about.h"
#include "form_fixture.h"
#include "platform/window_manager.h"

#include <QFontMetrics>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace tasmira::test {
namespace {

using MainWindow = FormFixture;

// Each row of the start table fetches its control from the form under test. The rectangle is the
// geometry relative to the form, and the two flags are the expected enabled and visible states.
struct ControlCase {
    const char* name;
    std::function<QWidget*(Form1&)> control;
    QRect pixels;
    QString text;
    bool enabled;
    bool visible;
};

// Gives the text of a button, label or line edit. Any other widget, such as a list or a picture,
// gives an empty string, which is why those rows expect noText.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return QString();
}

TEST_F(MainWindow, EveryControlStartsInPlaceWithItsTextAndState) {
    Form1& f = makeForm();
    const QString noText;
    const std::vector<ControlCase> table = {
        {"Check2", [](Form1& f) { return f.Check2; }, {312, 368, 49, 13}, "50 %", true, true},
        {"Check1", [](Form1& f) { return f.Check1; }, {232, 368, 49, 13}, "75%", true, true},
        {"minimize", [](Form1& f) { return f.minimize; }, {357, 16, 17, 17}, noText, true, true},
        {"TxtNbr", [](Form1& f) { return f.TxtNbr; }, {336, 280, 41, 28}, "0", true, true},
        {"CmdStopTimer",
         [](Form1& f) { return f.CmdStopTimer; },
         {360, 344, 33, 17},
         "Stop",
         false,
         true},
        {"Option2",
         [](Form1& f) { return f.Option2; },
         {192, 344, 169, 17},
         QStringLiteral("R\u00e9duire tout le r\u00e9pertoire"),
         true,
         true},
        {"Option1",
         [](Form1& f) { return f.Option1; },
         {192, 328, 169, 17},
         QStringLiteral("R\u00e9duire la  photo choisie"),
         true,
         true},
        {"Cmdquitte", [](Form1& f) { return f.Cmdquitte; }, {376, 16, 17, 17}, noText, true, true},
        {"Text1", [](Form1& f) { return f.Text1; }, {192, 280, 137, 28}, "Tasmira", true, true},
        {"Cmdreduire",
         [](Form1& f) { return f.Cmdreduire; },
         {248, 392, 73, 25},
         QStringLiteral("R\u00e9duire"),
         false,
         true},
        {"Command6", [](Form1& f) { return f.Command6; }, {40, 16, 57, 17}, "Aide", true, true},
        {"File1", [](Form1& f) { return f.File1; }, {40, 264, 137, 149}, noText, true, true},
        {"Drive1", [](Form1& f) { return f.Drive1; }, {40, 64, 137, 21}, noText, true, true},
        {"Dir1", [](Form1& f) { return f.Dir1; }, {40, 96, 137, 156}, noText, true, true},
        {"Label3(1)", [](Form1& f) { return f.Label3[1]; }, {288, 368, 25, 17}, "Qual", true, true},
        {"Label3(0)", [](Form1& f) { return f.Label3[0]; }, {208, 368, 25, 17}, "Qual", true, true},
        {"Label2", [](Form1& f) { return f.Label2; }, {336, 312, 41, 17}, "Index", true, true},
        {"LblTitre(1)",
         [](Form1& f) { return f.LblTitre[1]; },
         {213, 32, 145, 41},
         "TASMIRA",
         true,
         true},
        {"LblTitre(0)",
         [](Form1& f) { return f.LblTitre[0]; },
         {218, 32, 137, 49},
         "TASMIRA",
         true,
         true},
        {"Label1",
         [](Form1& f) { return f.Label1; },
         {216, 312, 97, 17},
         "Nouveau titre",
         true,
         true},
        {"LblTailleOct",
         [](Form1& f) { return f.LblTailleOct; },
         {176, 256, 217, 17},
         noText,
         true,
         true},
        {"ImgInter", [](Form1& f) { return f.ImgInter; }, {0, 320, 81, 105}, noText, true, false},
        {"Image1", [](Form1& f) { return f.Image1; }, {204, 101, 160, 111}, noText, true, true},
    };
    // The form is shown before the loop because isVisible is true only once the form itself is
    // shown. That leaves the hidden ImgInter as the only row expecting false.
    f.show();
    for (const ControlCase& c : table) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.control(f);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.pixels);
        EXPECT_EQ(textOf(w), c.text);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        EXPECT_EQ(w->isVisible(), c.visible);
    }
}

// These are the values read straight after makeForm, with no photo chosen.
TEST_F(MainWindow, StartValuesOfTheRecordAndTheSwitches) {
    Form1& f = makeForm();
    const MainWindowState& s = f.state();
    EXPECT_EQ(s.intQualite, 75);  // set by the Load handler
    EXPECT_EQ(s.intCompteur, 0);
    EXPECT_EQ(s.intLargeur, 0);
    EXPECT_EQ(s.lngHauteur, 0);
    EXPECT_TRUE(s.strPhoto.isEmpty());
    // All five switches of the record start false.
    EXPECT_FALSE(s.varHauteurMax || s.varLargeurPhoto || s.varHauteurPhoto || s.varRapport ||
                 s.varRetour);

    EXPECT_TRUE(f.Check1->isChecked());
    EXPECT_FALSE(f.Check2->isChecked());
    EXPECT_TRUE(f.Option1->isChecked());
    EXPECT_FALSE(f.Option2->isChecked());
    EXPECT_FALSE(f.Timer1->isActive());
    // The timer is stopped at start, with an interval of 1 ms.
    EXPECT_EQ(f.Timer1->interval(), 1);
    EXPECT_TRUE(f.TxtNbr->isReadOnly());
    EXPECT_FALSE(f.Text1->isReadOnly());
    EXPECT_GE(f.Text1->maxLength(), 1 << 20);  // no length limit
    EXPECT_FALSE(f.ImgInter->hasPicture());
    EXPECT_EQ(f.Image1->picture().size(), QSize(160, 111));  // the placeholder
    EXPECT_FALSE(f.Image1->stretch());
    // The frame's rectangle is read in twips, not pixels: left 3000, width 2535.
    EXPECT_EQ(f.Shape1->twipsRect().left, 3000);
    EXPECT_EQ(f.Shape1->twipsRect().width, 2535);
}

// Colours are read as the form sets them, before any grab. The check and option boxes share the
// grey ground of Command6.
TEST_F(MainWindow, ColoursOfTheControlsAtStart) {
    Form1& f = makeForm();
    const QColor paleYellow(0xFF, 0xFF, 0xC0);
    EXPECT_EQ(f.Cmdreduire->backColor(), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(f.Command6->backColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(f.Option1->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_EQ(f.Option2->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(f.LblTitre[0]->foreColor(), paleYellow);
    EXPECT_EQ(f.LblTitre[1]->foreColor(), QColor(0x80, 0x80, 0));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(0, 0, 0));
    // The three file controls and both text boxes share the pale yellow ground that LblTitre[0]
    // uses for its text.
    for (QWidget* w : std::initializer_list<QWidget*>{f.File1, f.Dir1, f.Drive1, f.Text1, f.TxtNbr})
        EXPECT_EQ(w->palette().color(QPalette::Base), paleYellow) << w->metaObject()->className();
    for (QWidget* w : std::initializer_list<QWidget*>{f.Check1, f.Check2, f.Option1, f.Option2})
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(MainWindow, FramelessFixedCentredWithTitleAndIcon) {
    Form1& f = makeForm();
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(f.size(), QSize(416, 456));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    // The title is 17 spaces followed by the program name.
    EXPECT_EQ(f.windowTitle(), QString(17, QLatin1Char(' ')) + QStringLiteral("Tasmira"));
    EXPECT_FALSE(f.windowIcon().isNull());
    const QRect screen = f.screen()->geometry();
    // Both horizontal centres are halved with integer division, so a one-pixel gap passes when
    // both fall in the same pair; for example, 206 and 207 both give 103.
    EXPECT_EQ(f.frameGeometry().center().x() / 2, screen.center().x() / 2);
    // Vertically the client area is compared, not the frame, within one pixel.
    EXPECT_NEAR(f.geometry().center().y(), screen.center().y(), 1);
}

TEST_F(MainWindow, EveryTextFitsItsBox) {
    Form1& f = makeForm();
    for (QWidget* w : f.findChildren<QWidget*>()) {
        const QString text = textOf(w);
        // Line edits are left out because their text may be longer than the box and scroll.
        // Widgets with no text are left out too.
        if (text.isEmpty() || qobject_cast<QLineEdit*>(w)) continue;
        int room = w->width();
        // For example, Check1 is 49 pixels wide, so "75%" must fit in 49 - 18 = 31 pixels.
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) room -= 18;  // the box
        EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text), room)
            << text << " in " << w->metaObject()->className();
    }
}

// Each pair expects the second control later in the children list, so it is drawn above the first.
TEST_F(MainWindow, StackingPutsTheDarkTitleAndTheFrameInFront) {
    Form1& f = makeForm();
    const QObjectList& order = f.children();  // back to front
    EXPECT_GT(order.indexOf(f.LblTitre[1]), order.indexOf(f.LblTitre[0]));
    EXPECT_GT(order.indexOf(f.Shape1), order.indexOf(f.Image1));
    EXPECT_GT(order.indexOf(f.Check2), order.indexOf(f.File1));
}

TEST_F(MainWindow, FocusOrderStartsOnTheDriveList) {
    Form1& f = makeForm();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // No focus is given by the test, so the first stop of the order takes it.
    EXPECT_EQ(QApplication::focusWidget(), f.Drive1);
    const std::vector<QWidget*> expected = {f.Drive1,   f.Dir1,      f.File1,   f.Command6,
                                            f.Text1,    f.Cmdquitte, f.Option1, f.TxtNbr,
                                            f.minimize, f.Check1,    f.Check2};
    // Cmdreduire and CmdStopTimer are disabled at start, so they are passed
    // over; the option group takes one tab stop in Qt.
    std::vector<QWidget*> seen = {QApplication::focusWidget()};
    // Ten Tab presses cover eleven entries, because the first entry is where the focus already is.
    for (size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(MainWindow, HandPointerOverTheFourGraphicalButtons) {
    Form1& f = makeForm();
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.minimize, f.Cmdquitte, f.Cmdreduire, f.Command6}) {
        // A bitmap cursor whose hot spot lies one pixel right of the top-left corner.
        EXPECT_EQ(w->cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(w->cursor().hotSpot(), QPoint(1, 0));
    }
}

TEST_F(MainWindow, TheFileListShowsThePhotosOfTheStartFolderInOrder) {
    for (const char* name : {"b.JPG", "a.jpg", "C.gif", "d.bmp", "e.png", "f.jpeg", "g.HEIC",
                             "h.webp", "i.tif", ".hidden.jpg"})
        writeBytes(photoPath(QString::fromLatin1(name)), "x");
    QDir(photos.path()).mkdir(QStringLiteral("folder.jpg"));
    Form1& f = makeForm();
    QStringList shown;
    for (int i = 0; i < f.File1->count(); ++i) shown << f.File1->item(i)->text();
    EXPECT_EQ(shown, (QStringList{"a.jpg", "b.JPG", "C.gif", "d.bmp", "e.png", "f.jpeg", "g.HEIC",
                                  "h.webp"}));
    // A list index of -1 means no row is selected at start.
    EXPECT_EQ(f.File1->listIndex(), -1);
    EXPECT_EQ(f.File1->path(), QDir(photos.path()).absolutePath());
    EXPECT_EQ(f.Dir1->path(), QDir(photos.path()).absolutePath());
    // The drive shown is the one the fixture's files service gives for the photo folder.
    EXPECT_EQ(f.Drive1->drive(), files->driveOf(photos.path()));
}

// ------------------------------------------------------------ press to move

TEST_F(MainWindow, LeftPressOnTheBareWindowKeepsItOnTopAndMovesIt) {
    // At 10,440 the press lands on the bare window, below the hidden ImgInter, which ends at 425,
    // inside the 456-pixel height.
    Form1& f = makeForm();
    f.show();
    QTest::mousePress(&f, Qt::LeftButton, {}, QPoint(10, 440));
    // windows counts the calls the form makes on its window manager: one keep-on-top and one move
    // for this press.
    EXPECT_EQ(windows.keepOnTopCalls, 1);
    EXPECT_EQ(windows.moveCalls, 1);
}

TEST_F(MainWindow, OtherButtonsOnTheWindowDoNothing) {
    Form1& f = makeForm();
    f.show();
    // Clicks, so that no button stays down for the tests after this one.
    QTest::mouseClick(&f, Qt::RightButton, {}, QPoint(10, 440));
    QTest::mouseClick(&f, Qt::MiddleButton, {}, QPoint(10, 440));
    EXPECT_EQ(windows.keepOnTopCalls, 0);
    EXPECT_EQ(windows.moveCalls, 0);
}

// Each press targets a control itself, and the file list takes mouse events on its viewport. None
// of these presses may reach the window's move handler.
TEST_F(MainWindow, PressesOnControlsBelongToThem) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.LblTitre[1], f.Label1, f.LblTailleOct, f.Image1,
                                         f.File1->viewport(), f.TxtNbr, f.Text1, f.Check1})
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(windows.moveCalls, 0);
    EXPECT_EQ(windows.keepOnTopCalls, 0);
}

TEST_F(MainWindow, APressOnTheFrameOutsideThePictureMovesTheWindow) {
    Form1& f = makeForm();
    f.show();
    // The frame's left edge lies left of the picture: the press falls
    // through the frame onto the window.
    const QPoint onFrame(f.Shape1->geometry().left() + 1, f.Shape1->geometry().center().y());
    // Both asserts make sure the point is on no child, so the press goes to the form itself.
    ASSERT_FALSE(f.Image1->geometry().contains(onFrame));
    ASSERT_EQ(f.childAt(onFrame), nullptr);
    QTest::mousePress(&f, Qt::LeftButton, {}, onFrame);
    EXPECT_EQ(windows.moveCalls, 1);
}

// This uses the real window manager, not the counting one. It must set the stay-on-top flag on the
// native window and leave the position alone.
TEST(RealWindowManager, KeepOnTopMarksTheWindowWithoutMovingIt) {
    QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
    w.resize(100, 100);
    w.move(40, 50);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint before = w.pos();
    platform::WindowManager().keepOnTop(&w);
    EXPECT_TRUE(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pos(), before);
}

// ------------------------------------------------------------ minimize and quit

TEST_F(MainWindow, MinimizeMinimizesAndHidesTheAboutWindow) {
    Form1& f = makeForm();
    f.show();
    // Aide opens the About window, which minimizing must then hide.
    f.Command6->click();
    ASSERT_TRUE(f.about().isVisible());
    f.minimize->click();
    EXPECT_TRUE(f.isMinimized());
    EXPECT_FALSE(f.about().isVisible());
    ASSERT_NE(f.about().window(), nullptr);  // hidden, not closed
    // Restoring the main window does not bring the About window back.
    f.showNormal();
    EXPECT_FALSE(f.about().isVisible());
}

TEST_F(MainWindow, QuitEndsTheProgramAndStopsThePass) {
    Form1& f = makeForm();
    f.show();
    f.Command6->click();
    // The timer is started by hand so that quitting can be seen to stop it.
    f.Timer1->start();
    f.Cmdquitte->click();
    EXPECT_EQ(windows.endCalls, 1);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_FALSE(f.isVisible());
    // Unlike minimizing, quitting leaves no About window behind.
    EXPECT_EQ(f.about().window(), nullptr);
}

// A plain close, as the desktop would ask for, counts as one program end as well.
TEST_F(MainWindow, ACloseRequestFromTheDesktopEndsTheProgramToo) {
    Form1& f = makeForm();
    f.show();
    f.close();
    EXPECT_EQ(windows.endCalls, 1);
}

}  // namespace
}  // namespace tasmira::test
