// Where the program finds the files it ships with, in the build tree as
// once installed. Pure rules: the caller says which files exist.
#pragma once

#include <QString>

#include <functional>

namespace tasmira::platform {

// The sound played after a reduction: "son" beside the program (the build
// tree, or a program copied into a folder of its own), else in the shared
// data folder of an install, programDir/../share/tasmira. When neither
// exists, the path beside the program, which the sound service skips.
QString soundFile(const QString& programDir, const std::function<bool(const QString&)>& exists);

}  // namespace tasmira::platform
