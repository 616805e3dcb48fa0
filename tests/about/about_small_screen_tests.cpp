// The About window on a screen of 1280 x 1024 pixels scaled by 2 (640 x 512
// in the window's own pixels), whose windows carry a frame: it opens wholly
// within the screen's free area, title bar included, at its one size.
#include "about/frm_about.h"
#include "test_support.h"

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tasmira {
namespace {

TEST(AboutOnASmallScaledScreen, TheScreenIsTheSmallOneScaledByTwo) {
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->geometry(), QRect(0, 0, 640, 512));
    EXPECT_EQ(s->devicePixelRatio(), 2.0);
}

TEST(AboutOnASmallScaledScreen, OpensWhollyWithinTheFreeAreaOfTheScreen) {
    test::FakeProgramStart programStart;
    AboutWindow about(&programStart);
    about.open();
    frmAbout* w = about.window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->size(), QSize(382, 421));
    const QRect free = w->screen()->availableGeometry();
    EXPECT_TRUE(free.contains(w->frameGeometry()))
        << "frame " << w->frameGeometry().y() << "+" << w->frameGeometry().height() << " in "
        << free.height();
    EXPECT_GT(w->frameGeometry().top(), w->geometry().top() - 40) << "has a title bar";
    // Its author line and link read on the screen.
    EXPECT_TRUE(free.contains(QRect(w->lblvexlo->mapToGlobal(QPoint()), w->lblvexlo->size())));
    EXPECT_TRUE(free.contains(QRect(w->Label23->mapToGlobal(QPoint()), w->Label23->size())));
    about.close();
}

}  // namespace
}  // namespace tasmira

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
