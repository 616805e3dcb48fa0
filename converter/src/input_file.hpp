// The input bitmap's bytes, mapped read-only into memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace conv {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens and maps the file. Returns BMP2JPG_OK or BMP2JPG_ERR_INPUT_READ
    // (or BMP2JPG_ERR_NO_MEMORY when the fallback read cannot allocate).
    // Nothing of the file is read yet: a header that claims too large a
    // picture is refused without the rest of the file ever being read.
    int open(const char* path);

    // Reads the whole mapping into memory in one go, once the header has been
    // found worth it: every byte of a working bitmap is used, so faulting its
    // pages in one by one would only add cost. Does nothing where the kernel
    // cannot do it, or where the file was read rather than mapped.
    void prefetch();

    const std::uint8_t* data() const
    {
        return data_;
    }
    std::size_t size() const
    {
        return size_;
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;        // from mmap(), unmapped in the destructor
    std::uint8_t* buffer_ = nullptr; // from new[], when the file cannot be mapped
};

} // namespace conv
