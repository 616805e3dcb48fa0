#include "platform/picture_buffers.h"

#include <algorithm>
#include <atomic>
#include <functional>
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

size_t capacityFor(size_t size) {
    return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// Whether a request of `size` bytes may take a buffer of `capacity`: one
// that holds it and is not more than twice too large, or one of the least
// size a buffer for it is made (a whole huge page for a small file).
bool fits(size_t capacity, size_t size) {
    return capacity >= size && (capacity / 2 <= size || capacity <= capacityFor(size));
}

// The smallest of `blocks` that fits `size`, or end.
std::vector<Block*>::iterator bestFit(std::vector<Block*>& blocks, size_t size) {
    auto best = blocks.end();
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
        if (fits((*it)->capacity, size) &&
            (best == blocks.end() || (*it)->capacity < (*best)->capacity))
            best = it;
    return best;
}

// A new buffer of `capacity` bytes, not yet counted; null when the system
// has no memory for it.
Block* mapBlock(size_t capacity) {
    void* base =
        ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (hugePages.load(std::memory_order_relaxed)) ::madvise(base, capacity, MADV_HUGEPAGE);
#endif
    auto* b = new (std::nothrow) Block{base, capacity};
    if (!b) ::munmap(base, capacity);
    return b;
}

// A kept buffer of at least `size` bytes: the smallest idle one that holds
// it and is not more than twice too large, else a new one.
Block* takeBlock(size_t size) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        const auto best = bestFit(p.idle, size);
        if (best != p.idle.end()) {
            Block* b = *best;
            p.idle.erase(best);
            ++p.counts.reused;
            p.counts.idleBytes -= int64_t(b->capacity);
            p.counts.usedBytes += int64_t(b->capacity);
            return b;
        }
    }
    Block* b = mapBlock(capacityFor(size));
    if (!b) return nullptr;
    std::lock_guard lock(p.mutex);
    ++p.counts.made;
    p.counts.usedBytes += int64_t(b->capacity);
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

int warmBuffers(std::vector<size_t> sizes, int64_t mostBytes, const std::function<bool()>& stop) {
    Pool& p = pool();
    // The largest first: the bounds leave out the smaller ones, which a
    // larger buffer kept from before may serve.
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    std::vector<size_t> missing;
    int idle = 0;
    int64_t idleBytes = 0;
    {
        std::lock_guard lock(p.mutex);
        std::vector<Block*> unmatched = p.idle;
        for (const size_t size : sizes) {
            if (size < kSmallest) continue;
            const auto found = bestFit(unmatched, size);
            if (found != unmatched.end())
                unmatched.erase(found);
            else
                missing.push_back(size);
        }
        idle = int(p.idle.size());
        idleBytes = p.counts.idleBytes;
    }
    int made = 0;
    int64_t madeBytes = 0;
    for (const size_t size : missing) {
        if (stop && stop()) break;
        const size_t capacity = capacityFor(size);
        if (idle + 1 > kKeptBuffers || idleBytes + int64_t(capacity) > kKeptBufferBytes ||
            madeBytes + int64_t(capacity) > mostBytes)
            continue;
        Block* b = mapBlock(capacity);
        if (!b) break;
        // Written once: every page is faulted in here, now, and not by the
        // decoder that fills it later. A huge page at a time, so that a
        // pass that starts meanwhile finds the buffer among the idle ones
        // at once rather than making one of its own beside it.
        bool stopped = false;
        for (size_t at = 0; at < capacity && !stopped; at += kHugePage) {
            unsigned char* page = static_cast<unsigned char*>(b->base) + at;
#ifdef MADV_POPULATE_WRITE
            if (::madvise(page, kHugePage, MADV_POPULATE_WRITE) != 0)
#endif
                for (size_t in = 0; in < kHugePage; in += 4096)
                    static_cast<volatile unsigned char*>(page)[in] = 0;
            stopped = stop && stop();
        }
        {
            std::lock_guard lock(p.mutex);
            p.idle.push_back(b);
            p.counts.idleBytes += int64_t(capacity);
            ++p.counts.made;
            ++p.counts.warmed;
        }
        ++idle;
        idleBytes += int64_t(capacity);
        madeBytes += int64_t(capacity);
        ++made;
        if (stopped) break;
    }
    return made;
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
