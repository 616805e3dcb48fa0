#include "platform/display_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tasmira::platform {

namespace {

bool given(const std::optional<std::string_view>& value) {
    return value && !value->empty();
}

std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

constexpr int kOtherHost = -2;

// The display number of a local DISPLAY, kOtherHost for another host's, or
// -1 for one that cannot be read.
int localDisplayNumber(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return -1;
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix" && host.substr(0, 1) != "/") return kOtherHost;
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 6) return -1;
    int n = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool connects(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool x11ServerAnswers(std::string_view display, std::string_view socketFolder) {
    const int number = localDisplayNumber(display);
    if (number == kOtherHost) return true;
    if (number < 0) return false;
    const std::string path = std::string(socketFolder) + "/X" + std::to_string(number);
    return connects(path, true) || connects(path, false);
}

std::string chooseQtPlatform(const DisplaySession& session) {
    if (given(session.qtPlatform)) return {};
    if (!given(session.waylandDisplay)) return {};
    return given(session.x11Display) && session.x11Answers ? "xcb" : "wayland";
}

DisplaySession displaySessionFromEnvironment() {
    DisplaySession session{variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"),
                           variable("DISPLAY")};
    if (given(session.waylandDisplay) && given(session.x11Display))
        session.x11Answers = x11ServerAnswers(*session.x11Display);
    return session;
}

}  // namespace tasmira::platform
