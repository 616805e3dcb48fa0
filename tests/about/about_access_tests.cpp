// The About window at the keyboard and for a screen reader: Tab reaches the
// link, Enter or Space opens it, Enter and Escape still close the window from
// OK; the link is known as a link; the window never stays maximized; and it
// opens wholly within the screen's free area.
#include "about/frm_about.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace tasmira {
namespace {

using test::FakeProgramStart;
using test::waitUntil;

// Fixture that opens the About window through an AboutWindow and removes it again after each test,
// so each test starts with no window.
class AboutKeyboard : public ::testing::Test {
protected:
    void TearDown() override {
        // Closing alone can leave the window waiting for a posted deletion. Sending the
        // DeferredDelete events for every receiver runs that deletion now, so no About window
        // survives into the next test.
        about.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens the window and waits until it is active, so key clicks reach it. EXPECT is used rather
    // than ASSERT because gtest's fatal assertions work only in functions that return void.
    // Callers check the returned pointer themselves.
    frmAbout* openActive() {
        about.open();
        frmAbout* w = about.window();
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(waitUntil([w] { return w->isActiveWindow(); }));
        }
        return w;
    }
    // Declared before about, so it is built first and destroyed last. about is given its address,
    // and the link's opens are recorded in its opened list.
    FakeProgramStart programStart;
    AboutWindow about{&programStart};
};

// A key and its modifiers, pressed while the link has the focus. name becomes the test's suffix.
struct LinkKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class KeyOnTheLink : public AboutKeyboard, public ::testing::WithParamInterface<LinkKey> {};

// After openActive the OK button holds the focus, so a single Tab moves it to the link. The key
// must then open the address once and leave this same window shown, whereas Return on OK closes
// it.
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

// Keypad Enter is sent as Key_Enter with KeypadModifier, next to the main Return key and Space.
// The lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P(Keys, KeyOnTheLink,
                         ::testing::Values(LinkKey{"Return", Qt::Key_Return, Qt::NoModifier},
                                           LinkKey{"KeypadEnter", Qt::Key_Enter,
                                                   Qt::KeypadModifier},
                                           LinkKey{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two Tabs take the focus from OK to the link and back again. Return on OK then destroys the
// window at once and opens nothing.
TEST_F(AboutKeyboard, TabFromTheLinkComesBackToOkWhereEnterStillCloses) {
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

TEST_F(AboutKeyboard, TheFocusedLinkShowsAMark) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    const QImage without = w->lblvexlo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    w->lblvexlo->setFocus(Qt::TabFocusReason);
    const QImage with = w->lblvexlo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    // With the link 89 pixels wide, at least 89 / 2 - 2 = 42 of its top-row pixels must change
    // once it has the focus.
    for (int x = 0; x < with.width(); ++x)
        if (with.pixel(x, 0) != without.pixel(x, 0)) ++changed;
    // A dotted line along the top: every other pixel.
    EXPECT_GE(changed, with.width() / 2 - 2);
}

TEST_F(AboutKeyboard, ScreenReadersMeetALinkThatCanBePressedAndANamedWindow) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w->lblvexlo);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    // The accessible name is the bare host, without the leading space that the label's text
    // carries.
    EXPECT_EQ(link->text(QAccessible::Name), QUrl(QStringLiteral(TASMIRA_WEB_URL)).host());
    EXPECT_FALSE(link->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(link->state().focusable);
    ASSERT_NE(link->actionInterface(), nullptr);
    ASSERT_TRUE(
        link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing through the accessibility action interface must open the address once, as a click
    // does.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(programStart.opened.size(), 1u);

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w);
    // The window's title begins with spaces, and the accessible name is expected without them.
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("À propos de TASMIRA"));
    QAccessibleInterface* ok = QAccessible::queryAccessibleInterface(w->cmdOK);
    EXPECT_EQ(ok->text(QAccessible::Name), QStringLiteral("OK"));
    EXPECT_EQ(ok->role(), QAccessible::Button);
}

// Both the maximized and the full-screen state, asked for through the window handle, must be
// turned back to the normal state. The minimum and maximum sizes must both return to 382 x 421,
// and the window must stay shown.
TEST_F(AboutKeyboard, AMaximizedStateAskedForIsGivenBackAndTheSizeIsFixedAgain) {
    frmAbout* w = openActive();
    ASSERT_NE(w, nullptr);
    for (Qt::WindowState asked : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(asked);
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
    // client is the window's inner rectangle where it would open. available is the screen's free
    // area, frame holds the frame margins (left, top, right, bottom), and placed is the client
    // rectangle expected.
    const char* name;
    QRect client;
    QRect available;
    QMargins frame;
    QRect placed;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// Calls aboutPlacement alone, with no window or screen, so each row checks only the arithmetic.
TEST_P(Placement, KeepsItsPlaceUnlessThatLeavesTheFreeArea) {
    EXPECT_EQ(aboutPlacement(GetParam().client, GetParam().available, GetParam().frame),
              GetParam().placed);
}

// Worked row ScaledTwiceOnA1280x1024Screen: the frame is 25 + 421 + 1 = 447 high and would end at
// 129 + 421 + 1 = 551, below 512. Moved up to end at 512, its top is 512 - 447 = 65 and the
// client's top is 65 + 25 = 90. x fits within the 640 width and keeps 156.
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
                                           PlacementCase{"LargerThanTheScreen",
                                                         {156, 129, 382, 421},
                                                         {0, 0, 300, 300},
                                                         {1, 25, 1, 1},
                                                         {1, 25, 382, 421}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira
