// Which display server the program opens its windows on, from the
// environment it is started in.
#include "platform/display_session.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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
                      SessionCase{"AnEmptyQtPlatformIsNoChoice", {"", "wayland-0", ":0"}, "xcb"},
                      SessionCase{"DeadXBesideWayland", {unset, "wayland-0", ":0", false}, "wayland"},
                      SessionCase{"DeadXAlone", {unset, unset, ":0", false}, ""},
                      SessionCase{"UserAsksForX11BesideWaylandWithDeadX",
                                  {"xcb", "wayland-0", ":0", false},
                                  ""}),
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
    void TearDown() override {
        for (int fd : fds) ::close(fd);
    }
    QTemporaryDir folder;
    std::vector<int> fds;
};

TEST_F(XServerSocket, ALiveServerAnswersOnEveryFormOfItsDisplay) {
    listenAs(QStringLiteral("X7"));
    for (const char* display : {":7", ":7.0", "unix:7", "unix:7.1"})
        EXPECT_TRUE(x11ServerAnswers(display, socketFolder())) << display;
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

TEST_F(XServerSocket, AnotherHostsDisplayIsNotAsked) {
    EXPECT_TRUE(x11ServerAnswers("otherhost:0", socketFolder()));
}

}  // namespace
}  // namespace tasmira::platform
