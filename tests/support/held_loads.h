// A loader of photos for the window and its workers that can be shut: while
// shut, each load waits (it never heeds a cancel, as a decoder past its last
// check). It counts its loads and marks each picture with the number of its
// load, as the text "load".
#pragma once

#include "platform/picture_prefetch.h"
#include "platform/pictures.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tasmira::test {

class HeldLoads {
public:
    platform::PicturePrefetch::Loader loader() {
        return [this](const QString& path, const platform::LoadOptions& options,
                      const std::atomic<bool>*) {
            int n;
            {
                std::unique_lock lock(mutex_);
                n = ++started_;
                changed_.wait(lock, [&] { return open_; });
            }
            platform::LoadedPicture p = platform::loadPicture(path, options);
            p.image.setText(QStringLiteral("load"), QString::number(n));
            return p;
        };
    }
    void setOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int started_ = 0;
};

}  // namespace tasmira::test
