// Rules of file names that the file system service and the program's rules
// share: joining a folder and a name, matching the file list's patterns,
// the French order of names, and the working bitmap's name. Pure: no file
// is touched.
#pragma once

#include <QString>

namespace tasmira::platform {

// Joins a folder and a name with "/"; the separator is added even when the
// folder already ends in one, as a drive's root does.
QString joinPath(const QString& folder, const QString& name);

// Whether a name matches one of the patterns (";"-separated wildcards,
// letter case ignored).
bool matchesPatterns(const QString& fileName, const QString& patterns);

// Orders file names as a French reader expects: alphabetically with
// accents and case ignored ("Étoile" among the E), then accents, then
// case (lower case first). Two different names never compare equal.
bool fileNameLess(const QString& a, const QString& b);

// The working bitmap's name; a photo of that exact name (case counts) is
// refused, whatever its folder.
inline const QString kWorkingBitmapName = QStringLiteral("tmp.bmp");

}  // namespace tasmira::platform
