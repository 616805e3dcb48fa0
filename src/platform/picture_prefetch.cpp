#include "platform/picture_prefetch.h"

namespace tasmira::platform {

PicturePrefetch::~PicturePrefetch() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        cancel_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void PicturePrefetch::request(const QString& path) {
    if (!heldPath_.isEmpty() && heldPath_ == path && held_.stamp == regularFileStamp(path)) return;
    {
        std::lock_guard lock(mutex_);
        if (path.isEmpty() || loading_ == path || wanted_ == path ||
            (ready_ && ready_->path == path))
            return;
        dropLocked();
        wanted_ = path;
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    }
    changed_.notify_all();
}

void PicturePrefetch::dropLocked() {
    ++generation_;
    wanted_.clear();
    ready_.reset();
    if (!loading_.isEmpty()) cancel_ = true;
}

void PicturePrefetch::drop() {
    heldPath_.clear();
    held_ = {};
    std::lock_guard lock(mutex_);
    dropLocked();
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
    if (!loading_.isEmpty()) return loading_;
    if (!wanted_.isEmpty()) return wanted_;
    return ready_ ? ready_->path : QString();
}

void PicturePrefetch::setLoadOptions(LoadOptions options) {
    keptPath_.clear();
    kept_ = {};
    heldPath_.clear();
    held_ = {};
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
    dropLocked();
}

bool PicturePrefetch::aheadReady() const {
    std::lock_guard lock(mutex_);
    return ready_.has_value();
}

void PicturePrefetch::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || !wanted_.isEmpty(); });
        if (quit_) return;
        const QString path = std::move(wanted_);
        wanted_.clear();
        loading_ = path;
        cancel_ = false;
        const uint64_t generation = generation_;
        const LoadOptions options = options_;
        lock.unlock();
        LoadedPicture picture = load_(path, options, &cancel_);
        lock.lock();
        loading_.clear();
        if (generation == generation_ && picture.status != LoadStatus::Cancelled)
            ready_ = Ahead{path, std::move(picture)};
        changed_.notify_all();
    }
}

LoadedPicture PicturePrefetch::take(const QString& path) {
    const std::optional<FileStamp> now = regularFileStamp(path);
    std::optional<LoadedPicture> found;
    LoadOptions options;
    {
        std::unique_lock lock(mutex_);
        options = options_;
        if (now && (loading_ == path || wanted_ == path))
            changed_.wait(lock, [&] { return loading_ != path && wanted_ != path; });
        if (now && ready_ && ready_->path == path && ready_->picture.stamp == *now)
            found = std::move(ready_->picture);
        dropLocked();
    }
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
