#include "platform/picture_prefetch.h"
#include "platform/picture_buffers.h"

#include <QFile>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fcntl.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tasmira::platform {

namespace {

// What a load that holds a picture of this many pixels takes besides it:
// the file's bytes, the decoder's own state.
constexpr int64_t kDecoderOverhead = int64_t(4) << 20;

// The size a JPEG of this stored size is decoded at with these options, at
// most: the smallest of libjpeg-turbo's scales 1/8, 1/4 and 1/2 that keeps
// the margin on each side, whichever way the photo is turned.
int64_t jpegDecodedPixels(QSize stored, const LoadOptions& options) {
    const int64_t whole = int64_t(stored.width()) * stored.height();
    if (!options.reducedSize) return whole;
    int64_t most = 0;
    for (const QSize upright : {stored, stored.transposed()}) {
        const QSize reduced = options.reducedSize(upright);
        const bool turned = upright != stored;
        const int64_t needW = int64_t(std::ceil(reduced.width() * options.margin));
        const int64_t needH = int64_t(std::ceil(reduced.height() * options.margin));
        int64_t pixels = whole;
        if (!reduced.isEmpty())
            for (int n : {1, 2, 4}) {
                const int64_t w = (int64_t(stored.width()) * n + 7) / 8;
                const int64_t h = (int64_t(stored.height()) * n + 7) / 8;
                if ((turned ? h : w) >= needW && (turned ? w : h) >= needH) {
                    pixels = w * h;
                    break;
                }
            }
        most = std::max(most, pixels);
    }
    return most;
}

// Opens the photo at `path` to read its header: only a regular file that is
// not empty, and without waiting, whatever stands at the name. Its size in
// bytes goes to `bytes`.
enum class HeaderOpen { NotARegularFile, Failed, Open };

HeaderOpen openForHeader(const QString& path, QFile& file, int64_t& bytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return HeaderOpen::NotARegularFile;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return HeaderOpen::NotARegularFile;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return HeaderOpen::Failed;
    }
    bytes = int64_t(st.st_size);
    return HeaderOpen::Open;
}

}  // namespace

int64_t decodedBytesEstimate(const QString& path, const LoadOptions& options) {
    constexpr int64_t kUnknown = kMaxDecodeBytes;
    // A pipe put at the name is left to the load, which refuses it.
    QFile file;
    int64_t fileBytes = 0;
    switch (openForHeader(path, file, fileBytes)) {
    case HeaderOpen::NotARegularFile: return 1;
    case HeaderOpen::Failed: return kUnknown;
    case HeaderOpen::Open: break;
    }
    const QByteArray head = file.peek(12);
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp") {
        // A HEIC or AVIF: its boxes tell the size; libheif decodes it whole,
        // with copies.
        const QByteArray bytes = file.readAll();
        heif_context* context = heif_context_alloc();
        if (!context) return kUnknown;
        int64_t bytesNeeded = kUnknown;
        heif_image_handle* handle = nullptr;
        if (heif_context_read_from_memory_without_copy(context, bytes.constData(),
                                                       size_t(bytes.size()), nullptr)
                    .code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
            const int64_t pixels =
                int64_t(heif_image_handle_get_width(handle)) * heif_image_handle_get_height(handle);
            if (pixels > 0) bytesNeeded = pixels * kHeifBytesPerPixel + kDecoderOverhead;
            heif_image_handle_release(handle);
        }
        heif_context_free(context);
        return std::min(bytesNeeded, kUnknown);
    }
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (stored.isEmpty()) return kUnknown;
    const bool jpeg = head.startsWith("\xFF\xD8\xFF");
    const int64_t pixels =
        jpeg ? jpegDecodedPixels(stored, options) : int64_t(stored.width()) * stored.height();
    return std::min(pixels * 4 + kDecoderOverhead, kUnknown);
}

namespace {

// The bytes a load of the photo at `path` takes from the kept buffers: its
// file's bytes, and for a JPEG its picture (at the reduced scale it is
// decoded at with `options`, 4 bytes a pixel). Nothing for anything but a
// regular file.
struct PooledSizes {
    size_t file = 0;
    size_t picture = 0;
};

PooledSizes pooledSizesOf(const QString& path, const LoadOptions& options) {
    QFile file;
    int64_t fileBytes = 0;
    if (openForHeader(path, file, fileBytes) != HeaderOpen::Open) return {};
    if (!file.peek(3).startsWith("\xFF\xD8\xFF")) return {};
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (stored.isEmpty() || int64_t(stored.width()) * stored.height() > kMaxPicturePixels)
        return {};
    return {size_t(fileBytes), size_t(jpegDecodedPixels(stored, options)) * 4};
}

}  // namespace

