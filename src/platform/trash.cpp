// The desktop's trash, as the freedesktop.org trash layout has it, and
// putting a finished file in place of an earlier one.
//
// A trash is a folder with two sub-folders: "files", which holds the
// trashed files, and "info", which holds for each one a "<name>.trashinfo"
// file giving its original path and the time it was trashed. The info file
// is made first, exclusively, so that it reserves the name in "files".
#include "platform/file_system.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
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

// A folder that is ours alone: a real folder (no link), owned by us.
bool isOwnFolder(const QString& path) {
    struct stat st;
    return lstatOf(path, st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Makes a folder readable by us alone when it is missing; true when it is
// then a folder of ours.
bool makeOwnFolder(const QString& path) {
    if (::mkdir(bytes(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    return isOwnFolder(path);
}

// A trash folder ready for use: it and its "files" and "info" folders.
bool makeTrash(const QString& trash) {
    return makeOwnFolder(trash) && makeOwnFolder(trash + QStringLiteral("/files")) &&
           makeOwnFolder(trash + QStringLiteral("/info"));
}

// The home trash, made when missing; empty when it cannot be made. Only
// the data folder's missing parents and the trash itself are ever made.
QString homeTrash() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) return {};
    if (!QFileInfo(data).isDir() && !QDir().mkpath(data)) return {};
    const QString trash = data + QStringLiteral("/Trash");
    return makeTrash(trash) ? trash : QString();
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
    struct stat st;
    const QString shared = base + QStringLiteral("/.Trash");
    if (lstatOf(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (makeTrash(mine)) return mine;
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    return makeTrash(own) ? own : QString();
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

// "name", then "name.2", "name.3"... with the number before the ending:
// "Tasmira 1.jpg", "Tasmira 1.2.jpg".
QString numberedName(const QString& name, int k) {
    if (k <= 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return name + QLatin1Char('.') + QString::number(k);
    return name.left(dot) + QLatin1Char('.') + QString::number(k) + name.mid(dot);
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool FileSystem::moveToTrash(const QString& path) {
    lastTrashed_.reset();
    struct stat file;
    if (!lstatOf(path, file)) return false;

    // No home trash, no trash at all: nothing may be written elsewhere.
    const QString home = homeTrash();
    if (home.isEmpty()) return false;
    struct stat homeStat;
    if (::stat(bytes(home).constData(), &homeStat) != 0) return false;

    // The file's real place: its folder without links, and its own name.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return false;
    const QString original =
        (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + info.fileName();

    const QString trash =
        file.st_dev == homeStat.st_dev ? home : volumeTrash(topFolderOf(folder, file.st_dev));
    if (trash.isEmpty()) return false;

    const QByteArray record =
        QByteArrayLiteral("[Trash Info]\nPath=") +
        QUrl::toPercentEncoding(original, QByteArrayLiteral("/")) +
        QByteArrayLiteral("\nDeletionDate=") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
        QByteArrayLiteral("\n");

    for (int k = 1; k <= 1000; ++k) {
        const QString name = numberedName(info.fileName(), k);
        const QString infoPath =
            trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        const QString inTrash = trash + QStringLiteral("/files/") + name;
        const int fd = ::open(bytes(infoPath).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // that name is taken: the next one
            return false;
        }
        const bool written = writeAll(fd, record);
        const bool closed = ::close(fd) == 0;
        if (written && closed && renameNoReplace(path, inTrash)) {
            lastTrashed_ = Trashed{path, inTrash, infoPath};
            return true;
        }
        const bool taken = errno == EEXIST;  // a file without its info
        ::unlink(bytes(infoPath).constData());
        if (!(written && closed) || !taken) return false;
    }
    return false;
}

FileSystem::Placing FileSystem::putInPlace(const QString& finished, const QString& target) {
    // Each round either places the file, or finds a file at its name and
    // sends that one to the trash; another copy of the program may put a
    // file there between two rounds, and that one goes to the trash too.
    for (int round = 0; round < 8; ++round) {
        if (renameNoReplace(finished, target)) return Placing::Placed;
        if (errno != EEXIST) return Placing::Failed;
        if (!moveToTrash(target)) return Placing::EarlierKept;
        const std::optional<Trashed> earlier = std::exchange(lastTrashed_, std::nullopt);
        if (renameNoReplace(finished, target)) return Placing::Placed;
        if (errno == EEXIST) continue;
        // The new file cannot take the name: the earlier one goes back.
        if (earlier && earlier->original == target &&
            renameNoReplace(earlier->inTrash, earlier->original))
            QFile::remove(earlier->info);
        return Placing::Failed;
    }
    return Placing::Failed;
}

QString temporaryPathBeside(const QString& target) {
    const QFileInfo info(target);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        const QString path =
            info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + suffix;
        struct stat st;
        if (!lstatOf(path, st)) return path;
    }
}

}  // namespace tasmira::platform
