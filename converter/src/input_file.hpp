// The input bitmap's bytes, mapped read-only into memory in one go.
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
    int open(const char* path);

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
