// The main window at the keyboard: the focus coming into the file list
// selects nothing, a key or a click does; Enter clicks the focused button as
// Space does; the lists show where the focus is.
#include "about/frm_about.h"
#include "form_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QHelpEvent>
#include <QToolTip>
#include <QFileInfo>
#include <QLineEdit>
#include <QWindow>
#include <QTest>

#include <ostream>

namespace tasmira::test {
namespace {

class Keyboard : public FormFixture {
protected:
    Form1& activeForm() {
        Form1& f = makeForm();
        f.show();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }
    bool outputFolderMade() const {
        return QDir(photos.filePath(QStringLiteral("Tasmira"))).exists();
    }
};

TEST_F(Keyboard, TabIntoTheFileListSelectsNothingAndWritesNothing) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = activeForm();
    int clicks = 0;
    QObject::connect(f.File1, &FileListBox::click, [&] { ++clicks; });
    const QStringList before = everythingUnder(photos.path());

    f.Dir1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Dir1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), f.File1);
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(f.File1->listIndex(), -1);
    EXPECT_EQ(f.File1->fileName(), QString());
    EXPECT_TRUE(f.state().strPhoto.isEmpty());
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.LblTailleOct->text(), QString());
    EXPECT_EQ(everythingUnder(photos.path()), before);

    // Out and in again, with Shift+Tab this time.
    QTest::keyClick(f.File1, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), f.File1);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(outputFolderMade());
}

TEST_F(Keyboard, AnArrowKeySelectsTheFirstPhotoThenTheNext) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = activeForm();
    f.File1->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(outputFolderMade());

    QTest::keyClick(f.File1, Qt::Key_Down);
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("a.jpg"));
    EXPECT_EQ(f.state().strPhoto, photoPath(QStringLiteral("a.jpg")));
    EXPECT_TRUE(outputFolderMade());
    EXPECT_TRUE(f.Cmdreduire->isEnabled());

    QTest::keyClick(f.File1, Qt::Key_Down);
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("b.jpg"));
    EXPECT_EQ(f.state().strPhoto, photoPath(QStringLiteral("b.jpg")));
}

TEST_F(Keyboard, AClickOnAnEntryOfTheUnfocusedListSelectsIt) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = activeForm();
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(1)).center());
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("b.jpg"));
    EXPECT_EQ(f.state().strPhoto, photoPath(QStringLiteral("b.jpg")));
    EXPECT_TRUE(outputFolderMade());
}

// Enter on the focused button does what a click does.
struct EnterCase {
    const char* name;
    std::function<QWidget*(Form1&)> button;
    std::function<void(Form1&)> prepare;
    std::function<bool(Form1&)> done;
};

void PrintTo(const EnterCase& c, std::ostream* os) {
    *os << c.name;
}

class EnterOnAButton : public Keyboard, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnAButton, ClicksItAsSpaceDoes) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = activeForm();
    if (GetParam().prepare) GetParam().prepare(f);
    QWidget* button = GetParam().button(f);
    ASSERT_TRUE(button->isEnabled());
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button);
    ASSERT_FALSE(GetParam().done(f));

    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_TRUE(GetParam().done(f));
}

void selectFirst(Form1& f) {
    f.File1->setListIndex(0);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EnterOnAButton,
    ::testing::Values(EnterCase{"Aide", [](Form1& f) { return f.Command6; }, nullptr,
                                [](Form1& f) { return f.about().isVisible(); }},
                      EnterCase{"Reduire", [](Form1& f) { return f.Cmdreduire; }, selectFirst,
                                [](Form1& f) { return f.state().intCompteur == 1; }},
                      EnterCase{"Stop", [](Form1& f) { return f.CmdStopTimer; },
                                [](Form1& f) {
                                    selectFirst(f);
                                    f.Option2->click();
                                    f.Cmdreduire->click();
                                    f.finishReductions();
                                },
                                [](Form1& f) { return !f.Timer1->isActive(); }},
                      EnterCase{"minimize", [](Form1& f) { return f.minimize; }, nullptr,
                                [](Form1& f) { return f.isMinimized(); }},
                      EnterCase{"Cmdquitte", [](Form1& f) { return f.Cmdquitte; }, nullptr,
                                [](Form1& f) { return !f.isVisible(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keyboard, EnterOnTheKeypadClicksTooAndAHeldKeyClicksOnce) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = activeForm();
    f.File1->setListIndex(0);
    f.Cmdreduire->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Cmdreduire, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.state().intCompteur, 1);
    // A key held down: one press, then presses that repeat it.
    QTest::sendKeyEvent(QTest::KeyAction::Press, f.Cmdreduire, Qt::Key_Return, '\r',
                        Qt::NoModifier);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                         true);
        QApplication::sendEvent(f.Cmdreduire, &repeat);
    }
    QTest::sendKeyEvent(QTest::KeyAction::Release, f.Cmdreduire, Qt::Key_Return, '\r',
                        Qt::NoModifier);
    EXPECT_EQ(f.state().intCompteur, 2);
}

