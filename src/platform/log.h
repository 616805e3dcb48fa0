// The program's log: one logging category, "tasmira.reduction", whose
// warnings (a reduction that wrote nothing, with its reason) go to the
// standard error, which the desktop's journal keeps. Its debug level, off
// unless turned on (QT_LOGGING_RULES="tasmira.reduction.debug=true"),
// adds what the photo libraries (Exiv2, lcms2) say of the files they read.
#pragma once

#include <QLoggingCategory>

namespace tasmira::platform {
Q_DECLARE_LOGGING_CATEGORY(reductionLog)
}  // namespace tasmira::platform
