#include "platform/file_system.h"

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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.size();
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

QList<Drive> FileSystem::drives() {
    const QString home = QStorageInfo(QDir::homePath()).rootPath();
    QList<Drive> out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        const QString root = v.rootPath();
#ifndef Q_OS_WIN  // on Windows every volume is a drive letter a user knows
        if (!isUserVolume(root, QString::fromUtf8(v.fileSystemType()), home)) continue;
#endif
        const QString name = v.name();
        out.append({root, name.isEmpty() || name == root
                              ? root
                              : QStringLiteral("%1 [%2]").arg(root, name)});
    }
    std::sort(out.begin(), out.end(),
              [](const Drive& a, const Drive& b) { return rules::fileNameLess(a.root, b.root); });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Drive& a, const Drive& b) { return a.root == b.root; }),
              out.end());
    return out;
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