PicturePrefetch::PicturePrefetch(LoadOptions options, Setup setup)
    : load_(setup.load ? std::move(setup.load)
                       : Loader([](const QString& path, const LoadOptions& options,
                                   const std::atomic<bool>* cancel) {
                             return loadPicture(path, options, cancel);
                         })),
      estimate_(setup.estimate ? std::move(setup.estimate) : Estimator(decodedBytesEstimate)),
      threads_(std::max(1, setup.threads > 0 ? setup.threads : QThread::idealThreadCount())),
      budget_(setup.budget),
      options_(std::move(options)) {}

PicturePrefetch::~PicturePrefetch() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        for (const SlotPtr& slot : slots_) slot->cancel = true;
        slots_.clear();
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

bool PicturePrefetch::heldAndUnchanged(const QString& path) const {
    return !heldPath_.isEmpty() && heldPath_ == path && held_.stamp == regularFileStamp(path);
}

void PicturePrefetch::request(const QString& path) {
    request(path.isEmpty() ? QStringList() : QStringList{path});
}

void PicturePrefetch::request(const QStringList& asked) {
    QStringList paths;
    for (const QString& path : asked) {
        if (paths.size() >= threads_) break;
        if (path.isEmpty() || paths.contains(path)) continue;
        // The picture held for the end of the pass is not loaded again.
        if (heldAndUnchanged(path)) continue;
        paths.append(path);
    }
    {
        std::lock_guard lock(mutex_);
        // What is asked for again keeps its load; the rest is dropped.
        std::list<SlotPtr> kept;
        for (const QString& path : paths) {
            const auto found = std::find_if(slots_.begin(), slots_.end(),
                                            [&](const SlotPtr& s) { return s->path == path; });
            if (found != slots_.end()) {
                kept.push_back(*found);
                slots_.erase(found);
            } else {
                auto slot = std::make_shared<Slot>();
                slot->path = path;
                kept.push_back(std::move(slot));
            }
        }
        dropLocked();
        slots_ = std::move(kept);
        if (!slots_.empty()) {
            warmPaths_.clear();  // the photos themselves come now
            startWorkersLocked();
        }
    }
    changed_.notify_all();
}

void PicturePrefetch::warmUp(const QStringList& paths) {
    {
        std::lock_guard lock(mutex_);
        warmPaths_ = paths;
        if (!warmPaths_.isEmpty()) startWorkersLocked();
    }
    changed_.notify_all();
}

int PicturePrefetch::warmUpsEnded() const {
    std::lock_guard lock(mutex_);
    return warmUpsEnded_;
}

// On a worker, the lock let go: the buffers of each photo's picture, and
// of the bytes of as many files as are read at once, and the one taken on
// the window (the largest ones).
void PicturePrefetch::warmUpNow(const QStringList& paths, const LoadOptions& options) {
    std::vector<size_t> sizes, files;
    for (const QString& path : paths) {
        const PooledSizes s = pooledSizesOf(path, options);
        if (s.picture > 0) sizes.push_back(s.picture);
        if (s.file > 0) files.push_back(s.file);
    }
    std::sort(files.begin(), files.end(), std::greater<>());
    files.resize(std::min(files.size(), size_t(threads_) + 1));
    sizes.insert(sizes.end(), files.begin(), files.end());
    warmBuffers(std::move(sizes), kWarmBytes, [this] {
        std::lock_guard lock(mutex_);
        return quit_ || !slots_.empty();
    });
}

void PicturePrefetch::startWorkersLocked() {
    while (int(workers_.size()) < threads_) workers_.emplace_back([this] { work(); });
}

void PicturePrefetch::dropSlotLocked(const SlotPtr& slot) {
    if (slot->state == Slot::Loading) slot->cancel = true;
    if (slot->state == Slot::Ready) {
        bytes_ -= slot->bytes;
        slot->picture = {};
    }
    // A load under way keeps its bytes counted until it stops.
}

void PicturePrefetch::dropLocked() {
    for (const SlotPtr& slot : slots_) dropSlotLocked(slot);
    slots_.clear();
}

void PicturePrefetch::drop() {
    heldPath_.clear();
    held_ = {};
    {
        std::lock_guard lock(mutex_);
        dropLocked();
    }
    changed_.notify_all();
}

void PicturePrefetch::holdLastTaken() {
    heldPath_ = keptPath_;
    held_ = kept_;
}

void PicturePrefetch::forgetAll() {
    drop();
    keptPath_.clear();
    kept_ = {};
}

QString PicturePrefetch::aheadPath() const {
    std::lock_guard lock(mutex_);
    return slots_.empty() ? QString() : slots_.front()->path;
}

bool PicturePrefetch::aheadReady() const {
    std::lock_guard lock(mutex_);
    return !slots_.empty() && slots_.front()->state == Slot::Ready;
}

PicturePrefetch::Counts PicturePrefetch::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void PicturePrefetch::setLoadOptions(LoadOptions options) {
    keptPath_.clear();
    kept_ = {};
    heldPath_.clear();
    held_ = {};
    {
        std::lock_guard lock(mutex_);
        options_ = std::move(options);
        dropLocked();
    }
    changed_.notify_all();
}

