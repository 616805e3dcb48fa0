// Which display server the program opens its windows on, from the
// environment it is started in.
#include "platform/display_session.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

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
    ::testing::Values(
        SessionCase{"WaylandWithXWayland", {unset, "wayland-0", ":0"}, "xcb"},
        SessionCase{"WaylandAlone", {unset, "wayland-0", unset}, "wayland"},
        SessionCase{"WaylandWithAnEmptyDisplay", {unset, "wayland-0", ""}, "wayland"},
        SessionCase{"X11Alone", {unset, unset, ":0"}, ""},
        SessionCase{"AnEmptyWaylandDisplayBesideX11", {unset, "", ":0"}, ""},
        SessionCase{"NoDisplayAtAll", {unset, unset, unset}, ""},
        SessionCase{"UserAsksForWaylandBesideXWayland", {"wayland", "wayland-0", ":0"}, ""},
        SessionCase{"UserAsksForX11OnWaylandAlone", {"xcb", "wayland-0", unset}, ""},
        SessionCase{"UserAsksForOffscreen", {"offscreen", "wayland-0", ":0"}, ""},
        SessionCase{"AnEmptyQtPlatformIsNoChoice", {"", "wayland-0", ":0"}, "xcb"},
        SessionCase{"DeadXBesideWayland", {unset, "wayland-0", ":0", false}, "wayland"},
        SessionCase{"DeadXAlone", {unset, unset, ":0", false}, ""},
        SessionCase{"UserAsksForX11BesideWaylandWithDeadX", {"xcb", "wayland-0", ":0", false}, ""}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// The X server behind a DISPLAY, asked on a socket folder of the test's own.
class XServerSocket : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    std::string socketFolder() const { return folder.path().toStdString(); }
    // A socket that takes connections, as a live server's does.
    int listenAs(const QString& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        std::memcpy(address.sun_path, path.constData(), path.size());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        fds.push_back(fd);
        return fd;
    }
    // Serves `connections` connections on a listening socket as an X
    // server does: reads the set-up request, answers with a refusal for
    // want of authorization (an answer all the same).
    void serve(int fd, int connections) {
        servers.emplace_back([fd, connections] {
            for (int i = 0; i < connections; ++i) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0) return;
                char request[12];
                size_t got = 0;
                while (got < sizeof request) {
                    const ssize_t n = ::recv(client, request + got, sizeof request - got, 0);
                    if (n <= 0) break;
                    got += static_cast<size_t>(n);
                }
                const unsigned char refused[8] = {0, 0, 11, 0, 0, 0, 0, 0};
                if (got == sizeof request && request[0] == 'l' && request[2] == 11)
                    (void)::send(client, refused, sizeof refused, MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    void TearDown() override {
        // A server still waiting for a connection that never came (the
        // display was not asked) is woken, so that a failure never hangs.
        for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : servers) t.join();
        for (int fd : fds) ::close(fd);
    }
    QTemporaryDir folder;
    std::vector<int> fds;
    std::vector<std::thread> servers;
};

TEST_F(XServerSocket, ALiveServerAnswersOnEveryFormOfItsDisplay) {
    serve(listenAs(QStringLiteral("X7")), 4);
    for (const char* display : {":7", ":7.0", "unix:7", "unix:7.1"})
        EXPECT_TRUE(x11ServerAnswers(display, socketFolder())) << display;
}

// A server that takes the connection and never answers (a stale forwarded
// display) is given up once the time allowed has passed, not waited for.
TEST_F(XServerSocket, AServerThatNeverAnswersIsGivenUpInTime) {
    listenAs(QStringLiteral("X6"));  // connections wait in its queue, unread
    using namespace std::chrono;
    const auto start = steady_clock::now();
    EXPECT_FALSE(x11ServerAnswers(":6", socketFolder(), milliseconds(300)));
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, milliseconds(1500)) << "the time allowed is shared by both sockets tried";
}

TEST_F(XServerSocket, NoSocketOrOneLeftBehindDoesNotAnswer) {
    EXPECT_FALSE(x11ServerAnswers(":8", socketFolder())) << "no socket";
    // The socket file of a server that has died: nothing listens on it.
    const int fd = listenAs(QStringLiteral("X9"));
    ::close(fd);
    fds.pop_back();
    ASSERT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("X9"))));
    EXPECT_FALSE(x11ServerAnswers(":9", socketFolder())) << "socket left behind";
    EXPECT_FALSE(x11ServerAnswers(":x", socketFolder())) << "no number";
    EXPECT_FALSE(x11ServerAnswers("nonsense", socketFolder()));
}

struct GivenUpCase {
    const char* name;
    DisplaySession session;
    bool givenUp;
};

void PrintTo(const GivenUpCase& c, std::ostream* os) {
    *os << c.name;
}

class NoDisplayAnswers : public ::testing::TestWithParam<GivenUpCase> {};

TEST_P(NoDisplayAnswers, OnlyWhenASilentXServerIsAllThereIs) {
    EXPECT_EQ(noDisplayAnswers(GetParam().session), GetParam().givenUp);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoDisplayAnswers,
    ::testing::Values(GivenUpCase{"SilentXAlone", {unset, unset, ":0", false}, true},
                      GivenUpCase{"SilentXBesideWayland", {unset, "wayland-0", ":0", false}, false},
                      GivenUpCase{"LiveXAlone", {unset, unset, ":0", true}, false},
                      GivenUpCase{"UserAsksForX11", {"xcb", unset, ":0", false}, false},
                      GivenUpCase{"NoDisplayAtAll", {unset, unset, unset, false}, false}),
    [](const ::testing::TestParamInfo<GivenUpCase>& info) { return std::string(info.param.name); });

TEST_F(XServerSocket, AnotherHostsDisplayIsNotAsked) {
    EXPECT_TRUE(x11ServerAnswers("otherhost:0", socketFolder()));
}

// A TCP socket on this machine's loopback address that takes connections,
// at a free port above 6000: the display number that reaches it.
int listenOverTcp(std::vector<int>& fds, int& displayNumber) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    displayNumber = int(ntohs(address.sin_port)) - 6000;
    fds.push_back(fd);
    return fd;
}

// A display forwarded over TCP (as ssh forwards one, "localhost:10") is
// asked at port 6000 + its number: a live server answers, one that takes
// the connection and never answers is given up in time.
TEST_F(XServerSocket, AForwardedDisplayIsAskedOverTcp) {
    int live = 0;
    serve(listenOverTcp(fds, live), 2);
    ASSERT_GT(live, 0);
    for (const QString& display :
         {QStringLiteral("localhost:%1").arg(live), QStringLiteral("127.0.0.1:%1.0").arg(live)})
        EXPECT_TRUE(x11ServerAnswers(display.toStdString(), socketFolder()))
            << display.toStdString();

    int silent = 0;
    listenOverTcp(fds, silent);  // connections wait in its queue, unread
    ASSERT_GT(silent, 0);
    using namespace std::chrono;
    for (const QString& display :
         {QStringLiteral("localhost:%1").arg(silent), QStringLiteral("127.0.0.1:%1").arg(silent)}) {
        const auto start = steady_clock::now();
        EXPECT_FALSE(x11ServerAnswers(display.toStdString(), socketFolder(), milliseconds(300)))
            << display.toStdString();
        const auto took = steady_clock::now() - start;
        EXPECT_GE(took, milliseconds(300));
        EXPECT_LT(took, milliseconds(1500));
    }
}

}  // namespace
}  // namespace tasmira::platform
