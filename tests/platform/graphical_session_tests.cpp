// Without a graphical session the program says so in one line, French then
// English, and ends with status 1: the rule read from the environment, and
// the built program started as a child without a display.
#include "platform/graphical_session.h"
#include "scoped_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <ostream>
#include <string>

namespace tasmira::test {
namespace {

struct SessionCase {
    const char* name;
    const char* display;
    const char* waylandDisplay;
    const char* platform;
    bool missing;
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class GraphicalSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(GraphicalSession, MissingOnlyWhenNoPlatformAskedForCanShowAWindow) {
    const SessionCase& c = GetParam();
    EXPECT_EQ(platform::graphicalSessionMissing({c.display, c.waylandDisplay, c.platform}),
              c.missing);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GraphicalSession,
    ::testing::Values(SessionCase{"nothing", "", "", "", true},
                      SessionCase{"x_display", ":0", "", "", false},
                      SessionCase{"wayland_display", "", "wayland-0", "", false},
                      SessionCase{"both_displays", ":0", "wayland-0", "", false},
                      SessionCase{"offscreen_asked_for", "", "", "offscreen", false},
                      SessionCase{"vnc_asked_for", "", "", "vnc", false},
                      SessionCase{"x_asked_for_without_x", "", "wayland-0", "xcb", true},
                      SessionCase{"x_asked_for_with_x", ":1", "", "xcb", false},
                      SessionCase{"x_with_options_without_x", "", "", "xcb:nomitshm", true},
                      SessionCase{"x_in_capitals_without_x", "", "", "XCB", true},
                      // Wayland's client library falls back on the socket "wayland-0".
                      SessionCase{"wayland_asked_for_without_variable", "", "", "wayland", false},
                      SessionCase{"wayland_then_x", "", "", "wayland;xcb", false},
                      SessionCase{"empty_list_like_nothing", "", "", " ; ", true},
                      SessionCase{"empty_list_with_x", ":0", "", ";", false}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST(GraphicalSessionSettings, ThePlatformArgumentWinsOverTheVariable) {
    ScopedEnv display("DISPLAY", ":3");
    ScopedEnv wayland("WAYLAND_DISPLAY", QByteArray());
    ScopedEnv asked("QT_QPA_PLATFORM", "offscreen");

    const char* none[] = {"tasmira"};
    platform::SessionSettings settings = platform::sessionSettings(1, none);
    EXPECT_EQ(settings.display, QByteArray(":3"));
    EXPECT_TRUE(settings.waylandDisplay.isEmpty());
    EXPECT_EQ(settings.platform, QByteArray("offscreen"));

    const char* oneDash[] = {"tasmira", "-platform", "xcb"};
    EXPECT_EQ(platform::sessionSettings(3, oneDash).platform, QByteArray("xcb"));
    const char* twoDashes[] = {"tasmira", "--platform", "minimal", "photo.jpg"};
    EXPECT_EQ(platform::sessionSettings(4, twoDashes).platform, QByteArray("minimal"));
    // A last "-platform" with no name after it is not a choice.
    const char* cutShort[] = {"tasmira", "-platform"};
    EXPECT_EQ(platform::sessionSettings(2, cutShort).platform, QByteArray("offscreen"));
}

// The built program, started with only these variables besides the
// ordinary ones (PATH, HOME…).
struct StartCase {
    const char* name;
    // NAME=VALUE; "@DEAD_X@" stands for a display with no server,
    // "@SILENT_X@" for one whose server takes connections and never answers.
    QStringList variables;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// An X display number with no server behind it.
QString deadXDisplay() {
    for (int n = 4242;; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

// A display whose socket, under its abstract name, takes connections into
// its queue and never reads them: a stale forwarded display.
class SilentXDisplay {
public:
    SilentXDisplay() {
        for (int n = 4300 + static_cast<int>(::getpid() % 500); fd_ < 0; ++n) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(n);
            std::memcpy(address.sun_path + 1, name.constData(), name.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (!QFileInfo::exists(QString::fromLatin1(name)) &&
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = QStringLiteral(":%1").arg(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentXDisplay() { ::close(fd_); }
    QString display() const { return display_; }

private:
    int fd_ = -1;
    QString display_;
};

class ProgramWithoutDisplay : public ::testing::TestWithParam<StartCase> {};

TEST_P(ProgramWithoutDisplay, SaysItNeedsAGraphicalSessionAndEndsWithStatus1) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env;
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (ours.contains(QLatin1String(name)))
            env.insert(QLatin1String(name), ours.value(QLatin1String(name)));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    SilentXDisplay silent;
    for (QString variable : GetParam().variables) {
        variable.replace(QStringLiteral("@DEAD_X@"), deadXDisplay());
        variable.replace(QStringLiteral("@SILENT_X@"), silent.display());
        const qsizetype eq = variable.indexOf(QLatin1Char('='));
        env.insert(variable.left(eq), variable.mid(eq + 1));
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    QElapsedTimer took;
    took.start();
    program.start(QStringLiteral(TASMIRA_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    // A silent display is given up after 2 s, not waited for.
    EXPECT_LT(took.elapsed(), 15000);

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed or aborted";
    EXPECT_EQ(program.exitCode(), platform::kNoGraphicalSessionStatus);
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    // Qt's own warnings, which say why, may come first; the program's two
    // lines are the last.
    const QStringList lines =
        QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(lines.size() - 3), platform::noGraphicalSessionFrench());
    EXPECT_EQ(lines.at(lines.size() - 2), platform::noGraphicalSessionEnglish());
    EXPECT_EQ(lines.last(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramWithoutDisplay,
    ::testing::Values(StartCase{"no_display_variables", {}},
                      StartCase{"x_asked_for_with_only_wayland",
                                {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=w-1"}},
                      // Found only when Qt tries to connect: its platform fails to start.
                      StartCase{"x_display_with_no_server", {"DISPLAY=@DEAD_X@"}},
                      StartCase{"x_display_with_no_server_asked_for",
                                {"DISPLAY=@DEAD_X@", "QT_QPA_PLATFORM=xcb"}},
                      // The dead X server is passed over for Wayland, which is gone too.
                      StartCase{"x_display_with_no_server_and_wayland_gone",
                                {"DISPLAY=@DEAD_X@", "WAYLAND_DISPLAY=no-compositor-here"}},
                      StartCase{"x_display_that_never_answers", {"DISPLAY=@SILENT_X@"}},
                      // Passed over for Wayland, which is gone too.
                      StartCase{"x_display_that_never_answers_and_wayland_gone",
                                {"DISPLAY=@SILENT_X@", "WAYLAND_DISPLAY=no-compositor-here"}},
                      StartCase{"wayland_compositor_gone",
                                {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=no-compositor-here"}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test
