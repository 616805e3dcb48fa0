#include "platform/file_system.h"

#include "platform/pictures.h"
#include "reduction/rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

namespace tasmira::platform {

bool FileSystem::entryExists(const QString& path) {
    // A dangling link is an entry too.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool FileSystem::createFolder(const QString& path) {
    if (entryExists(path)) return false;
    return QDir().mkdir(path);
}

std::optional<qint64> FileSystem::fileLength(const QString& path) {
    // From the metadata, links followed: opening a named pipe or a device to
    // learn its length would wait for a writer that may never come.
    const std::optional<FileStamp> stamp = regularFileStamp(path);
    if (!stamp || !QFileInfo(path).isReadable()) return std::nullopt;
    return stamp->size;
}

namespace {
QStringList sortedNames(QStringList names) {
    std::sort(names.begin(), names.end(), rules::fileNameLess);
    return names;
}
}  // namespace

QStringList FileSystem::listFiles(const QString& folder, const QString& patterns) {
    QDir dir(folder);
    if (!dir.isReadable()) return {};
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort))
        if (rules::matchesPatterns(name, patterns)) names << name;
    return sortedNames(names);
}

QStringList FileSystem::listSubfolders(const QString& folder) {
    QDir dir(folder);
    if (!dir.isReadable()) return {};
    return sortedNames(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort));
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
              [](const Drive& a, const Drive& b) { return rules::fileNameLess(a.root, b.root); });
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
