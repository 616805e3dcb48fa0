// Buffers kept and reused across the photos of a pass: the pixels of the
// pictures decoded and the bytes of the files read. A buffer that the
// program has written once is mapped already; a fresh one would cost a
// page fault for every 4 KB of it, and the time to clear it, on each photo.
// Buffers are made with huge pages where the system grants them (fewer
// faults and fewer address translations still). A few idle ones are kept,
// within a bound; the rest are given back to the system.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace tasmira::platform {

// What the kept buffers have done so far, for tests and benches.
struct BufferCounts {
    int64_t made = 0;       // buffers mapped afresh
    int64_t reused = 0;     // requests served by a kept buffer
    int64_t idleBytes = 0;  // kept, not in use now
    int64_t usedBytes = 0;  // in use now
};
BufferCounts bufferCounts();

// Idle buffers kept at most, and their bytes at most.
constexpr int kKeptBuffers = 6;
constexpr int64_t kKeptBufferBytes = int64_t(384) << 20;

// A picture of this size and format whose pixels come from a kept buffer
// (uninitialised), given back when the last copy of the picture goes; a
// null picture when there is no memory for it. Small pictures are made as
// usual.
QImage pooledImage(int width, int height, QImage::Format format);

// Bytes from a kept buffer (uninitialised) while this lives.
class PooledBytes {
public:
    explicit PooledBytes(size_t size);
    ~PooledBytes();
    PooledBytes(const PooledBytes&) = delete;
    PooledBytes& operator=(const PooledBytes&) = delete;
    unsigned char* data() const { return data_; }  // null when no memory
    size_t size() const { return size_; }

private:
    void* block_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// Gives every idle buffer back to the system.
void releaseIdleBuffers();
// Whether new buffers ask for huge pages (on by default), for the bench
// that measures them.
void setHugePages(bool on);

}  // namespace tasmira::platform
