#include "input_file.hpp"

#include "bmp2jpg.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conv {

InputFile::~InputFile()
{
    if (mapping_)
        munmap(mapping_, size_);
    delete[] buffer_;
}

namespace {

// Reads the whole file with read(), for files that cannot be mapped.
bool readAll(int fd, std::uint8_t* to, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, to + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int InputFile::open(const char* path)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return BMP2JPG_ERR_INPUT_READ;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return BMP2JPG_ERR_INPUT_READ;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ == 0) {
        ::close(fd);
        data_ = reinterpret_cast<const std::uint8_t*>("");
        return BMP2JPG_OK;
    }
    // The file is the program's own working file; nobody truncates it while
    // we read it.
    void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
        mapping_ = m;
        data_ = static_cast<const std::uint8_t*>(m);
        ::close(fd);
        return BMP2JPG_OK;
    }
    buffer_ = new (std::nothrow) std::uint8_t[size_];
    if (!buffer_) {
        ::close(fd);
        return BMP2JPG_ERR_NO_MEMORY;
    }
    bool ok = readAll(fd, buffer_, size_);
    ::close(fd);
    if (!ok)
        return BMP2JPG_ERR_INPUT_READ;
    data_ = buffer_;
    return BMP2JPG_OK;
}

void InputFile::prefetch()
{
    if (!mapping_)
        return;
#ifdef MADV_POPULATE_READ
    if (madvise(mapping_, size_, MADV_POPULATE_READ) == 0)
        return;
#endif
    // Older kernels: at least start reading the file ahead of the faults.
    madvise(mapping_, size_, MADV_WILLNEED);
}

} // namespace conv
