// Which of the desktop's display servers the program opens its windows on.
// On a Wayland desktop that also offers X11 (XWayland), the program runs on
// X11: there the window manager centres it, keeps it on top and moves it
// when asked, which a Wayland compositor leaves to itself. A platform the
// user names in QT_QPA_PLATFORM always wins. A DISPLAY that names an X
// server that does not answer within 2 s (a session left behind, a
// forwarded display whose other end is gone) is passed over for a Wayland
// display offered beside it; without one, the program cannot show its
// window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tasmira::platform {

// The variables of the environment the choice looks at; nullopt: not set.
struct DisplaySession {
    std::optional<std::string_view> qtPlatform;      // QT_QPA_PLATFORM
    std::optional<std::string_view> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string_view> x11Display;      // DISPLAY
    // Whether the X server DISPLAY names takes a connection.
    bool x11Answers = true;
};

// The Qt platform to ask for: "xcb" when both a Wayland and an X11 display
// are offered, "wayland" when only a Wayland one is, or when the X11 one
// does not answer; empty to leave the
// choice to Qt (the user's own QT_QPA_PLATFORM, X11 alone, no display). A
// variable set to an empty text counts as not set, as Qt counts it.
std::string chooseQtPlatform(const DisplaySession& session);

// Whether the X server of a DISPLAY answers the opening of a connection
// within `timeout`: a local one (":0", ":1.0", "unix:2") on its socket in
// `socketFolder` (the abstract name first, as the X library tries it, then
// the file); one reached over TCP ("localhost:10", as a forwarded display
// is, or a numeric address such as "127.0.0.1:10" or "[::1]:10") at port
// 6000 + its number. A display on a host named otherwise is taken to
// answer: it is not asked, since looking up its name could outlast the
// time allowed.
bool x11ServerAnswers(std::string_view display, std::string_view socketFolder = "/tmp/.X11-unix",
                      std::chrono::milliseconds timeout = std::chrono::seconds(2));

// True when the only display offered is an X server that does not answer,
// and no platform is asked for by name: the program cannot show its window.
bool noDisplayAnswers(const DisplaySession& session);

// The session of this process's environment; the X server is asked unless
// the user names a platform.
DisplaySession displaySessionFromEnvironment();

}  // namespace tasmira::platform
