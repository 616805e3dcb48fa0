#include "platform/working_bitmap.h"

#include "platform/temporary_files.h"
#include "reduction/rules.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tasmira::platform {

QString workingFolder() {
    // The generic cache folder, not the application's: the folder is the
    // program's whatever the name of the process that runs it (a test).
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    const QString folder = cache + QStringLiteral("/tasmira");
    if (!QDir().mkpath(folder)) return {};
    return folder;
}

QString workingBitmapName(int k) {
    if (k <= 1) return rules::kWorkingBitmapName;
    return QStringLiteral("tmp-%1.bmp").arg(k);
}

std::unique_ptr<WorkingBitmap> WorkingBitmap::claim(const QString& folder) {
    if (folder.isEmpty()) return nullptr;
    // What copies killed in the middle of their work left: a working bitmap
    // on its way, a link to a photo of an odd name. A live copy's stay.
    static ClearedFolders cleared;
    cleared.clearOnce(folder);
    for (int k = 1; k <= kMaxHolders; ++k) {
        const QString bitmap = folder + QLatin1Char('/') + workingBitmapName(k);
        const QByteArray lock = QFile::encodeName(bitmap + QStringLiteral(".lock"));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // A link or a folder planted at that name: try the next one.
            if (errno == ELOOP || errno == EISDIR || errno == EMLINK) continue;
            return nullptr;  // the folder cannot be written
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) return std::unique_ptr<WorkingBitmap>(new WorkingBitmap(bitmap, fd));
        const int why = errno;
        ::close(fd);
        // Held by another window or running copy: try the next name.
        if (why != EWOULDBLOCK) return nullptr;
    }
    return nullptr;
}

WorkingBitmap::~WorkingBitmap() {
    // Closing the only descriptor of the lock file ends the lock. The lock
    // file stays: removing it could let two holders lock two different
    // files of the same name.
    if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace tasmira::platform
