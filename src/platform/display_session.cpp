#include "platform/display_session.h"

#include <netdb.h>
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

// Where a DISPLAY's X server is: its display number, and the host for a
// display reached over TCP (empty for the local socket).
struct DisplayAddress {
    int number = -1;  // -1: the DISPLAY cannot be read
    std::string host;
};

DisplayAddress displayAddress(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return {};
    std::string_view host = display.substr(0, colon);
    if (host == "unix" || host.substr(0, 1) == "/") host = {};
    // "[::1]:0" names an IPv6 host, as "::1:0" does.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 6) return {};
    int n = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return {};
        n = n * 10 + (c - '0');
    }
    return {n, std::string(host)};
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

// Whether the X server at the address answers the opening of a connection
// before the deadline: connected, it is sent the X11 set-up request
// (little-endian, protocol 11.0, no authorization) and must send something
// back; any answer counts, a refusal for want of authorization included. A
// server that takes the connection and says nothing (a session left behind,
// a forwarding whose other end is gone) does not answer.
bool answersAt(const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, address, length) == 0;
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

// The same on a local socket, by its abstract name or its file.
bool answers(const std::string& path, bool abstract, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    return answersAt(reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// Whether a host is this machine's name for itself or a numeric address:
// those are looked up without asking a name server, which could take longer
// than the time allowed.
bool askedOverTcp(const std::string& host) {
    if (host == "localhost") return true;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const bool numeric = ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0;
    if (found) ::freeaddrinfo(found);
    return numeric;
}

// The same over TCP, at port 6000 + the display number of the host, on each
// of its addresses in turn.
bool answersOverTcp(const std::string& host, int number, Clock::time_point deadline) {
    if (number > 65535 - 6000) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (const addrinfo* a = found; a && !ok; a = a->ai_next)
        ok = answersAt(a->ai_addr, a->ai_addrlen, deadline);
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace

bool x11ServerAnswers(std::string_view display, std::string_view socketFolder,
                      std::chrono::milliseconds timeout) {
    const DisplayAddress where = displayAddress(display);
    if (where.number < 0) return false;
    const Clock::time_point deadline = Clock::now() + timeout;
    if (!where.host.empty()) {
        if (!askedOverTcp(where.host)) return true;
        return answersOverTcp(where.host, where.number, deadline);
    }
    const std::string path = std::string(socketFolder) + "/X" + std::to_string(where.number);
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