// ------------------------------------------------------------ typing in a pass

// How a whole-folder pass is started: Enter or Space on Reduce reached with
// Tab, or a click of the mouse, with the focus left on the list clicked.
struct PassStart {
    const char* name;
    Qt::Key key;  // Qt::Key_unknown: the mouse
};

void PrintTo(const PassStart& c, std::ostream* os) {
    *os << c.name;
}

class TypingDuringAPass : public Keyboard, public ::testing::WithParamInterface<PassStart> {};

TEST_P(TypingDuringAPass, NeverRenamesTheOutputsNorTheTitle) {
    constexpr int kPhotos = 8;
    for (int i = 0; i < kPhotos; ++i) addPhoto(QStringLiteral("p%1.jpg").arg(i), 40, 30);
    Form1& f = activeForm();
    QWindow* window = f.windowHandle();
    // A photo clicked, the whole folder chosen, then Reduce.
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(1)).center());
    QTest::mouseClick(f.Option2, Qt::LeftButton);
    ASSERT_TRUE(f.Option2->isChecked());
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    // A word typed while the pass runs: a key as each photo is selected,
    // and between two ticks.
    const QString typed = QStringLiteral("Vacances");
    int next = 0;
    const auto typeOne = [&] {
        if (next < typed.size() && f.Timer1->isActive())
            QTest::keyClick(window, typed.at(next++).toLatin1());
    };
    QObject::connect(f.File1, &FileListBox::click, &f, typeOne);
    if (GetParam().key != Qt::Key_unknown) {
        // Tab from the button before it in the order.
        f.Command6->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), f.Cmdreduire);
        QTest::keyClick(window, GetParam().key);
        ASSERT_TRUE(f.Timer1->isActive());
        EXPECT_EQ(QApplication::focusWidget(), f.CmdStopTimer);
    } else {
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
        f.finishReductions();
        ASSERT_TRUE(f.Timer1->isActive());
    }
    EXPECT_NE(QApplication::focusWidget(), f.Text1);
    ASSERT_TRUE(waitUntil([&] {
        typeOne();
        return !f.Timer1->isActive();
    }));
    EXPECT_EQ(next, typed.size()) << "the pass ended before the word was typed";
    // And a key after the pass.
    QTest::keyClick(window, 'X');

    EXPECT_EQ(f.Text1->text(), QStringLiteral("Tasmira"));
    QStringList expected;
    for (int i = 1; i <= kPhotos; ++i) expected << QStringLiteral("Tasmira %1.jpg").arg(i);
    QStringList written = QDir(photos.filePath(QStringLiteral("Tasmira"))).entryList(QDir::Files);
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(Starts, TypingDuringAPass,
                         ::testing::Values(PassStart{"Enter", Qt::Key_Return},
                                           PassStart{"Space", Qt::Key_Space},
                                           PassStart{"Mouse", Qt::Key_unknown}),
                         [](const auto& info) { return std::string(info.param.name); });

// A focused control that becomes disabled hands the focus to a control
// where a key does no harm, never to a text box.
struct Disabling {
    const char* name;
    std::function<QWidget*(Form1&)> focused;
    std::function<void(Form1&)> disable;
    std::function<QWidget*(Form1&)> expected;
};

void PrintTo(const Disabling& c, std::ostream* os) {
    *os << c.name;
}

class FocusedControlDisabled : public Keyboard, public ::testing::WithParamInterface<Disabling> {};

