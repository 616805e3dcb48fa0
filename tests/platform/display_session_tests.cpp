// Which display server the program opens its windows on, from the
// environment it is started in.
#include "platform/display_session.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tasmira::platform {
namespace {

struct SessionCase {
    const char* name;
    DisplaySession session;
    const char* chosen;  // "": Qt's own choice
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayChoice : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DisplayChoice, FollowsTheDisplaysOfferedAndTheUsersOwnChoice) {
    EXPECT_EQ(chooseQtPlatform(GetParam().session), GetParam().chosen);
}

constexpr std::nullopt_t unset = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayChoice,
    ::testing::Values(SessionCase{"WaylandWithXWayland", {unset, "wayland-0", ":0"}, "xcb"},
                      SessionCase{"WaylandAlone", {unset, "wayland-0", unset}, "wayland"},
                      SessionCase{"WaylandWithAnEmptyDisplay", {unset, "wayland-0", ""}, "wayland"},
                      SessionCase{"X11Alone", {unset, unset, ":0"}, ""},
                      SessionCase{"AnEmptyWaylandDisplayBesideX11", {unset, "", ":0"}, ""},
                      SessionCase{"NoDisplayAtAll", {unset, unset, unset}, ""},
                      SessionCase{
                          "UserAsksForWaylandBesideXWayland", {"wayland", "wayland-0", ":0"}, ""},
                      SessionCase{"UserAsksForX11OnWaylandAlone", {"xcb", "wayland-0", unset}, ""},
                      SessionCase{"UserAsksForOffscreen", {"offscreen", "wayland-0", ":0"}, ""},
                      SessionCase{"AnEmptyQtPlatformIsNoChoice", {"", "wayland-0", ":0"}, "xcb"}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::platform
