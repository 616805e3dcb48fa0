// Whether two files hold the same bytes: a new photo made again from the
// same photo with the same settings is the earlier one byte for byte, and
// then takes nothing's place.
#pragma once

#include <QString>

namespace tasmira::platform {

// Whether the regular files at `a` and `b` hold the same bytes. Links are
// not followed; anything that cannot be read whole (a missing file, a
// link, a pipe, a read that fails) counts as different.
bool sameContents(const QString& a, const QString& b);

}  // namespace tasmira::platform
