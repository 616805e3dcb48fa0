#include "output_file.hpp"

#include "bmp2jpg.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace conv {

namespace {

// The process's umask, read without changing it (umask() would, and another
// thread of the program may create files meanwhile).
mode_t currentUmask()
{
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
                break;
            }
        std::fclose(f);
    }
    return mask;
}

// The name of a temporary file of the calling program, as the program that
// uses this library makes them: ".tasmira." + process id + "." + six letters
// or digits + "." + the name of the file it will become. Its length, when
// `name` is one.
std::size_t temporaryMarkLength(const std::string& name)
{
    static const char kMark[] = ".tasmira.";
    const std::size_t mark = sizeof kMark - 1;
    if (name.compare(0, mark, kMark) != 0)
        return 0;
    std::size_t i = mark;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    if (i == mark || i >= name.size() || name[i] != '.')
        return 0;
    ++i;
    for (int k = 0; k < 6; ++k, ++i)
        if (i >= name.size() || !std::isalnum(static_cast<unsigned char>(name[i])))
            return 0;
    return i < name.size() && name[i] == '.' ? i + 1 : 0;
}

// Holds a new file by an open file description lock while it is written,
// as the program that uses this library holds its own temporary files: a
// clear-up of another running copy never takes a file that is held. False
// when a clear-up took it first (it is then removed, or about to be).
bool holdNewFile(int fd, const std::string& path)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int r;
    do
        r = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (r != 0 && errno == EINTR);
    struct stat mine, named;
    return r == 0 && ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           mine.st_ino == named.st_ino && mine.st_dev == named.st_dev;
}

// Gives a new file the mode a plain new file gets. A volume that keeps no
// modes (FAT through FUSE says ENOSYS or EPERM) is no failure.
bool givePlainMode(int fd)
{
    return fchmod(fd, 0666 & ~currentUmask()) == 0 || errno == ENOSYS || errno == EPERM ||
           errno == EOPNOTSUPP;
}

bool writeAll(int fd, const unsigned char* p, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // a full disk shows here (ENOSPC, or EFBIG past a size limit)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int writeFileAtomically(const char* path, const void* data, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    std::string folder = slash ? std::string(path, slash + 1) : std::string();
    std::string name = slash ? std::string(slash + 1) : std::string(path);
    if (name.empty() || name == "." || name == "..")
        return BMP2JPG_ERR_OUTPUT_WRITE;
    // The temporary name says which process made it, so that a run after a
    // kill can tell litter from a file being written: ".tasmira.<pid>.XXXXXX."
    // + the output's name. An output that is itself a temporary file of the
    // program gives its name without its own mark, so that the two names
    // keep the same length.
    // An output that is a temporary file of the program, made empty and held
    // by it, is written in place: the program's lock on it stays, and the
    // program puts it under its final name only once it is whole.
    struct stat st;
    if (temporaryMarkLength(name) > 0 && ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0) {
        const int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return BMP2JPG_ERR_OUTPUT_WRITE;
        bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size);
        ok = ok && givePlainMode(fd) && ::fdatasync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        return ok ? BMP2JPG_OK : BMP2JPG_ERR_OUTPUT_WRITE;
    }
    const std::string rest = name.substr(temporaryMarkLength(name)).substr(0, 200);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = folder + ".tasmira." + std::to_string(static_cast<long>(::getpid())) + ".XXXXXX." +
               rest;
        fd = mkostemps(temp.data(), static_cast<int>(rest.size() + 1), O_CLOEXEC);
        if (fd < 0)
            return BMP2JPG_ERR_OUTPUT_WRITE;
        if (!holdNewFile(fd, temp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return BMP2JPG_ERR_OUTPUT_WRITE;
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size);
    // mkstemp makes the file private.
    ok = ok && givePlainMode(fd);
    // The bytes reach the disk before the name does: without this, a power
    // cut soon after the rename can leave the final name on an empty file
    // (file systems may write the rename first). Some milliseconds a file
    // on a disk, nothing on a memory file system.
    ok = ok && ::fdatasync(fd) == 0;
    // Held until it has its name; closing reports the last write errors of
    // some file systems (network shares), after which the file is not kept.
    ok = ok && std::rename(temp.c_str(), path) == 0;
    const bool renamed = ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(renamed ? path : temp.c_str());
        return BMP2JPG_ERR_OUTPUT_WRITE;
    }
    return BMP2JPG_OK;
}

} // namespace conv
