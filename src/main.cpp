// Tasmira: makes photos small enough to send by e-mail or put on a server.
#include "mainwindow/form1.h"
#include "platform/graphical_session.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

int main(int argc, char** argv) {
    // Without a graphical session: one line and status 1, not Qt's abort.
    if (tasmira::platform::saidNoGraphicalSession(argc, argv))
        return tasmira::platform::kNoGraphicalSessionStatus;
    tasmira::platform::PlatformStartGuard startGuard;
    QApplication app(argc, argv);
    startGuard.release();
    QApplication::setApplicationName(QStringLiteral("tasmira"));
    // The desktop finds the launcher, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TASMIRA_APP_ID));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setQuitOnLastWindowClosed(false);

    tasmira::platform::RealPlatform platform;
    tasmira::Form1 form(platform.services(), QDir::currentPath());
    form.show();
    return app.exec();
}
