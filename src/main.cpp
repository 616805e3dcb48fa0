// Tasmira: makes photos small enough to send by e-mail or put on a server.
#include "mainwindow/form1.h"
#include "mainwindow/open_path.h"
#include "platform/display_session.h"
#include "platform/file_system.h"
#include "platform/graphical_session.h"
#include "platform/platform.h"
#include "platform/temporary_files.h"
#include "platform/working_bitmap.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

int main(int argc, char** argv) {
    // X11 where the desktop offers it beside Wayland; the choice is not
    // handed down to the programs started from here (the web browser).
    const tasmira::platform::DisplaySession session =
        tasmira::platform::displaySessionFromEnvironment();
    // An X server that takes the connection and never answers would hold
    // the program with no window and no word: given up after 2 s.
    if (tasmira::platform::noDisplayAnswers(session)) {
        tasmira::platform::reportNoGraphicalSession();
        return tasmira::platform::kNoGraphicalSessionStatus;
    }
    const std::string display = tasmira::platform::chooseQtPlatform(session);
    if (!display.empty()) qputenv("QT_QPA_PLATFORM", display.c_str());
    // Without a graphical session: one line and status 1, not Qt's abort.
    if (tasmira::platform::saidNoGraphicalSession(argc, argv))
        return tasmira::platform::kNoGraphicalSessionStatus;
    tasmira::platform::PlatformStartGuard startGuard;
    QApplication app(argc, argv);
    startGuard.release();
    if (!display.empty()) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("tasmira"));
    // The desktop finds the launcher, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TASMIRA_APP_ID));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setQuitOnLastWindowClosed(false);

    // The end of a session ends the program as its quit button does, from
    // here on: a signal that comes before the window runs ends it once the
    // event loop starts.
    tasmira::platform::quitOnEndSignals();
    // What copies that ended without their clear-up left in the cache
    // folder: working bitmaps, temporary files and links nobody holds.
    tasmira::platform::clearWorkingFolder(tasmira::platform::workingFolder());
    // And what they left in the home trash in the middle of keeping a file.
    tasmira::platform::clearHomeTrashLitter();
    int status = 0;
    {
        tasmira::platform::RealPlatform platform;
        tasmira::Form1 form(platform.services(), QDir::currentPath());
        form.show();
        // "Open with Tasmira": a photo or a folder given as the argument.
        form.openPath(tasmira::opening::startArgument(QApplication::arguments()));
        status = app.exec();
    }
    // The window has let go of its working bitmap; its links and lock files.
    tasmira::platform::removeOwnTemporaries();
    return status;
}
