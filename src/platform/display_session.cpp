#include "platform/display_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until the deadline; false when it passed.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Whether the X server on the socket answers the opening of a connection
// before the deadline: connected, it is sent the X11 set-up request
// (little-endian, protocol 11.0, no authorization) and must send something
// back; any answer counts, a refusal for want of authorization included. A
// server that takes the connection and says nothing (a session left behind,
// a forwarding whose other end is gone) does not answer.
bool answers(const std::string& path, bool abstract, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (!ok && (errno == EINPROGRESS || errno == EAGAIN) && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (ok) {
        constexpr unsigned char kSetUp[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        ok = ::send(fd, kSetUp, sizeof kSetUp, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kSetUp);
    }
    if (ok) {
        char reply = 0;
        ok = waitFor(fd, POLLIN, deadline) && ::recv(fd, &reply, 1, 0) == 1;
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool x11ServerAnswers(std::string_view display, std::string_view socketFolder,
                      std::chrono::milliseconds timeout) {
    const int number = localDisplayNumber(display);
    if (number == kOtherHost) return true;
    if (number < 0) return false;
    const std::string path = std::string(socketFolder) + "/X" + std::to_string(number);
    const Clock::time_point deadline = Clock::now() + timeout;
    return answers(path, true, deadline) || answers(path, false, deadline);
}

bool noDisplayAnswers(const DisplaySession& session) {
    return !given(session.qtPlatform) && !given(session.waylandDisplay) &&
           given(session.x11Display) && !session.x11Answers;
}

std::string chooseQtPlatform(const DisplaySession& session) {
    if (given(session.qtPlatform)) return {};
    if (!given(session.waylandDisplay)) return {};
    return given(session.x11Display) && session.x11Answers ? "xcb" : "wayland";
}

DisplaySession displaySessionFromEnvironment() {
    DisplaySession session{variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"),
                           variable("DISPLAY")};
    if (!given(session.qtPlatform) && given(session.x11Display))
        session.x11Answers = x11ServerAnswers(*session.x11Display);
    return session;
}

}  // namespace tasmira::platform
