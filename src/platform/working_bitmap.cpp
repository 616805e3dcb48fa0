#include "platform/working_bitmap.h"

#include "platform/file_names.h"
#include "platform/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    if (k <= 1) return kWorkingBitmapName;
    return QStringLiteral("tmp-%1.bmp").arg(k);
}

namespace {

// Takes the lock of a working bitmap without waiting; the descriptor, or
// -1 (errno set: EWOULDBLOCK when another holds it).
int lockBitmap(const QString& bitmap) {
    const QByteArray lock = QFile::encodeName(bitmap + QStringLiteral(".lock"));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return fd;
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
}

}  // namespace

void clearWorkingFolder(const QString& folder) {
    if (folder.isEmpty()) return;
    removeStaleTemporaries(folder);
    // A bitmap whose lock nobody holds is what a copy that ended left: it
    // is removed under the lock, so that no copy claims it meanwhile.
    for (int k = 1; k <= WorkingBitmap::kMaxHolders; ++k) {
        const QString bitmap = folder + QLatin1Char('/') + workingBitmapName(k);
        const QByteArray b = QFile::encodeName(bitmap);
        struct stat st;
        const bool hasBitmap = ::lstat(b.constData(), &st) == 0;
        if (!hasBitmap &&
            ::lstat(QFile::encodeName(bitmap + QStringLiteral(".lock")).constData(), &st) != 0)
            break;  // neither bitmap nor lock: the names end here
        if (!hasBitmap || !S_ISREG(st.st_mode)) continue;
        const int fd = lockBitmap(bitmap);
        if (fd < 0) continue;  // held by a running copy
        ::unlink(b.constData());
        ::close(fd);
    }
}

std::unique_ptr<WorkingBitmap> WorkingBitmap::claim(const QString& folder) {
    if (folder.isEmpty()) return nullptr;
    // What copies killed in the middle of their work left: a working bitmap
    // on its way, a link to a photo of an odd name. A live copy's stay.
    static QSet<QString> cleared;
    if (!cleared.contains(folder)) {
        cleared.insert(folder);
        clearWorkingFolder(folder);
    }
    for (int k = 1; k <= kMaxHolders; ++k) {
        const QString bitmap = folder + QLatin1Char('/') + workingBitmapName(k);
        const QByteArray lock = QFile::encodeName(bitmap + QStringLiteral(".lock"));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // A link or a folder planted at that name: try the next one.
            if (errno == ELOOP || errno == EISDIR || errno == EMLINK) continue;
            return nullptr;  // the folder cannot be written
        }
        ::close(fd);
        const int held = lockBitmap(bitmap);
        if (held >= 0) {
            removeWhenProgramEnds(bitmap);
            return std::unique_ptr<WorkingBitmap>(new WorkingBitmap(bitmap, held));
        }
        // Held by another window or running copy: try the next name.
        if (errno != EWOULDBLOCK) return nullptr;
    }
    return nullptr;
}

WorkingBitmap::~WorkingBitmap() {
    // The full-size picture goes while the lock still keeps the name ours.
    // Closing the only descriptor of the lock file ends the lock. The lock
    // file stays: removing it could let two holders lock two different
    // files of the same name.
    ::unlink(QFile::encodeName(path_).constData());
    keepWhenProgramEnds(path_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace tasmira::platform
