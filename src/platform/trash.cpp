// The desktop's trash, as the freedesktop.org trash layout has it, and
// putting a finished file in place of an earlier one.
//
// A trash is a folder with two sub-folders: "files", which holds the
// trashed files, and "info", which holds for each one a "<name>.trashinfo"
// file giving its original path and the time it was trashed. The record
// is written whole and flushed under a temporary name of ours in "info"
// first; a second name for it, "<name>.trashinfo", then reserves the name
// in "files" (a hard link cannot replace anything); only then does the
// file get its name in "files", and the temporary name goes. A record
// without its file can thus only stand while its temporary name does, and
// a run that finds the temporary name of a process that is gone removes
// both (the record only when its file never came).
#include "platform/file_system.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tasmira::platform {

namespace {

QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

bool lstatOf(const QString& path, struct stat& st) {
    return ::lstat(bytes(path).constData(), &st) == 0;
}

TrashFailure failureOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return TrashFailure::Full;
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO:
    case ELOOP:
    case ENOTDIR: return TrashFailure::Unreadable;
    default: return TrashFailure::Other;
    }
}

// A folder that is ours alone: a real folder (no link), owned by us.
bool isOwnFolder(const QString& path) {
    struct stat st;
    return lstatOf(path, st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Makes a folder readable by us alone when it is missing; true when it is
// then a folder of ours. On failure `why` says what is wrong with it.
bool makeOwnFolder(const QString& path, TrashFailure& why) {
    if (::mkdir(bytes(path).constData(), 0700) != 0 && errno != EEXIST) {
        why = failureOf(errno);
        return false;
    }
    if (isOwnFolder(path)) return true;
    why = TrashFailure::Unreadable;  // a file, a link or another's folder
    return false;
}

// A trash folder ready for use: it and its "files" and "info" folders.
bool makeTrash(const QString& trash, TrashFailure& why) {
    return makeOwnFolder(trash, why) && makeOwnFolder(trash + QStringLiteral("/files"), why) &&
           makeOwnFolder(trash + QStringLiteral("/info"), why);
}

// The home trash, made when missing; empty when it cannot be made. Only
// the data folder's missing parents and the trash itself are ever made.
QString homeTrash(TrashFailure& why) {
    why = TrashFailure::NoTrash;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) return {};
    if (!QFileInfo(data).isDir() && !QDir().mkpath(data)) return {};
    const QString trash = data + QStringLiteral("/Trash");
    struct stat st;
    // A plain file where the trash should be: there is no trash to be had.
    if (lstatOf(trash, st) && !S_ISDIR(st.st_mode)) return {};
    return makeTrash(trash, why) ? trash : QString();
}

// The top folder of the volume that holds `folder`: the highest folder
// above it on the same device.
QString topFolderOf(const QString& folder, dev_t device) {
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString up = QFileInfo(top).path();
        struct stat st;
        if (::stat(bytes(up).constData(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// The trash of another volume: $topdir/.Trash/$uid when the administrator
// made $topdir/.Trash (a real folder with the sticky bit), otherwise
// $topdir/.Trash-$uid; empty when neither can be used.
QString volumeTrash(const QString& top) {
    const QString base = top == QLatin1String("/") ? QString() : top;
    const QString uid = QString::number(::getuid());
    TrashFailure ignored;
    struct stat st;
    const QString shared = base + QStringLiteral("/.Trash");
    if (lstatOf(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (makeTrash(mine, ignored)) return mine;
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    return makeTrash(own, ignored) ? own : QString();
}

// Renames without replacing: fails with EEXIST when the new name is taken.
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = bytes(from), b = bytes(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename so (a network share): look first.
    struct stat st;
    if (::lstat(b.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

// Flushes a folder's entries (names made, renamed or removed) to the disk.
bool syncFolder(const QString& folder) {
    const int fd = ::open(bytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// "name", then "name.2", "name.3"... with the number before the ending:
// "Tasmira 1.jpg", "Tasmira 1.2.jpg".
QString numberedName(const QString& name, qint64 k) {
    if (k <= 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return name + QLatin1Char('.') + QString::number(k);
    return name.left(dot) + QLatin1Char('.') + QString::number(k) + name.mid(dot);
}

QString infoPathOf(const QString& trash, const QString& name) {
    return trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
}

// The first number whose record name is free, found in as many looks as
// the number has binary digits, not one look per entry: the numbers in use
// are most often 1 to some n.
qint64 firstFreeNumber(const QString& trash, const QString& name) {
    const auto taken = [&](qint64 k) {
        struct stat st;
        return lstatOf(infoPathOf(trash, numberedName(name, k)), st);
    };
    if (!taken(1)) return 1;
    qint64 low = 1, high = 2;  // taken(low); high to be looked at
    while (taken(high)) {
        low = high;
        if (high > (qint64(1) << 40)) return high + 1;
        high *= 2;
    }
    while (high - low > 1) {
        const qint64 mid = low + (high - low) / 2;
        (taken(mid) ? low : high) = mid;
    }
    return high;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes a new file of ours, flushed; false (errno set) when it cannot, and
// then nothing is left.
bool writeNewFile(const QString& path, const QByteArray& data) {
    const QByteArray p = bytes(path);
    const int fd =
        ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(p.constData());
        errno = error;
    }
    return ok;
}

// Copies a file (a link as a link) to a new name, through a temporary name
// of ours beside it, flushed before it takes the name; false (errno set)
// when it cannot, and then nothing is left.
bool copyTo(const QString& from, const QString& to) {
    struct stat st;
    if (!lstatOf(from, st)) return false;
    const QString draft =
        QFileInfo(to).path() + QLatin1Char('/') + temporaryName(QStringLiteral("copy"));
    const QByteArray d = bytes(draft);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(st.st_size + 1, '\0');
        const ssize_t n = ::readlink(bytes(from).constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) return false;
        target.truncate(n);
        if (::symlink(target.constData(), d.constData()) != 0) return false;
    } else if (S_ISREG(st.st_mode)) {
        const int in = ::open(bytes(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return false;
        const int out =
            ::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0) {
            ::close(in);
            return false;
        }
        bool ok = true;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            if (!writeAll(out, buffer, n)) {
                ok = false;
                break;
            }
        }
        ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
        const int error = errno;
        ::close(in);
        ok = ::close(out) == 0 && ok;
        if (!ok) {
            ::unlink(d.constData());
            errno = error;
            return false;
        }
    } else {
        errno = EPERM;  // a folder, a pipe, a device: no copy
        return false;
    }
    if (renameNoReplace(draft, to)) return true;
    const int error = errno;
    ::unlink(d.constData());
    errno = error;
    return false;
}

// Clears what a copy of the program killed during a move to this trash
// left: its temporary records, and the record each reserved when its file
// never reached "files"; its half-made copies in "files".
void clearOwnOrphans(const QString& trash) {
    const QString infoFolder = trash + QStringLiteral("/info");
    const QDir info(infoFolder);
    for (const QString& name : info.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray raw = bytes(name);
        if (!isStaleTemporary(raw)) continue;
        const QString draft = info.filePath(name);
        struct stat st;
        if (!lstatOf(draft, st) || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (st.st_nlink > 1) {
            // The record it reserved is the other name of the same file.
            for (const QString& other :
                 info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files | QDir::Hidden)) {
                struct stat o;
                const QString record = info.filePath(other);
                if (!lstatOf(record, o) || o.st_ino != st.st_ino || o.st_dev != st.st_dev) continue;
                const QString file =
                    trash + QStringLiteral("/files/") + other.chopped(int(sizeof ".trashinfo" - 1));
                struct stat f;
                if (!lstatOf(file, f)) ::unlink(bytes(record).constData());
            }
        }
        ::unlink(bytes(draft).constData());
    }
    removeStaleTemporaries(trash + QStringLiteral("/files"));
}

}  // namespace

std::optional<TrashEntry> FileSystem::trash(const QString& path, bool keep, const QString& as) {
    trashFailure_ = TrashFailure::Other;
    struct stat file;
    if (!lstatOf(path, file)) return std::nullopt;

    // No home trash, no trash at all: nothing may be written elsewhere.
    const QString home = homeTrash(trashFailure_);
    if (home.isEmpty()) return std::nullopt;
    trashFailure_ = TrashFailure::Other;
    struct stat homeStat;
    if (::stat(bytes(home).constData(), &homeStat) != 0) return std::nullopt;

    // The file's real place: its folder without links, and its own name.
    const QFileInfo info(as.isEmpty() ? path : as);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return std::nullopt;
    const QString original =
        (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + info.fileName();

    // A volume without a trash of its own sends its files home, copied.
    QString trash =
        file.st_dev == homeStat.st_dev ? home : volumeTrash(topFolderOf(folder, file.st_dev));
    if (trash.isEmpty()) trash = home;
    if (clearedTrashes_.firstTime(trash)) clearOwnOrphans(trash);

    const QByteArray record =
        QByteArrayLiteral("[Trash Info]\nPath=") +
        QUrl::toPercentEncoding(original, QByteArrayLiteral("/")) +
        QByteArrayLiteral("\nDeletionDate=") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
        QByteArrayLiteral("\n");
    const QString infoFolder = trash + QStringLiteral("/info");
    const QString filesFolder = trash + QStringLiteral("/files");
    const QString draft = infoFolder + QLatin1Char('/') + temporaryName(QStringLiteral("record"));
    const QByteArray draftBytes = bytes(draft);
    if (!writeNewFile(draft, record)) {
        trashFailure_ = failureOf(errno);
        return std::nullopt;
    }
    const auto fail = [&](int error) {
        ::unlink(draftBytes.constData());
        trashFailure_ = failureOf(error);
        return std::nullopt;
    };

    qint64 k = firstFreeNumber(trash, info.fileName());
    for (;; ++k) {
        const QString name = numberedName(info.fileName(), k);
        const QString infoPath = infoPathOf(trash, name);
        const QString inTrash = filesFolder + QLatin1Char('/') + name;
        if (::link(draftBytes.constData(), bytes(infoPath).constData()) != 0) {
            if (errno == EEXIST) continue;  // that name is taken: the next one
            return fail(errno);
        }
        syncFolder(infoFolder);

        bool placed;
        if (keep) {
            placed = ::link(bytes(path).constData(), bytes(inTrash).constData()) == 0;
            // No second name across volumes, on a volume without hard links,
            // or for a file the system lets only its owner link: a copy.
            if (!placed &&
                (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP))
                placed = copyTo(path, inTrash);
        } else {
            placed = renameNoReplace(path, inTrash);
            if (!placed && errno == EXDEV && copyTo(path, inTrash)) {
                placed = ::unlink(bytes(path).constData()) == 0;
                if (!placed) ::unlink(bytes(inTrash).constData());
            }
        }
        if (!placed) {
            const int error = errno;
            ::unlink(bytes(infoPath).constData());
            if (error == EEXIST) continue;  // a file without its record
            return fail(error);
        }
        syncFolder(filesFolder);
        if (!keep) syncFolder(QFileInfo(path).absolutePath());
        ::unlink(draftBytes.constData());
        trashFailure_ = TrashFailure::None;
        return TrashEntry{infoPath, inTrash, file.st_dev, file.st_ino};
    }
}

bool FileSystem::moveToTrash(const QString& path) {
    return trash(path, false).has_value();
}

std::optional<TrashEntry> FileSystem::keepInTrash(const QString& path) {
    return trash(path, true);
}

void FileSystem::discard(const TrashEntry& entry) {
    // The record first: a record is never left without its file.
    if (!entry.info.isEmpty()) ::unlink(bytes(entry.info).constData());
    ::unlink(bytes(entry.inTrash).constData());
}

FileSystem::Placing FileSystem::putInPlace(const QString& finished, const QString& target) {
    const QString folder = QFileInfo(target).path();
    clearedOutputs_.clearOnce(folder);
    const QByteArray from = bytes(finished), to = bytes(target);
    // Each round either places the file, or finds a file at its name, keeps
    // that one in the trash and puts the new one over it in one step.
    // Another copy of the program may put a file there between two steps;
    // that one goes to the trash too.
    for (int round = 0; round < 8; ++round) {
        if (renameNoReplace(finished, target)) {
            syncFolder(folder);
            return Placing::Placed;
        }
        if (errno != EEXIST) return Placing::Failed;
        const std::optional<TrashEntry> kept = keepInTrash(target);
        if (!kept) {
            struct stat st;
            if (!lstatOf(target, st)) continue;  // gone meanwhile: the name is free
            return Placing::EarlierKept;
        }
        // The exchange leaves what stood at the name at the finished file's
        // name, to be looked at; where the file system cannot exchange, a
        // plain rename replaces it.
        bool exchanged =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
        bool placed = exchanged;
        if (!exchanged && (errno == EINVAL || errno == ENOSYS))
            placed = ::rename(from.constData(), to.constData()) == 0;
        if (!placed) {
            const int error = errno;
            struct stat st;
            // The earlier file left the name meanwhile: its trash entry holds
            // it, and the next round places the new one.
            if (error == ENOENT && lstatOf(finished, st) && !lstatOf(target, st)) continue;
            discard(*kept);
            return Placing::Failed;
        }
        syncFolder(folder);
        if (!exchanged) return Placing::Placed;
        struct stat out;
        if (!lstatOf(finished, out)) return Placing::Placed;
        if (out.st_dev == kept->device && out.st_ino == kept->inode) {
            ::unlink(from.constData());  // the trash holds it
            return Placing::Placed;
        }
        // Another copy's file took the name between two steps: it goes to
        // the trash as well, as a file of that name.
        trash(finished, false, target);
        return Placing::Placed;
    }
    return Placing::Failed;
}

}  // namespace tasmira::platform
