// Opens a web address in the user's web browser, directly (no command line
// and no shell), without waiting for the browser.
#pragma once

#include <QUrl>

namespace tasmira::platform {

class ProgramStart {
public:
    virtual ~ProgramStart() = default;
    virtual void openWebAddress(const QUrl& url);
};

}  // namespace tasmira::platform
