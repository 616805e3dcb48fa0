/*
 * Picks the sound's path from two places relative to the program's folder, using the caller's
 * existence test, so the rule can be checked without touching the disk.
 */
#include "platform/data_files.h"

#include <QDir>

namespace tasmira::platform {

namespace {
QString inFolder(const QString& folder, const QString& relative) {
    // cleanPath resolves "..": "/usr/bin" with "../share/tasmira/son" gives
    // "/usr/share/tasmira/son".
    return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}
}  // namespace

QString soundFile(const QString& programDir, const std::function<bool(const QString&)>& exists) {
    const QString beside = inFolder(programDir, QStringLiteral("son"));
    if (exists(beside)) return beside;
    const QString installed = inFolder(programDir, QStringLiteral("../share/tasmira/son"));
    if (exists(installed)) return installed;
    return beside;
}

}  // namespace tasmira::platform
