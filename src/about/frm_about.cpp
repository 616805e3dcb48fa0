// The About window is still being written: until it lands the help button shows nothing.
#include "about/frm_about.h"
namespace tasmira {
AboutWindow::AboutWindow(platform::ProgramStart* p) : programStart_(p) {}
AboutWindow::~AboutWindow() = default;
void AboutWindow::open() {}
bool AboutWindow::isVisible() const { return false; }
void AboutWindow::hide() {}
void AboutWindow::close() {}
}
namespace tasmira {
bool frmAbout::eventFilter(QObject* o, QEvent* e) { return QDialog::eventFilter(o, e); }
void frmAbout::mouseMoveEvent(QMouseEvent*) {}
void frmAbout::paintEvent(QPaintEvent*) {}
}
