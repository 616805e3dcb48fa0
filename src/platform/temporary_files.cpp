#include "platform/temporary_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tasmira::platform {

namespace {

constexpr char kMark[] = ".tasmira.";
constexpr int kMarkLength = sizeof kMark - 1;

QString markOfThisProcess() {
    return QLatin1String(kMark) + QString::number(::getpid()) + QLatin1Char('.');
}

QString randomLetters() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
    return out;
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

QString temporaryName(const QString& rest) {
    return markOfThisProcess() + randomLetters() + QLatin1Char('.') + rest;
}

QString temporaryPathBeside(const QString& target) {
    const QFileInfo info(target);
    for (;;) {
        const QString path = info.path() + QLatin1Char('/') + temporaryName(info.fileName());
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return path;
    }
}

QString temporaryTemplateBeside(const QString& target) {
    const QFileInfo info(target);
    return info.path() + QLatin1Char('/') + markOfThisProcess() + QStringLiteral("XXXXXX.") +
           info.fileName();
}

std::optional<pid_t> temporaryMaker(const QByteArray& name) {
    if (!name.startsWith(kMark)) return std::nullopt;
    qsizetype i = kMarkLength;
    long long pid = 0;
    const qsizetype digitsFrom = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digitsFrom < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == digitsFrom || pid <= 0 || pid > 0x7fffffff) return std::nullopt;
    if (i >= name.size() || name[i++] != '.') return std::nullopt;
    for (int k = 0; k < 6; ++k, ++i)
        if (i >= name.size() || !isLetterOrDigit(name[i])) return std::nullopt;
    if (i >= name.size() || name[i] != '.') return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool isStaleTemporary(const QByteArray& name) {
    const std::optional<pid_t> maker = temporaryMaker(name);
    if (!maker) return false;
    if (*maker == ::getpid()) return false;
    // EPERM: a process of another user runs under that id.
    return ::kill(*maker, 0) != 0 && errno == ESRCH;
}

int removeStaleTemporaries(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!isStaleTemporary(name)) continue;
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_uid != ::getuid() || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        if (::unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool ClearedFolders::firstTime(const QString& folder) {
    if (done_.contains(folder)) return false;
    done_.insert(folder);
    return true;
}

void ClearedFolders::clearOnce(const QString& folder) {
    if (firstTime(folder)) removeStaleTemporaries(folder);
}

}  // namespace tasmira::platform
