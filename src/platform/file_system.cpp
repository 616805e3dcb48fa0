#include "platform/file_system.h"

#include "platform/file_names.h"
#include "platform/pictures.h"
#include "platform/working_bitmap.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tasmira::platform {

bool FileSystem::entryExists(const QString& path) {
    // A dangling link is an entry too.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool FileSystem::createFolder(const QString& path) {
    if (entryExists(path)) return false;
    return QDir().mkdir(path);
}

int FileSystem::checkFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    // A dangling link at the name is no folder.
    if (::lstat(p.constData(), &st) == 0) return ENOTDIR;
    const QByteArray parent = QFile::encodeName(QFileInfo(path).path());
    if (::access(parent.constData(), W_OK) != 0 && errno != ENOENT) return errno;
    return ENOENT;
}

std::optional<qint64> FileSystem::fileLength(const QString& path) {
    // From the metadata, links followed: opening a named pipe or a device to
    // learn its length would wait for a writer that may never come.
    const std::optional<FileStamp> stamp = regularFileStamp(path);
    if (!stamp || !QFileInfo(path).isReadable()) return std::nullopt;
    return stamp->size;
}

namespace {

// The names of a folder, as the bytes the file system holds, with what
// each is once links are followed (0 when it cannot be known: a dangling
// link). Hidden names are left out.
struct RawEntry {
    QByteArray name;
    mode_t type;
    bool link;
};
std::optional<QList<RawEntry>> readFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QList<RawEntry> out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        const mode_t type = ::fstatat(fd, e->d_name, &st, 0) == 0 ? (st.st_mode & S_IFMT) : 0;
        struct stat own;
        const bool link =
            e->d_type == DT_LNK ||
            (e->d_type == DT_UNKNOWN && ::fstatat(fd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(own.st_mode));
        out.append({QByteArray(e->d_name), type, link});
    }
    ::closedir(dir);
    return out;
}

// Whether a name's bytes are UTF-8 that a path in the program's text spells
// back exactly.
bool spellable(const QByteArray& raw, const QString& text) {
    return QFile::encodeName(text) == raw;
}

// The name as the user reads it: undecodable bytes and control characters
// (a line break) as the replacement mark, so that it fits one row.
QString shownName(const QByteArray& raw) {
    QString text = QString::fromUtf8(raw);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QChar(QChar::ReplacementCharacter);
    return text;
}

// A link in the cache folder to a file whose name no path in the program's
// text can spell, named after the file's bytes: the same file gets the same
// link for as long as this copy runs. The link is a temporary file of this
// process (its mark, and its lock file in the cache folder keep it at
// work), removed when the program ends. Empty when none can be made.
QString linkToRawName(const QByteArray& rawPath, const QString& shown) {
    const QString cache = workingFolder();
    if (cache.isEmpty()) return {};
    holdFolder(cache);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray digest = QCryptographicHash::hash(rawPath, QCryptographicHash::Sha256);
    QString letters;
    for (int i = 0; i < 16; ++i) letters += QLatin1Char(kLetters[uchar(digest[i]) % 62]);
    const QString ending = QFileInfo(shown).suffix().toLower();
    const QString link = cache + QLatin1Char('/') + ownMark() + letters + QLatin1Char('.') +
                         (ending.isEmpty() ? QStringLiteral("photo") : ending);
    const QByteArray l = QFile::encodeName(link);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::symlink(rawPath.constData(), l.constData()) == 0) return link;
        if (errno != EEXIST) return {};
        char now[4096];
        const ssize_t n = ::readlink(l.constData(), now, sizeof now);
        if (n >= 0 && QByteArray(now, n) == rawPath) return link;
        ::unlink(l.constData());
    }
    return {};
}

bool shownLess(const ListedName& a, const ListedName& b) {
    if (a.shown != b.shown) return fileNameLess(a.shown, b.shown);
    return a.path < b.path;
}

}  // namespace

