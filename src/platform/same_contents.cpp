/*
 * Compares two files by opening each without following links, checking both are regular files of
 * equal size, then reading both in 64 KiB chunks at the same offsets and comparing the bytes; any
 * failure counts as different.
 */
#include "platform/same_contents.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tasmira::platform {

namespace {

// An open file, closed when it goes.
struct OpenFile {
    explicit OpenFile(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// Up to `size` bytes from `offset`; fewer only at the file's end, -1 when a
// read fails.
ssize_t readAt(int fd, char* into, size_t size, off_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, offset + off_t(got));
        // A read interrupted by a signal is retried, not taken as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return ssize_t(got);
}

}  // namespace

bool sameContents(const QString& a, const QString& b) {
    const OpenFile fa(a), fb(b);
    struct stat sa, sb;
    if (fa.fd < 0 || fb.fd < 0 || ::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0 ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    constexpr size_t kChunk = 64 * 1024;
    std::vector<char> bufA(kChunk), bufB(kChunk);
    for (off_t at = 0;;) {
        const ssize_t na = readAt(fa.fd, bufA.data(), kChunk, at);
        const ssize_t nb = readAt(fb.fd, bufB.data(), kChunk, at);
        if (na < 0 || nb < 0 || na != nb || std::memcmp(bufA.data(), bufB.data(), size_t(na)) != 0)
            return false;
        // Zero bytes from both marks the end of both with every chunk matched, so two empty files
        // give true on the first pass.
        if (na == 0) return true;
        at += off_t(na);
    }
}

}  // namespace tasmira::platform