// The first photo asked for that is not started yet, in the order of the
// list: a photo is never passed over for one after it. Its size is read
// from its header first, by the worker that finds it, the lock let go.
PicturePrefetch::SlotPtr PicturePrefetch::nextToStartLocked() {
    for (const SlotPtr& slot : slots_)
        if (slot->state == Slot::Wanted) return slot;
    return nullptr;
}

void PicturePrefetch::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        SlotPtr slot;
        // A photo starts when the budget has room for it beside what is
        // held ahead and being decoded, or when nothing is.
        const auto startable = [&] {
            slot = nextToStartLocked();
            if (!slot || slot->sizing) return false;
            if (slot->bytes == 0) return true;  // to be sized
            return (loads_ == 0 && bytes_ == 0) || bytes_ + slot->bytes <= budget_;
        };
        changed_.wait(lock, [&] {
            return quit_ || startable() || (slots_.empty() && !warmPaths_.isEmpty());
        });
        if (quit_) return;
        if (!slot) {
            // Nothing to load: the program sits idle, the warm-up's turn.
            const QStringList paths = std::exchange(warmPaths_, {});
            const LoadOptions options = options_;
            lock.unlock();
            warmUpNow(paths, options);
            lock.lock();
            ++warmUpsEnded_;
            continue;
        }
        if (slot->bytes == 0) {
            slot->sizing = true;
            const QString path = slot->path;
            const LoadOptions options = options_;
            lock.unlock();
            const int64_t bytes = std::max<int64_t>(1, estimate_(path, options));
            lock.lock();
            slot->sizing = false;
            slot->bytes = bytes;
            changed_.notify_all();
            continue;
        }
        slot->state = Slot::Loading;
        const int64_t estimate = slot->bytes;
        bytes_ += estimate;
        ++loads_;
        ++counts_.started;
        counts_.peakBytes = std::max(counts_.peakBytes, bytes_);
        counts_.peakLoads = std::max(counts_.peakLoads, loads_);
        LoadOptions options = options_;
        // The cores are shared by the workers already: a decoder's own
        // threads would only crowd them.
        if (threads_ > 1) options.decoderThreads = 1;
        const QString path = slot->path;
        lock.unlock();
        LoadedPicture picture = load_(path, options, &slot->cancel);
        lock.lock();
        --loads_;
        bytes_ -= estimate;
        const bool stillAsked =
            !slot->cancel && std::find(slots_.begin(), slots_.end(), slot) != slots_.end();
        slot->state = Slot::Ready;
        if (stillAsked && picture.status != LoadStatus::Cancelled) {
            slot->bytes = std::max<int64_t>(1, picture.image.sizeInBytes());
            slot->picture = std::move(picture);
            bytes_ += slot->bytes;
            counts_.peakBytes = std::max(counts_.peakBytes, bytes_);
        } else {
            slot->bytes = 0;  // dropped: it holds nothing
            if (stillAsked) slots_.remove(slot);
        }
        lock.unlock();
        picture = {};  // the pixels of a dropped load freed outside the lock
        changed_.notify_all();
        lock.lock();
    }
}

LoadedPicture PicturePrefetch::take(const QString& path) {
    const std::optional<FileStamp> now = regularFileStamp(path);
    std::optional<LoadedPicture> found;
    LoadOptions options;
    {
        std::unique_lock lock(mutex_);
        options = options_;
        const auto at = std::find_if(slots_.begin(), slots_.end(),
                                     [&](const SlotPtr& s) { return s->path == path; });
        if (at == slots_.end() || !now) {
            dropLocked();
        } else {
            // The photos before it were passed over: dropped.
            while (slots_.front() != *at) {
                dropSlotLocked(slots_.front());
                slots_.pop_front();
            }
            SlotPtr slot = *at;
            if (slot->state == Slot::Loading)
                changed_.wait(lock, [&] { return slot->state != Slot::Loading; });
            if (slot->state == Slot::Ready && slot->picture.stamp == *now)
                found = std::move(slot->picture);
            // Taken, or not started yet (loaded here instead), or dropped
            // meanwhile: its slot goes either way.
            if (std::find(slots_.begin(), slots_.end(), slot) != slots_.end()) {
                dropSlotLocked(slot);
                slots_.remove(slot);
            }
        }
    }
    changed_.notify_all();
    if (!now) {
        keptPath_.clear();
        kept_ = {};
        return {};
    }
    if (!found && heldPath_ == path && held_.ok() && held_.stamp == *now) found = held_;
    if (!found && keptPath_ == path && kept_.ok() && kept_.stamp == *now) found = kept_;
    LoadedPicture picture = found ? std::move(*found) : load_(path, options, nullptr);
    if (picture.ok()) {
        keptPath_ = path;
        kept_ = picture;
    } else {
        keptPath_.clear();
        kept_ = {};
    }
    return picture;
}

}  // namespace tasmira::platform
