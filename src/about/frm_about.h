// The About window: the program's name and version, why and how it makes
// photos smaller, an author line and a link to the program's web site.
#pragma once

#include "mainwindow/controls.h"
#include "mainwindow/placement.h"
#include "platform/program_start.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QLabel;
class QPushButton;

namespace tasmira {

// The link to the web site: it takes the focus with Tab, shows a focus mark,
// and Enter or Space opens it like a click. Assistive technology knows it
// as a link.
class LinkLabel : public Label {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(platform::ProgramStart* programStart, QWidget* parent = nullptr);

    // Background colours of the link: at rest, and under the pointer.
    static constexpr uint32_t kLinkAtRest = 0x00C0C0FF;
    static constexpr uint32_t kLinkUnderPointer = 0x00C0FFC0;

    QLabel* picIcon = nullptr;
    QPushButton* cmdOK = nullptr;
    Label* Label10 = nullptr;
    Label* Label9 = nullptr;
    Label* Label8 = nullptr;
    Label* Label7 = nullptr;
    Label* Label6 = nullptr;
    Label* Label5 = nullptr;
    Label* Label4 = nullptr;
    Label* Label3 = nullptr;
    Label* lblvexlo = nullptr;
    Label* Label24 = nullptr;
    Label* Label23 = nullptr;
    Label* Label22 = nullptr;
    Label* Label21 = nullptr;
    Label* Label2 = nullptr;
    Label* Label1 = nullptr;

    // The link's background colour now.
    QColor linkColor() const;

    // Handlers.
    void Form_MouseMove();
    void lblvexlo_MouseMove();
    void lblvexlo_Click();
    void cmdOK_Click();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The window keeps its one size: a maximized or full-screen state that
    // the desktop's title bar asks for is given back at once.
    void keepNormalState(Qt::WindowState state);
    void askNormalState();
    // Once the window manager has framed the shown window, moves it as
    // little as needed for it to lie on the screen's available area with
    // the frame it really has; the frame is remembered for the next window.
    void keepOnScreen();

    platform::ProgramStart* programStart_;
    bool stateWatched_ = false;
    // Whether the window has let go of its fixed size for a maximized or
    // full-screen state it was put in.
    bool enlarged_ = false;
    // Whether the window waits for its first exposure since it was shown.
    bool placeWhenExposed_ = false;
    // Whether the window shown has yet to be seen framed where it should
    // be: until then, it is placed again as it moves on the screen (the
    // window manager often reports the frame after it has shown the window,
    // by a click later than from the keyboard).
    bool framePending_ = false;
    // Times the window was moved since it was shown, to lie on the screen.
    int placings_ = 0;
    static constexpr int kMostPlacings = 4;
};

// The one About window of the program: made on first use, shown again while
// it exists (shown or hidden), made anew after OK has closed it.
class AboutWindow {
public:
    explicit AboutWindow(platform::ProgramStart* programStart);
    ~AboutWindow();

    // Shows the window (making it if needed) and brings it to the front;
    // returns at once, the main window stays usable.
    void open();
    // True only while the window exists and is shown.
    bool isVisible() const;
    // Takes the window off the screen; it keeps its state.
    void hide();
    // Destroys the window if it exists.
    void close();
    // The window, or null when none exists.
    frmAbout* window() const { return window_.data(); }

private:
    platform::ProgramStart* programStart_;
    QPointer<frmAbout> window_;
};

}  // namespace tasmira
