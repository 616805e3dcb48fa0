// What the program asks of the window manager and of the application as a
// whole: keep a window above the others, let the user drag it, end the
// program. Tests replace it to see the requests without a desktop.
#pragma once

#include <functional>

class QWidget;

namespace tasmira::platform {

class WindowManager {
public:
    virtual ~WindowManager() = default;
    // The window joins the windows kept above all others and stays there; it
    // is not moved, resized or activated, and it is shown.
    virtual void keepOnTop(QWidget* window);
    // The window follows the pointer until the left button goes up; then
    // `moveEnded` is called (at once when no move could be started).
    virtual void startMove(QWidget* window, std::function<void()> moveEnded);
    // Ends the program: the event loop stops and no further handler runs.
    virtual void endProgram();
};

}  // namespace tasmira::platform
