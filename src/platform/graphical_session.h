// Whether the program can open its window at all: a check before the
// application object is made, and a guard while it is made. Without a
// graphical session the program says so in one line and ends with status 1,
// instead of Qt's abort and its core file.
#pragma once

#include <QByteArray>
#include <QString>

namespace tasmira::platform {

// What decides whether a window can be shown, read before Qt starts.
struct SessionSettings {
    QByteArray display;         // DISPLAY: the X server
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY: the Wayland compositor
    // The platform asked of Qt: the -platform argument, else QT_QPA_PLATFORM.
    // It may list several to try in turn ("wayland;xcb"), each maybe with
    // options after a colon ("xcb:nomitshm").
    QByteArray platform;
};

// The settings of this process: its environment and its arguments.
SessionSettings sessionSettings(int argc, const char* const* argv);

// True when no window can be shown: no platform asked for and neither an X
// display nor a Wayland one, or only X asked for and no X display. Any other
// platform asked for by name (offscreen, wayland, vnc…) is Qt's to try.
bool graphicalSessionMissing(const SessionSettings& settings);

// The program's status when it cannot open its window.
inline constexpr int kNoGraphicalSessionStatus = 1;

// The line that says so, in French, and in English.
QString noGraphicalSessionFrench();
QString noGraphicalSessionEnglish();

// Writes the French line, then the English one, on the error output.
void reportNoGraphicalSession();

// For this process: when graphicalSessionMissing(), reports it and returns
// true.
bool saidNoGraphicalSession(int argc, const char* const* argv);

// While it is held, a platform that fails to start (a DISPLAY naming a
// server that is gone, a compositor that refuses the connection) ends the
// program with the lines above and kNoGraphicalSessionStatus, where Qt
// would abort. Qt's own warnings, which say why, still go out before them.
// Hold it only while the application object is made: a later fatal error
// is not a missing session.
class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard() { release(); }
    void release();

    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

private:
    bool held_ = true;
};

}  // namespace tasmira::platform
