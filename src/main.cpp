// Tasmira: makes photos small enough to send by e-mail or put on a server.
#include "mainwindow/form1.h"
#include "platform/platform.h"
#include "platform/temporary_files.h"
#include "platform/working_bitmap.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tasmira"));
    // The desktop finds the launcher, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TASMIRA_APP_ID));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setQuitOnLastWindowClosed(false);

    // Temporary files that copies killed at work left in the cache folder.
    tasmira::platform::removeStaleTemporaries(tasmira::platform::workingFolder());
    tasmira::platform::RealPlatform platform;
    tasmira::Form1 form(platform.services(), QDir::currentPath());
    form.show();
    return app.exec();
}
