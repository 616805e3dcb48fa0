#include "platform/window_manager.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

namespace tasmira::platform {

void WindowManager::keepOnTop(QWidget* window) {
    // Setting the flag on the native window changes its stacking in place;
    // setting it on the widget would hide and re-create the window.
    if (QWindow* handle = window->windowHandle()) {
        if (!(handle->flags() & Qt::WindowStaysOnTopHint))
            handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
    }
    window->show();
}

void WindowManager::startMove(QWidget* window) {
    if (QWindow* handle = window->windowHandle()) handle->startSystemMove();
}

void WindowManager::endProgram() {
    QCoreApplication::exit(0);
}

}  // namespace tasmira::platform
