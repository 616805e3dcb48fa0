#include "platform/picture_buffers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace tasmira::platform {

namespace {

// Below this, the allocator's own heap serves as well.
constexpr size_t kSmallest = size_t(256) << 10;
// Buffers are made in whole huge pages.
constexpr size_t kHugePage = size_t(2) << 20;

struct Block {
    void* base = nullptr;
    size_t capacity = 0;
};

struct Pool {
    std::mutex mutex;
    std::vector<Block*> idle;
    BufferCounts counts;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: pictures may outlive main()
    return *p;
}

std::atomic<bool> hugePages{true};

void unmap(Block* b) {
    ::munmap(b->base, b->capacity);
    delete b;
}

// A kept buffer of at least `size` bytes: the smallest idle one that holds
// it and is not more than twice too large, else a new one.
Block* takeBlock(size_t size) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        auto best = p.idle.end();
        for (auto it = p.idle.begin(); it != p.idle.end(); ++it)
            if ((*it)->capacity >= size && (*it)->capacity / 2 <= size &&
                (best == p.idle.end() || (*it)->capacity < (*best)->capacity))
                best = it;
        if (best != p.idle.end()) {
            Block* b = *best;
            p.idle.erase(best);
            ++p.counts.reused;
            p.counts.idleBytes -= int64_t(b->capacity);
            p.counts.usedBytes += int64_t(b->capacity);
            return b;
        }
    }
    const size_t capacity = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* base =
        ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (hugePages.load(std::memory_order_relaxed)) ::madvise(base, capacity, MADV_HUGEPAGE);
#endif
    auto* b = new (std::nothrow) Block{base, capacity};
    if (!b) {
        ::munmap(base, capacity);
        return nullptr;
    }
    std::lock_guard lock(p.mutex);
    ++p.counts.made;
    p.counts.usedBytes += int64_t(capacity);
    return b;
}

// Back among the idle ones; the smallest idle ones go back to the system
// while there are too many or they hold too much.
void giveBack(Block* b) {
    Pool& p = pool();
    std::vector<Block*> freed;
    {
        std::lock_guard lock(p.mutex);
        p.counts.usedBytes -= int64_t(b->capacity);
        p.idle.push_back(b);
        p.counts.idleBytes += int64_t(b->capacity);
        while (!p.idle.empty() &&
               (int(p.idle.size()) > kKeptBuffers || p.counts.idleBytes > kKeptBufferBytes)) {
            const auto smallest = std::min_element(
                p.idle.begin(), p.idle.end(),
                [](const Block* x, const Block* y) { return x->capacity < y->capacity; });
            p.counts.idleBytes -= int64_t((*smallest)->capacity);
            freed.push_back(*smallest);
            p.idle.erase(smallest);
        }
    }
    for (Block* f : freed) unmap(f);
}

void imageCleanup(void* info) {
    giveBack(static_cast<Block*>(info));
}

}  // namespace

BufferCounts bufferCounts() {
    std::lock_guard lock(pool().mutex);
    return pool().counts;
}

QImage pooledImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows of whole 4-byte words, as QImage makes them.
    const int64_t bytesPerLine = (int64_t(width) * depth + 31) / 32 * 4;
    const int64_t size = bytesPerLine * height;
    if (bytesPerLine > INT32_MAX || size < int64_t(kSmallest)) return QImage(width, height, format);
    Block* b = takeBlock(size_t(size));
    if (!b) return {};
    QImage image(static_cast<uchar*>(b->base), width, height, qsizetype(bytesPerLine), format,
                 imageCleanup, b);
    if (image.isNull()) giveBack(b);
    return image;
}

PooledBytes::PooledBytes(size_t size) : size_(size) {
    if (size < kSmallest) {
        data_ = new (std::nothrow) unsigned char[std::max<size_t>(size, 1)];
        return;
    }
    Block* b = takeBlock(size);
    if (!b) return;
    block_ = b;
    data_ = static_cast<unsigned char*>(b->base);
}

PooledBytes::~PooledBytes() {
    if (block_)
        giveBack(static_cast<Block*>(block_));
    else
        delete[] data_;
}

void releaseIdleBuffers() {
    Pool& p = pool();
    std::vector<Block*> freed;
    {
        std::lock_guard lock(p.mutex);
        freed.swap(p.idle);
        p.counts.idleBytes = 0;
    }
    for (Block* f : freed) unmap(f);
}

void setHugePages(bool on) {
    hugePages = on;
}

}  // namespace tasmira::platform
