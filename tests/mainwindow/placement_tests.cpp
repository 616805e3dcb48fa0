// Where the main window opens: centred on the screen's free area, its top
// row on the screen whatever the screen's size and scale.
#include "mainwindow/placement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tasmira {
namespace {

struct MainPlacementCase {
    const char* name;
    QSize window;
    QRect available;
    QPoint placed;
};

void PrintTo(const MainPlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class MainPlacement : public ::testing::TestWithParam<MainPlacementCase> {};

TEST_P(MainPlacement, CentredWithItsTopRowOnTheFreeArea) {
    const auto& c = GetParam();
    const QPoint at = mainWindowPlacement(c.window, c.available);
    EXPECT_EQ(at, c.placed);
    // The top row, 30 pixels high, lies on the free area wherever the
    // window fits across it.
    if (c.window.width() <= c.available.width()) {
        EXPECT_TRUE(c.available.contains(QRect(at, QSize(c.window.width(), 30))));
    }
}

// The window is 416 x 456 pixels; a screen scaled by 2 offers half its
// pixels in each direction.
INSTANTIATE_TEST_SUITE_P(
    Table, MainPlacement,
    ::testing::Values(
        MainPlacementCase{"FullHd", {416, 456}, {0, 0, 1920, 1080}, {752, 312}},
        MainPlacementCase{"Small1024x768", {416, 456}, {0, 0, 1024, 768}, {304, 156}},
        MainPlacementCase{"Scaled2On1024x768", {416, 456}, {0, 0, 512, 384}, {48, 0}},
        MainPlacementCase{"Scaled2On1280x1024", {416, 456}, {0, 0, 640, 512}, {112, 28}},
        MainPlacementCase{"Scaled2WithATopPanel", {416, 456}, {0, 14, 512, 370}, {48, 14}},
        MainPlacementCase{"BottomPanel", {416, 456}, {0, 0, 1024, 728}, {304, 136}},
        MainPlacementCase{"SecondScreenTooShort", {416, 456}, {1920, 100, 800, 300}, {2112, 100}},
        MainPlacementCase{"NarrowerThanTheWindow", {416, 456}, {0, 0, 400, 300}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira
