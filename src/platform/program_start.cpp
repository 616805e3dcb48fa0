/*
 * Hands the address to Qt's desktop services; whether opening succeeded is not reported.
 */
#include "platform/program_start.h"

#include <QDesktopServices>

namespace tasmira::platform {

void ProgramStart::openWebAddress(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace tasmira::platform
