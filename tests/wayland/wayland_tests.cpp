// The program as it runs natively on a Wayland compositor (weston's headless
// back end, started by the test run): the main window opens, the About
// window opens and closes, a photo is selected and reduced, and nothing the
// window or its title bar can ask for ends the program. A request the
// compositor refuses as a protocol error ends the whole process, and with it
// this test.
#include "about/frm_about.h"
#include "form_fixture.h"
#include "loaded_libraries.h"
#include "platform/window_manager.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace tasmira::test {
namespace {

// Waits until the compositor has handled every request made so far: a new
// window is shown only once the compositor has answered for it, and it
// answers in the order the requests came.
void syncWithCompositor() {
    for (int i = 0; i < 2; ++i) {
        QRasterWindow probe;
        probe.resize(8, 8);
        probe.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe, 10000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class OnWayland : public FormFixture {
protected:
    Form1& shownForm() {
        Form1& f = makeForm();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f, 10000));
        return f;
    }
};

TEST_F(OnWayland, RunsNativelyOnTheCompositor) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

TEST_F(OnWayland, TheMainWindowOpensWithItsControls) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = shownForm();
    EXPECT_EQ(f.size(), QSize(416, 456));
    EXPECT_EQ(f.File1->count(), 1);
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    syncWithCompositor();
    EXPECT_TRUE(f.isVisible());
}

TEST_F(OnWayland, TheAboutWindowOpensAndClosesWithOk) {
    Form1& f = shownForm();
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    frmAbout* about = f.about().window();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 10000));
    EXPECT_EQ(about->size(), QSize(382, 421));
    QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    EXPECT_FALSE(f.about().isVisible());
    EXPECT_EQ(f.about().window(), nullptr);
    syncWithCompositor();

    // And again, then closed by Escape.
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    about = f.about().window();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 10000));
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_EQ(f.about().window(), nullptr);
    syncWithCompositor();
}

// The title bar the toolkit draws on Wayland offers maximize; a maximized
// state would hold the fixed window to a size it cannot take, and the
// compositor would end the connection at the next picture of it.
TEST_F(OnWayland, MaximizeAskedOfTheAboutWindowLeavesItAsItWas) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    Form1& f = shownForm();
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    frmAbout* about = f.about().window();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 10000));

    // What the title bar's maximize box does.
    about->windowHandle()->setWindowStates(about->windowHandle()->windowStates() ^
                                           Qt::WindowMaximized);
    syncWithCompositor();
    EXPECT_EQ(about->windowHandle()->windowStates() & Qt::WindowMaximized, 0);
    EXPECT_EQ(about->size(), QSize(382, 421));

    // Then a photo is chosen in the main window, and the About window is
    // drawn again.
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    about->update();
    syncWithCompositor();
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->size(), QSize(382, 421));
}

TEST_F(OnWayland, AideShowsAgainTheAboutWindowThatItsTitleBarMinimized) {
    Form1& f = shownForm();
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    QPointer<frmAbout> about = f.about().window();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 10000));
    // What the title bar's minimize box does. The compositor takes the
    // window off the screen and sends it no more frames: the toolkit then
    // counts it as not exposed.
    about->windowHandle()->setWindowState(Qt::WindowMinimized);
    syncWithCompositor();
    ASSERT_TRUE(waitUntil([&] {
        about->update();
        return !about->windowHandle()->isExposed();
    }));

    QTest::mouseClick(f.Command6, Qt::LeftButton);
    EXPECT_EQ(f.about().window(), about.data());
    EXPECT_TRUE(f.about().isVisible());
    EXPECT_FALSE(about->isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(about, 10000));
    syncWithCompositor();
}

TEST_F(OnWayland, APhotoIsSelectedAndReduced) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    Form1& f = shownForm();
    QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                      f.File1->visualItemRect(f.File1->item(0)).center());
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("Réduction 1 effectuée"));
    const QImage out(outputPath(QStringLiteral("Tasmira 1.jpg")));
    EXPECT_EQ(out.size(), QSize(640, 480));
    syncWithCompositor();
}

// ------------------------------------------------------------ announcements

// The texts of the status line a screen reader was told to say: each a
// notification of the status bar that comes to show.
std::vector<QString>* g_announced = nullptr;
QObject* g_statusLine = nullptr;

void recordAnnouncement(QAccessibleEvent* e) {
    if (!g_announced || e->type() != QAccessible::ObjectShow) return;
    QAccessibleInterface* said = e->accessibleInterface();
    if (said && said->role() == QAccessible::Notification && said->parent() &&
        said->parent()->object() == g_statusLine)
        g_announced->push_back(said->text(QAccessible::Name));
}

// Qt hands accessibility events on only while its bridge to assistive
// technology (AT-SPI here) is active, which needs the accessibility bus; the
// offscreen platform has no bridge at all. The recording handler takes the
// events in the bridge's place.
class Announcements : public OnWayland {
protected:
    void SetUp() override {
        OnWayland::SetUp();
        g_announced = &announced;
        previous = QAccessible::installUpdateHandler(recordAnnouncement);
    }
    void TearDown() override {
        QAccessible::installUpdateHandler(previous);
        g_announced = nullptr;
        g_statusLine = nullptr;
        OnWayland::TearDown();
    }
    std::vector<QString> announced;
    QAccessible::UpdateHandler previous = nullptr;
};

TEST_F(Announcements, EachNewTextOfTheStatusLineIsAnnounced) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    writeBytes(photoPath(QStringLiteral("b.jpg")), QByteArray("not a photo"));
    Form1& f = shownForm();
    // Qt's bridge to the accessibility bus comes up a moment after the start.
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }))
        << "no accessibility bus: the test runs under dbus-run-session, with at-spi2-core";
    g_statusLine = f.LblTailleOct;

    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(drainEvents());
    // The size, said once the window settles on it; not the prompt shown
    // while the photo loaded.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.back(), f.LblTailleOct->text());
    EXPECT_TRUE(announced.back().startsWith(QStringLiteral("Taille")));

    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced.back(), QStringLiteral("Réduction 1 effectuée"));

    select(QStringLiteral("b.jpg"));
    ASSERT_TRUE(drainEvents());
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced.back(), QStringLiteral("Photo illisible"));
}

// Moving the window and keeping it on top are the compositor's to grant: on
// Wayland they may do nothing, but they end nothing.
TEST_F(OnWayland, KeepOnTopAndMoveAskedOfTheCompositorEndNothing) {
    Form1& f = shownForm();
    platform::WindowManager real;
    real.keepOnTop(&f);
    bool ended = false;
    real.startMove(&f, [&] { ended = true; });
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    f.minimize->click();
    syncWithCompositor();
    f.showNormal();
    syncWithCompositor();
}

}  // namespace
}  // namespace tasmira::test

int main(int argc, char** argv) {
    // Without the compositor's socket there is nothing to test against:
    // skipped where weston is not installed (outside CI), failed otherwise.
    const QString socket = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                               .filePath(qEnvironmentVariable("WAYLAND_DISPLAY"));
    if (qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty() || !QFileInfo(socket).exists()) {
        const bool westonInstalled =
            !QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty();
        if (!westonInstalled && qgetenv("CI") != "true") {
            std::puts("weston is not installed: the Wayland tests are skipped");
            return 77;
        }
        std::fprintf(stderr, "no Wayland compositor at %s: weston did not start\n",
                     qPrintable(socket));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("DISPLAY");
    tasmira::test::PrivateUserFolders folders;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Qt's Wayland platform loads the graphics driver and unloads it as the
    // application ends, before the leak check runs.
    tasmira::test::keepLoadedLibrariesMapped();
    return failed;
}
