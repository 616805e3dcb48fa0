#include "platform/window_manager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef TASMIRA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace tasmira::platform {

namespace {

// Whether the left button is held down now. On X11 the window manager
// holds the pointer during a move and the program sees no input, so the
// X server is asked; elsewhere the toolkit's own view has to do.
bool leftButtonHeld() {
#ifdef TASMIRA_HAVE_XCB
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        xcb_connection_t* c = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (screen) {
            xcb_query_pointer_reply_t* reply =
                xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
            if (reply) {
                const bool held = reply->mask & XCB_BUTTON_MASK_1;
                std::free(reply);
                return held;
            }
        }
        return false;
    }
#endif
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

// How often the button is looked at during a move.
constexpr int kMoveWatchMilliseconds = 10;

}  // namespace

void WindowManager::keepOnTop(QWidget* window) {
    // Setting the flag on the native window changes its stacking in place;
    // setting it on the widget would hide and re-create the window.
    if (QWindow* handle = window->windowHandle()) {
        if (!(handle->flags() & Qt::WindowStaysOnTopHint))
            handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
    }
    window->show();
}

void WindowManager::startMove(QWidget* window, std::function<void()> moveEnded) {
    QWindow* handle = window->windowHandle();
    if (!handle || !handle->startSystemMove()) {
        moveEnded();
        return;
    }
    // The toolkit returns at once and says nothing when the window manager
    // lets the window go; the move lasts as long as the left button is
    // held, so the button is watched. The watch dies with the window.
    auto* watch = new QTimer(window);
    watch->setInterval(kMoveWatchMilliseconds);
    QObject::connect(watch, &QTimer::timeout, window, [watch, moveEnded = std::move(moveEnded)] {
        if (leftButtonHeld()) return;
        watch->stop();
        watch->deleteLater();
        moveEnded();
    });
    watch->start();
}

void WindowManager::endProgram() {
    QCoreApplication::exit(0);
}

}  // namespace tasmira::platform