QList<ListedName> FileSystem::listFiles(const QString& folder, const QString& patterns) {
    const std::optional<QList<RawEntry>> entries = readFolder(folder);
    if (!entries) return {};
    const QByteArray rawFolder = QFile::encodeName(folder);
    QList<ListedName> out;
    for (const RawEntry& e : *entries) {
        // Regular files, and links to anything but a folder: a link to a
        // pipe or a device is listed, and refused when it is selected.
        if (!(e.type == S_IFREG || (e.link && e.type != 0 && e.type != S_IFDIR))) continue;
        const QString shown = shownName(e.name);
        if (!matchesPatterns(shown, patterns)) continue;
        const QString text = QString::fromUtf8(e.name);
        QString path;
        if (spellable(e.name, text)) {
            path = joinPath(folder, text);
        } else {
            path = linkToRawName(rawFolder + (rawFolder.endsWith('/') ? "" : "/") + e.name, shown);
            if (path.isEmpty()) continue;
        }
        out.append({shown, path});
    }
    std::sort(out.begin(), out.end(), shownLess);
    return out;
}

QStringList FileSystem::listSubfolders(const QString& folder) {
    const std::optional<QList<RawEntry>> entries = readFolder(folder);
    if (!entries) return {};
    QStringList names;
    for (const RawEntry& e : *entries) {
        const QString text = QString::fromUtf8(e.name);
        if (e.type == S_IFDIR && spellable(e.name, text)) names << text;
    }
    std::sort(names.begin(), names.end(), fileNameLess);
    return names;
}

OutputFolderTrust FileSystem::outputFolderTrust(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat link;
    if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return OutputFolderTrust::Usable;
    if (link.st_uid != ::getuid()) return OutputFolderTrust::ForeignLink;
    struct stat target;
    if (::stat(path.constData(), &target) != 0 || !S_ISDIR(target.st_mode) ||
        target.st_uid != ::getuid())
        return OutputFolderTrust::LinkToForeignFolder;
    return OutputFolderTrust::Usable;
}

bool FileSystem::canReadFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

bool isUserVolume(const QString& mountPoint, const QString& fileSystemType,
                  const QString& homeMountPoint) {
    static const QStringList pseudo = {
        QStringLiteral("proc"),           QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),       QStringLiteral("devpts"),
        QStringLiteral("tmpfs"),          QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),        QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),        QStringLiteral("tracefs"),
        QStringLiteral("configfs"),       QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),         QStringLiteral("hugetlbfs"),
        QStringLiteral("pstore"),         QStringLiteral("bpf"),
        QStringLiteral("autofs"),         QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),       QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),           QStringLiteral("squashfs"),
        QStringLiteral("ramfs"),          QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.gvfsd-fuse")};
    if (mountPoint == QLatin1String("/")) return true;
    if (pseudo.contains(fileSystemType)) return false;
    if (!homeMountPoint.isEmpty() && mountPoint == homeMountPoint) return true;
    for (const char* top : {"/media/", "/mnt/", "/run/media/"})
        if (mountPoint.startsWith(QLatin1String(top))) return true;
    return mountPoint == QLatin1String("/mnt") || mountPoint == QLatin1String("/media");
}

QList<Drive> driveList(const QList<MountedVolume>& volumes, const QString& homeMountPoint) {
    QList<Drive> out;
    for (const MountedVolume& v : volumes) {
#ifndef Q_OS_WIN  // on Windows every volume is a drive letter a user knows
        if (!isUserVolume(v.root, v.fileSystemType, homeMountPoint)) continue;
#endif
        out.append({v.root, v.name.isEmpty() || v.name == v.root
                                ? v.root
                                : QStringLiteral("%1 [%2]").arg(v.root, v.name)});
    }
#ifndef Q_OS_WIN
    // "/" can always be browsed, even where the mount table does not show it
    // (a chroot, some containers).
    const auto isRoot = [](const Drive& d) { return d.root == QLatin1String("/"); };
    if (std::none_of(out.begin(), out.end(), isRoot))
        out.append({QStringLiteral("/"), QStringLiteral("/")});
#endif
    std::sort(out.begin(), out.end(),
              [](const Drive& a, const Drive& b) { return fileNameLess(a.root, b.root); });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Drive& a, const Drive& b) { return a.root == b.root; }),
              out.end());
    return out;
}

QList<Drive> FileSystem::drives() {
    QList<MountedVolume> volumes;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        volumes.append({v.rootPath(), v.name(), QString::fromUtf8(v.fileSystemType())});
    return driveList(volumes, QStorageInfo(QDir::homePath()).rootPath());
}

QString FileSystem::driveOf(const QString& path) {
    const QStorageInfo info(path);
    return info.isValid() ? info.rootPath() : QStringLiteral("/");
}

QString programDirectory() {
    QString dir = QCoreApplication::applicationDirPath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    return dir;
}

}  // namespace tasmira::platform
