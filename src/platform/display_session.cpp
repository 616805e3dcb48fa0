#include "platform/display_session.h"

#include <cstdlib>

namespace tasmira::platform {

namespace {

bool given(const std::optional<std::string_view>& value) {
    return value && !value->empty();
}

std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

std::string chooseQtPlatform(const DisplaySession& session) {
    if (given(session.qtPlatform)) return {};
    if (!given(session.waylandDisplay)) return {};
    return given(session.x11Display) ? "xcb" : "wayland";
}

DisplaySession displaySessionFromEnvironment() {
    return {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("DISPLAY")};
}

}  // namespace tasmira::platform
