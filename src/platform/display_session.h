// Which of the desktop's display servers the program opens its windows on.
// On a Wayland desktop that also offers X11 (XWayland), the program runs on
// X11: there the window manager centres it, keeps it on top and moves it
// when asked, which a Wayland compositor leaves to itself. A platform the
// user names in QT_QPA_PLATFORM always wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tasmira::platform {

// The variables of the environment the choice looks at; nullopt: not set.
struct DisplaySession {
    std::optional<std::string_view> qtPlatform;      // QT_QPA_PLATFORM
    std::optional<std::string_view> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string_view> x11Display;      // DISPLAY
};

// The Qt platform to ask for: "xcb" when both a Wayland and an X11 display
// are offered, "wayland" when only a Wayland one is; empty to leave the
// choice to Qt (the user's own QT_QPA_PLATFORM, X11 alone, no display). A
// variable set to an empty text counts as not set, as Qt counts it.
std::string chooseQtPlatform(const DisplaySession& session);

// The session of this process's environment.
DisplaySession displaySessionFromEnvironment();

}  // namespace tasmira::platform
