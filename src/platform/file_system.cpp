#include "platform/file_system.h"

#include "platform/pictures.h"
#include "reduction/rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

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

bool FileSystem::moveToTrash(const QString& path) {
    // The home trash must exist before Qt is asked: when Qt cannot make it,
    // it "succeeds" by moving the file into a folder "files" of the current
    // folder. So make it, and check where the file went.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QString trash = data + QStringLiteral("/Trash");
        if (!QFileInfo::exists(trash) && QDir().mkpath(trash))
            QFile::setPermissions(
                trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(trash + QStringLiteral("/files"));
        QDir().mkpath(trash + QStringLiteral("/info"));
    }
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash)) return false;
    const QFileInfo landed(inTrash);
    if (landed.isAbsolute() && landed.exists()) return true;
    // Somewhere that is no trash: put it back where it was.
    QFile::rename(landed.absoluteFilePath(), path);
    QFile::remove(landed.absolutePath() + QStringLiteral("/../info/") + landed.fileName() +
                  QStringLiteral(".trashinfo"));
    return false;
}

QString programDirectory() {
    QString dir = QCoreApplication::applicationDirPath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    return dir;
}

QString workingFolder(const QString& programDir) {
    // Try for real: permissions alone do not tell a read-only medium.
    QTemporaryFile probe(programDir + QStringLiteral("/.tasmira-XXXXXX"));
    if (QFileInfo(programDir).isDir() && probe.open()) return programDir;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(cache);
    return cache;
}

}  // namespace tasmira::platform