TEST_P(FocusedControlDisabled, GivesTheFocusWhereAKeyDoesNoHarm) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = activeForm();
    f.File1->setListIndex(0);
    QWidget* focused = GetParam().focused(f);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), focused);
    // Every control the focus passes through, the one it leaves disabled.
    QList<QWidget*> visited;
    bool leftDisabled = false;
    const auto watch =
        QObject::connect(qApp, &QApplication::focusChanged, &f, [&](QWidget* old, QWidget* now) {
            if (old == focused && !focused->isEnabled()) leftDisabled = true;
            visited << now;
        });

    GetParam().disable(f);
    QObject::disconnect(watch);
    EXPECT_TRUE(leftDisabled);
    ASSERT_FALSE(visited.isEmpty());
    for (QWidget* w : visited)
        EXPECT_EQ(qobject_cast<QLineEdit*>(w), nullptr)
            << "the focus went into " << (w ? w->accessibleName().toStdString() : "nothing");
    EXPECT_EQ(QApplication::focusWidget(), GetParam().expected(f));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, FocusedControlDisabled,
    ::testing::Values(
        // The title box follows Reduce in the order.
        Disabling{"ReduceWhileAPhotoLoads", [](Form1& f) { return f.Cmdreduire; },
                  [](Form1& f) { f.File1->setListIndex(1); }, [](Form1& f) { return f.File1; }},
        Disabling{"ReduceDuringAPass", [](Form1& f) { return f.Cmdreduire; },
                  [](Form1& f) {
                      f.Option2->click();
                      f.CmdStopTimer->setEnabled(true);
                      f.File1->setListIndex(1);
                  },
                  [](Form1& f) { return f.CmdStopTimer; }},
        // The counter, a read-only box, follows Stop.
        Disabling{"StopWhenTheSinglePhotoModeIsChosen",
                  [](Form1& f) {
                      f.Option2->click();
                      f.Cmdreduire->click();
                      f.finishReductions();
                      return f.CmdStopTimer;
                  },
                  [](Form1& f) { f.Option1->click(); }, [](Form1& f) { return f.File1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the focus mark

// Pixels of a control's part of the window that a dark mark drew: those
// with a contrast of at least 3 to 1 against the field's pale yellow that
// are not so without the focus.
int darkPixelsGained(const QImage& with, const QImage& without) {
    int n = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y) && qGray(with.pixel(x, y)) < 110) ++n;
    return n;
}

QImage shownPart(Form1& f, QWidget* control) {
    return f.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(control->geometry());
}

TEST_F(Keyboard, TheFolderListShowsAClearMarkWhereTheFocusIs) {
    Form1& f = activeForm();
    f.Text1->setFocus();
    const QImage without = shownPart(f, f.Dir1);
    f.Dir1->setFocus(Qt::TabFocusReason);
    const QImage with = shownPart(f, f.Dir1);
    const QRect row = f.Dir1->visualItemRect(f.Dir1->currentItem());
    // A frame around the whole row: at least its two long sides.
    EXPECT_GE(darkPixelsGained(with, without), 2 * row.width()) << "row " << row.width();
}

TEST_F(Keyboard, TheFileListShowsWhereAKeyWouldSelect) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = activeForm();
    f.Text1->setFocus();
    const QImage without = shownPart(f, f.File1);
    f.File1->setFocus(Qt::TabFocusReason);
    const QImage with = shownPart(f, f.File1);
    const QRect row = f.File1->visualItemRect(f.File1->item(0));
    EXPECT_GE(darkPixelsGained(with, without), 2 * row.width());
    EXPECT_EQ(f.File1->listIndex(), -1);
}

// ------------------------------------------------------------ names cut short

// The tip a pointer resting on a row of the file list shows, or empty. A tip
// still up from an earlier row is let go first (the toolkit hides a tip a
// moment after it is told to), so that only this row's answer is read.
QString tipOver(FileListBox* list, int row) {
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(Keyboard, ARowCutShortShowsItsWholeNameAsTipAndToAssistiveTechnology) {
    const QString longer = QStringLiteral("IMG_20240812_193512_vacances_\u00e0_la_mer.jpg");
    const QString alike = QStringLiteral("IMG_20240812_193530_vacances_\u00e0_la_mer.jpg");
    addPhoto(longer, 40, 30);
    addPhoto(alike, 40, 30);
    addPhoto(QStringLiteral("z.jpg"), 40, 30);
    Form1& f = activeForm();
    ASSERT_EQ(f.File1->item(0)->text(), longer);
    ASSERT_EQ(f.File1->item(1)->text(), alike);
    // The long names do run past the list's edge, the short one does not.
    const QFontMetrics metrics(f.File1->font());
    ASSERT_GT(metrics.horizontalAdvance(longer), f.File1->viewport()->width());
    ASSERT_LT(metrics.horizontalAdvance(QStringLiteral("z.jpg")) * 2, f.File1->viewport()->width());

    EXPECT_EQ(tipOver(f.File1, 0), longer);
    EXPECT_EQ(tipOver(f.File1, 1), alike) << "each row cut short has its own name as tip";
    EXPECT_EQ(tipOver(f.File1, 2), QString()) << "a name shown whole needs no tip";
    // Straight from a long row's tip to the short row: the tip goes away.
    ASSERT_EQ(tipOver(f.File1, 0), longer);
    const QPoint at = f.File1->visualItemRect(f.File1->item(2)).center();
    QHelpEvent help(QEvent::ToolTip, at, f.File1->viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.File1->viewport(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000))
        << "the tip of the long row stayed over the short one";
    QToolTip::hideText();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.File1);
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(longer)) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(names.contains(alike));
}

}  // namespace
}  // namespace tasmira::test
