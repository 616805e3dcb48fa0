// The desktop's trash, as the freedesktop.org trash layout has it, and
// putting a finished file in place of an earlier one.
//
// A trash is a folder with two sub-folders: "files", which holds the
// trashed files, and "info", which holds for each one a "<name>.trashinfo"
// file giving its original path and the time it was trashed. The record
// is written whole and flushed under a temporary name of ours in "info"
// first; a second name for it, "<name>.trashinfo", then reserves the name
// in "files" (a hard link cannot replace anything); only then does the
// file get its name in "files", and the temporary name goes. On a volume
// without hard links (exFAT, FAT) the record is written a second time under
// its final name, never replacing one, and the file is copied. A record
// without its file can thus only stand while its temporary name does; the
// writer holds that name by a lock for as long as it works, and a run that
// finds it unheld removes both (the record only when its file never came).
//
// A record in a volume's own trash gives the file's path from the volume's
// top folder, so that the volume may be mounted elsewhere; the home trash
// gives it whole.
#include "platform/file_system.h"
#include "platform/same_contents.h"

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

// A small file's bytes (a record), never through a link.
QByteArray fileContents(const QString& path) {
    const int fd = ::open(bytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while (out.size() < (1 << 16) &&
           ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) out.append(buffer, n);
    ::close(fd);
    return out;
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
// the data folder's missing parents and the trash itself are ever made. A
// trash that is the user's own link to a folder of the user's is used, as
// the desktop's own tools use it.
QString homeTrash(TrashFailure& why) {
    why = TrashFailure::NoTrash;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) return {};
    if (!QFileInfo(data).isDir() && !QDir().mkpath(data)) return {};
    const QString trash = data + QStringLiteral("/Trash");
    struct stat st;
    if (lstatOf(trash, st) && S_ISLNK(st.st_mode)) {
        struct stat target;
        if (st.st_uid != ::getuid() || ::stat(bytes(trash).constData(), &target) != 0 ||
            !S_ISDIR(target.st_mode) || target.st_uid != ::getuid())
            return {};
        return makeOwnFolder(trash + QStringLiteral("/files"), why) &&
                       makeOwnFolder(trash + QStringLiteral("/info"), why)
                   ? trash
                   : QString();
    }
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
// False (errno set) when the folder cannot be opened or flushed.
bool syncFolder(const QString& folder) {
    const int fd = ::open(bytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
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

// Writes a new file, flushed, that replaces nothing; with `held`, the file
// is made held (createHeldFile) and its descriptor returned, to be closed
// once the file is no longer at work; otherwise 0. -1 (errno set) when it
// cannot, and then nothing is left.
int writeNewFile(const QString& path, const QByteArray& data, bool held) {
    const QByteArray p = bytes(path);
    const int fd =
        held ? createHeldFile(path)
             : ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    bool ok = writeAll(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (!held || !ok) {
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
    }
    if (!ok) {
        ::unlink(p.constData());
        errno = error;
        return -1;
    }
    return held ? fd : 0;
}

// Whether a failed link() says the volume has no hard links (exFAT, FAT,
// some network shares), or none for this file.
bool noHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Whether changing a file's mode failed only because the volume keeps no
// modes (FAT through FUSE; the kernel's FAT ignores them).
bool noModes(int error) {
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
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
        const int out = createHeldFile(draft);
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
        ok = ok && (::fchmod(out, st.st_mode & 07777) == 0 || noModes(errno)) && ::fsync(out) == 0;
        int error = errno;
        ::close(in);
        // Held until it has its name.
        if (ok && !renameNoReplace(draft, to)) {
            ok = false;
            error = errno;
        }
        if (::close(out) != 0 && ok) {
            ok = false;
            error = errno;
            ::unlink(bytes(to).constData());
        }
        if (!ok) {
            ::unlink(d.constData());
            errno = error;
            return false;
        }
        return true;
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
// left: its temporary records that nothing holds, and the record each
// reserved when its file never reached "files"; its half-made copies in
// "files". A file in "files" that has its record is never touched, whatever
// its name, nor is a record ("<name>.trashinfo").
void clearOwnOrphans(const QString& trash) {
    const QString infoFolder = trash + QStringLiteral("/info");
    const QString filesFolder = trash + QStringLiteral("/files");
    const QDir info(infoFolder);
    const auto fileOf = [&](const QString& record) {
        return filesFolder + QLatin1Char('/') + record.chopped(int(sizeof ".trashinfo" - 1));
    };
    const QStringList records =
        info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : info.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray raw = bytes(name);
        if (!temporaryMaker(raw) || name.endsWith(QLatin1String(".trashinfo"))) continue;
        const QString draft = info.filePath(name);
        const QByteArray d = bytes(draft);
        struct stat st;
        if (!lstatOf(draft, st) || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        const int fd = ::open(d.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat now;
        if (!takeUnlessHeld(fd) || ::fstat(fd, &now) != 0 || !lstatOf(draft, st) ||
            now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
            ::close(fd);  // at work in a running copy, or gone meanwhile
            continue;
        }
        // The record it reserved: the other name of the same file, or, where
        // the volume has no hard links, a record of the same bytes.
        QByteArray content;
        if (st.st_nlink <= 1) content = fileContents(draft);
        for (const QString& other : records) {
            const QString record = info.filePath(other);
            struct stat o, f;
            if (!lstatOf(record, o) || lstatOf(fileOf(other), f)) continue;
            // (A record cut short by the end of its writer is a start of
            // those bytes.)
            const bool same = st.st_nlink > 1 ? o.st_ino == st.st_ino && o.st_dev == st.st_dev
                                              : !content.isEmpty() && o.st_size <= st.st_size &&
                                                    content.startsWith(fileContents(record));
            if (same) ::unlink(bytes(record).constData());
        }
        ::unlink(d.constData());
        ::close(fd);
    }
    removeStaleTemporaries(filesFolder, [&](const QByteArray& name) {
        struct stat st;
        return lstatOf(infoPathOf(trash, QFile::decodeName(name)), st);
    });
}

// The entry of this trash that already holds the file under a second name
// (a run ended between keeping it and replacing it), found among the
// numbered names of `name` that have a record.
std::optional<TrashEntry> entryHolding(const QString& trash, const QString& name,
                                       const struct stat& file) {
    if (!S_ISREG(file.st_mode) || file.st_nlink < 2) return std::nullopt;
    const qint64 free = firstFreeNumber(trash, name);
    for (qint64 k = 1; k < free && k < 100000; ++k) {
        const QString numbered = numberedName(name, k);
        const QString inTrash = trash + QStringLiteral("/files/") + numbered;
        struct stat st;
        if (!lstatOf(inTrash, st) || st.st_ino != file.st_ino || st.st_dev != file.st_dev) continue;
        const QString info = infoPathOf(trash, numbered);
        if (!lstatOf(info, st)) continue;
        return TrashEntry{info, inTrash, file.st_dev, file.st_ino};
    }
    return std::nullopt;
}

}  // namespace

TrashResult FileSystem::trash(const QString& path, bool keep, const QString& as) {
    struct stat file;
    if (!lstatOf(path, file)) return TrashResult::failed(TrashFailure::Other, errno);

    // No home trash, no trash at all: nothing may be written elsewhere.
    TrashFailure noHome = TrashFailure::None;
    const QString home = homeTrash(noHome);
    if (home.isEmpty()) return TrashResult::failed(noHome);
    struct stat homeStat;
    if (::stat(bytes(home).constData(), &homeStat) != 0)
        return TrashResult::failed(TrashFailure::Other, errno);

    // The file's real place: its folder without links, and its own name.
    const QFileInfo info(as.isEmpty() ? path : as);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return TrashResult::failed(TrashFailure::Other);
    const QString original =
        (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + info.fileName();

    // A volume without a trash of its own sends its files home, copied.
    QString top;
    QString trash = home;
    if (file.st_dev != homeStat.st_dev) {
        top = topFolderOf(folder, file.st_dev);
        trash = volumeTrash(top);
        if (trash.isEmpty()) trash = home;
    }
    if (clearedTrashes_.firstTime(trash)) clearOwnOrphans(trash);

    // Kept already, by a run that ended before the new file took the name.
    if (keep)
        if (std::optional<TrashEntry> held = entryHolding(trash, info.fileName(), file))
            return {held, TrashFailure::None, 0, false};

    // In a volume's trash, the path from the volume's top folder.
    QString recorded = original;
    if (trash != home && top != QLatin1String("/") && original.startsWith(top + QLatin1Char('/')))
        recorded = original.mid(top.size() + 1);
    const QByteArray record =
        QByteArrayLiteral("[Trash Info]\nPath=") +
        QUrl::toPercentEncoding(recorded, QByteArrayLiteral("/")) +
        QByteArrayLiteral("\nDeletionDate=") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
        QByteArrayLiteral("\n");
    const QString infoFolder = trash + QStringLiteral("/info");
    const QString filesFolder = trash + QStringLiteral("/files");
    // The draft is held for as long as this run works on the entry (a new
    // name when another copy's clear-up took the first one at its birth).
    QString draft;
    int draftFd = -1;
    for (int attempt = 0; attempt < 8 && draftFd < 0; ++attempt) {
        draft = infoFolder + QLatin1Char('/') + temporaryName(QStringLiteral("record"));
        draftFd = writeNewFile(draft, record, true);
        if (draftFd < 0 && errno != EAGAIN && errno != EEXIST) break;
    }
    const QByteArray draftBytes = bytes(draft);
    if (draftFd < 0) return TrashResult::failed(failureOf(errno), errno);
    const auto fail = [&](int error, bool copying = false) {
        ::unlink(draftBytes.constData());
        ::close(draftFd);
        return TrashResult::failed(failureOf(error), error, copying);
    };

    bool links = true;  // whether the trash's volume makes hard links
    qint64 k = firstFreeNumber(trash, info.fileName());
    for (;; ++k) {
        const QString name = numberedName(info.fileName(), k);
        const QString infoPath = infoPathOf(trash, name);
        const QString inTrash = filesFolder + QLatin1Char('/') + name;
        const QByteArray infoBytes = bytes(infoPath);
        if (links && ::link(draftBytes.constData(), infoBytes.constData()) != 0) {
            if (errno == EEXIST) continue;  // that name is taken: the next one
            if (!noHardLinks(errno)) return fail(errno);
            links = false;
        }
        if (!links && writeNewFile(infoPath, record, false) < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        if (!syncFolder(infoFolder)) {
            const int error = errno;
            ::unlink(infoBytes.constData());
            return fail(error);
        }

        bool placed;
        bool copying = false;
        if (keep) {
            placed = ::link(bytes(path).constData(), bytes(inTrash).constData()) == 0;
            // No second name across volumes, on a volume without hard links,
            // or for a file the system lets only its owner link: a copy.
            if (!placed && (errno == EXDEV || noHardLinks(errno))) {
                copying = true;
                placed = copyTo(path, inTrash);
            }
        } else {
            placed = renameNoReplace(path, inTrash);
            if (!placed && errno == EXDEV) {
                copying = true;
                if (copyTo(path, inTrash)) {
                    copying = false;
                    placed = ::unlink(bytes(path).constData()) == 0;
                    if (!placed) ::unlink(bytes(inTrash).constData());
                }
            }
        }
        if (!placed) {
            const int error = errno;
            ::unlink(infoBytes.constData());
            if (error == EEXIST) continue;  // a file without its record
            return fail(error, copying);
        }
        if (!syncFolder(filesFolder) || (!keep && !syncFolder(QFileInfo(path).absolutePath()))) {
            // Not known to be on the disk: taken back out.
            const int error = errno;
            if (keep || !renameNoReplace(inTrash, path)) ::unlink(bytes(inTrash).constData());
            ::unlink(infoBytes.constData());
            return fail(error);
        }
        ::unlink(draftBytes.constData());
        ::close(draftFd);
        return {TrashEntry{infoPath, inTrash, file.st_dev, file.st_ino}, TrashFailure::None, 0,
                false};
    }
}

void clearHomeTrashLitter() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) return;
    const QString trash = data + QStringLiteral("/Trash");
    // Only a trash that is there already, and the user's: none is made here.
    struct stat st;
    if (::stat(bytes(trash).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid() || !isOwnFolder(trash + QStringLiteral("/info")) ||
        !isOwnFolder(trash + QStringLiteral("/files")))
        return;
    clearOwnOrphans(trash);
}

TrashResult FileSystem::moveToTrash(const QString& path) {
    return trash(path, false);
}

TrashResult FileSystem::keepInTrash(const QString& path) {
    return trash(path, true);
}

void FileSystem::discard(const TrashEntry& entry) {
    // The record first: a record is never left without its file.
    if (!entry.info.isEmpty()) ::unlink(bytes(entry.info).constData());
    ::unlink(bytes(entry.inTrash).constData());
}

FileSystem::PlacingResult FileSystem::putInPlace(const QString& finished, const QString& target) {
    const PlacingResult result = placeFile(finished, target);
    // Put in place, it is no temporary file any more; otherwise its maker
    // removes it.
    releaseTemporary(finished);
    return result;
}

FileSystem::PlacingResult FileSystem::placeFile(const QString& finished, const QString& target) {
    const QString folder = QFileInfo(target).path();
    clearedOutputs_.clearOnce(folder);
    const QByteArray from = bytes(finished), to = bytes(target);
    const auto failed = [](PlacingStep step, int error) {
        return PlacingResult{Placing::Failed, step, error, TrashFailure::None, false};
    };
    // The name is taken; the folder must then reach the disk, or the
    // placing is not done.
    const auto flushed = [&] {
        if (syncFolder(folder)) return PlacingResult{Placing::Placed};
        return failed(PlacingStep::FolderFlush, errno);
    };
    // Each round either places the file, or finds a file at its name, keeps
    // that one in the trash and puts the new one over it in one step.
    // Another copy of the program may put a file there between two steps;
    // that one goes to the trash too.
    for (int round = 0; round < 8; ++round) {
        if (renameNoReplace(finished, target)) return flushed();
        if (errno != EEXIST) return failed(PlacingStep::Rename, errno);
        // The same photo made again: the earlier file stays, nothing goes
        // to the trash, and the new one is dropped.
        if (sameContents(finished, target)) {
            ::unlink(from.constData());
            return flushed();
        }
        const TrashResult kept = keepInTrash(target);
        if (!kept) {
            struct stat st;
            if (!lstatOf(target, st)) continue;  // gone meanwhile: the name is free
            return {Placing::EarlierKept, PlacingStep::Trash, kept.error, kept.failure,
                    kept.copying};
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
            return failed(PlacingStep::Rename, error);
        }
        // What the exchange left at the finished file's name is held at
        // once, so that another copy's clear-up leaves it to this one.
        const int heldFd =
            exchanged ? ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                      : -1;
        if (heldFd >= 0) takeUnlessHeld(heldFd);
        const struct HeldUntilDone {
            int fd;
            ~HeldUntilDone() {
                if (fd >= 0) ::close(fd);
            }
        } heldUntilDone{heldFd};
        const bool synced = syncFolder(folder);
        const int syncError = errno;
        const auto done = [&] {
            return synced ? PlacingResult{Placing::Placed}
                          : failed(PlacingStep::FolderFlush, syncError);
        };
        if (!exchanged) return done();
        struct stat out;
        if (!lstatOf(finished, out)) return done();
        if (out.st_dev == kept->device && out.st_ino == kept->inode) {
            ::unlink(from.constData());  // the trash holds it
            return done();
        }
        // Another copy's file took the name between two steps: it goes to
        // the trash as well, as a file of that name.
        trash(finished, false, target);
        return done();
    }
    return failed(PlacingStep::Rename, EEXIST);
}

}  // namespace tasmira::platform
