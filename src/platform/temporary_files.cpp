#include "platform/temporary_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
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

constexpr char kLockRest[] = "lock";

// Takes an open file description lock on the whole file, without waiting:
// a write lock where the file is open for writing, else a read lock (which
// a writer's lock excludes all the same).
bool lockWhole(int fd) {
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    struct flock lock = {};
    lock.l_type = access == O_RDONLY ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// What this process holds: its lock file in each folder where it writes,
// and the files it named to go when it ends. Never freed: it outlives the
// static objects, for atexit().
struct Owned {
    QMutex mutex;
    QString letters;                  // this process's six letters
    QHash<QString, QString> folders;  // folder -> its lock file
    QSet<QString> atEnd;
    QHash<QString, int> held;  // temporary files made by temporaryPathBeside
    bool registered = false;
};
Owned& owned() {
    static Owned* o = new Owned;
    return *o;
}

void removeAtExit() {
    removeOwnTemporaries();
}

void registerAtExit(Owned& o) {
    if (o.registered) return;
    o.registered = true;
    std::atexit(removeAtExit);
}

}  // namespace

namespace {
int gEndSignalPipe[2] = {-1, -1};
extern "C" void onEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gEndSignalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

void quitOnEndSignals() {
    if (gEndSignalPipe[0] >= 0 || !QCoreApplication::instance()) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gEndSignalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(gEndSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte;
        while (::read(gEndSignalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

QString ownMark() {
    Owned& o = owned();
    QMutexLocker locker(&o.mutex);
    if (o.letters.isEmpty()) o.letters = randomLetters();
    return markOfThisProcess() + o.letters + QLatin1Char('.');
}

int createHeldFile(const QString& path, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return -1;
    // A clear-up of another copy may have taken it between the two calls:
    // it is then removed, or about to be.
    struct stat mine, named;
    if (!lockWhole(fd) || ::fstat(fd, &mine) != 0 || ::lstat(p.constData(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

bool takeUnlessHeld(int fd) {
    if (!lockWhole(fd)) return false;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // A file system without flock leaves the open file description lock to
    // speak alone.
    return r == 0 || (errno != EWOULDBLOCK && errno != EAGAIN);
}

void holdFolder(const QString& folder) {
    Owned& o = owned();
    const QString mark = ownMark();
    QMutexLocker locker(&o.mutex);
    if (o.folders.contains(folder)) return;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString lock = folder + QLatin1Char('/') + mark + QLatin1String(kLockRest);
        const int fd = createHeldFile(lock);
        if (fd >= 0) {
            o.folders.insert(folder, lock);  // the descriptor stays open to the end
            registerAtExit(o);
            return;
        }
        if (errno != EAGAIN && errno != EEXIST) return;  // a folder we cannot write
        if (errno == EEXIST) ::unlink(QFile::encodeName(lock).constData());
    }
}

void removeWhenProgramEnds(const QString& path) {
    Owned& o = owned();
    QMutexLocker locker(&o.mutex);
    o.atEnd.insert(path);
    registerAtExit(o);
}

void keepWhenProgramEnds(const QString& path) {
    Owned& o = owned();
    QMutexLocker locker(&o.mutex);
    o.atEnd.remove(path);
}

void removeOwnTemporaries() {
    Owned& o = owned();
    QMutexLocker locker(&o.mutex);
    for (const QString& path : std::as_const(o.atEnd))
        ::unlink(QFile::encodeName(path).constData());
    o.atEnd.clear();
    // New files never put in place.
    for (auto it = o.held.cbegin(); it != o.held.cend(); ++it) {
        struct stat st, mine;
        const QByteArray p = QFile::encodeName(it.key());
        if (::lstat(p.constData(), &st) == 0 && ::fstat(it.value(), &mine) == 0 &&
            st.st_ino == mine.st_ino && st.st_dev == mine.st_dev)
            ::unlink(p.constData());
        ::close(it.value());
    }
    o.held.clear();
    if (o.letters.isEmpty()) return;
    // The links and files named with this process's mark, then its lock
    // files (which keep them at work until they are gone).
    const QByteArray mark = QFile::encodeName(markOfThisProcess() + o.letters + QLatin1Char('.'));
    for (auto it = o.folders.cbegin(); it != o.folders.cend(); ++it) {
        const int dirFd =
            ::open(QFile::encodeName(it.key()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) continue;
        DIR* dir = ::fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            continue;
        }
        const QByteArray lock = QFile::encodeName(QFileInfo(it.value()).fileName());
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name.startsWith(mark) && name != lock) ::unlinkat(dirFd, e->d_name, 0);
        }
        ::closedir(dir);
        ::unlink(QFile::encodeName(it.value()).constData());
    }
    o.folders.clear();
}

QString temporaryName(const QString& rest) {
    return markOfThisProcess() + randomLetters() + QLatin1Char('.') + rest;
}

QString temporaryPathBeside(const QString& target) {
    const QFileInfo info(target);
    Owned& o = owned();
    {
        // Those whose file went (removed after a failure, or put in place)
        // are held no longer.
        QMutexLocker locker(&o.mutex);
        for (auto it = o.held.begin(); it != o.held.end();) {
            struct stat st, mine;
            if (::lstat(QFile::encodeName(it.key()).constData(), &st) == 0 &&
                ::fstat(it.value(), &mine) == 0 && st.st_ino == mine.st_ino &&
                st.st_dev == mine.st_dev) {
                ++it;
                continue;
            }
            ::close(it.value());
            it = o.held.erase(it);
        }
    }
    for (int attempt = 0;; ++attempt) {
        const QString path = info.path() + QLatin1Char('/') + temporaryName(info.fileName());
        // Made empty and held at once, so that a clear-up of another copy
        // never takes it: the converter writes into it.
        const int fd = createHeldFile(path, 0600);
        if (fd >= 0) {
            QMutexLocker locker(&o.mutex);
            o.held.insert(path, fd);
            registerAtExit(o);
            return path;
        }
        if (errno == EEXIST || (errno == EAGAIN && attempt < 8)) continue;
        // A folder that cannot be written: the name alone, which fails later.
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return path;
    }
}

void releaseTemporary(const QString& path) {
    Owned& o = owned();
    QMutexLocker locker(&o.mutex);
    const auto it = o.held.find(path);
    if (it == o.held.end()) return;
    ::close(it.value());
    o.held.erase(it);
}

QString temporaryTemplateBeside(const QString& target) {
    const QFileInfo info(target);
    holdFolder(info.path());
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

int removeStaleTemporaries(const QString& folder) {
    return removeStaleTemporaries(folder, {});
}

int removeStaleTemporaries(const QString& folder,
                           const std::function<bool(const QByteArray&)>& spare) {
    const QByteArray path = QFile::encodeName(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    struct Candidate {
        QByteArray name;
        pid_t maker;
        bool lockFile;
    };
    QList<Candidate> ours;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        const std::optional<pid_t> maker = temporaryMaker(name);
        if (!maker || (spare && spare(name))) continue;
        const bool lockFile = name.size() > kMarkLength + 8 &&
                              name.endsWith(QByteArray(".") + kLockRest) && name.count('.') == 4;
        ours.append({name, *maker, lockFile});
    }
    // Removes one file of ours unless it is held; the lock is taken first,
    // and the name looked at again under it, so that a writer who takes it
    // meanwhile keeps it.
    const auto removeUnlessHeld = [&](const QByteArray& name, bool& held) {
        held = false;
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (st.st_uid != ::getuid()) {
            held = true;  // another user's: never ours to judge
            return false;
        }
        if (S_ISLNK(st.st_mode)) return ::unlinkat(dirFd, name.constData(), 0) == 0;
        if (!S_ISREG(st.st_mode)) return false;
        const int fd =
            ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        bool removed = false;
        struct stat now, again;
        if (!takeUnlessHeld(fd)) {
            held = true;
        } else if (::fstat(fd, &now) == 0 &&
                   ::fstatat(dirFd, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                   now.st_ino == again.st_ino && now.st_dev == again.st_dev) {
            removed = ::unlinkat(dirFd, name.constData(), 0) == 0;
        }
        ::close(fd);
        return removed;
    };
    // The lock files first: a held one keeps every file of its process id.
    int removed = 0;
    QSet<pid_t> atWork = {::getpid()};
    for (const Candidate& c : std::as_const(ours)) {
        if (!c.lockFile) continue;
        bool held = false;
        if (removeUnlessHeld(c.name, held)) ++removed;
        if (held) atWork.insert(c.maker);
    }
    // A process that is alive here keeps its files as well, held or not:
    // between the exchange that puts a new file at an output's name and its
    // next step, what the exchange left behind stands at that process's
    // temporary name unheld for a moment, and it may be another copy's
    // photo. (In another process id namespace a live maker is known only by
    // its locks.)
    for (const Candidate& c : std::as_const(ours))
        if (!c.lockFile && (::kill(c.maker, 0) == 0 || errno == EPERM)) atWork.insert(c.maker);
    for (const Candidate& c : std::as_const(ours)) {
        if (c.lockFile || atWork.contains(c.maker)) continue;
        bool held = false;
        if (removeUnlessHeld(c.name, held)) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool ClearedFolders::firstTime(const QString& folder) {
    QMutexLocker locker(&mutex_);
    if (done_.contains(folder)) return false;
    done_.insert(folder);
    return true;
}

void ClearedFolders::clearOnce(const QString& folder) {
    if (firstTime(folder)) removeStaleTemporaries(folder);
}

}  // namespace tasmira::platform
