// Loading the next photo ahead: a worker thread decodes the photo that is
// about to be selected while the program does something else (writes and
// converts the photo before it), and hands the picture over when that
// photo's entry is selected. A picture loaded ahead for any other file is
// dropped, never shown.
#pragma once

#include "platform/pictures.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tasmira::platform {

class PicturePrefetch {
public:
    // How a photo is loaded, on the worker and when taken: loadPicture
    // with the load options unless a test puts its own in front.
    using Loader = std::function<LoadedPicture(const QString&, const LoadOptions&,
                                               const std::atomic<bool>*)>;
    PicturePrefetch() : PicturePrefetch(LoadOptions{}) {}
    // Every load made with these options (the size each picture will be
    // reduced to, so that a JPEG may be decoded at a reduced scale).
    explicit PicturePrefetch(LoadOptions options, Loader load = {})
        : load_(load ? std::move(load)
                     : Loader([](const QString& path, const LoadOptions& options,
                                 const std::atomic<bool>* cancel) {
                           return loadPicture(path, options, cancel);
                       })),
          options_(std::move(options)) {}
    explicit PicturePrefetch(Loader load) : PicturePrefetch(LoadOptions{}, std::move(load)) {}
    ~PicturePrefetch();
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;

    // Starts loading the photo at `path` on the worker thread, in place of
    // whatever was loaded or being loaded ahead for another file.
    void request(const QString& path);

    // The picture of the file at `path` as it is now. The one loaded ahead
    // when it is of that file, unchanged since (waiting for its load to
    // end); the last one handed over when it is of that file, unchanged;
    // otherwise the file is loaded now, on the calling thread. Whatever was
    // loaded ahead for another file is dropped. Anything but a regular file
    // is refused at once.
    LoadedPicture take(const QString& path);

    // Keeps the last picture handed over until the next drop(), whatever is
    // taken meanwhile: a pass ends by selecting its first photo again.
    void holdLastTaken();

    // Drops the picture loaded ahead and the one held, and stops a load
    // under way.
    void drop();

    // Drops everything, the last picture handed over included.
    void forgetAll();

    // Loads from now on with these options; drops what was loaded ahead.
    void setLoadOptions(LoadOptions options);

    // The file loaded or being loaded ahead; empty when there is none.
    QString aheadPath() const;
    // Whether the picture loaded ahead is there, its load ended.
    bool aheadReady() const;

private:
    void work();
    void dropLocked();

    const Loader load_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    bool quit_ = false;
    // Bumped by every request and drop: a load whose generation is no longer
    // the current one is thrown away.
    uint64_t generation_ = 0;
    QString wanted_;   // to load next
    QString loading_;  // under way
    std::atomic<bool> cancel_{false};
    struct Ahead {
        QString path;
        LoadedPicture picture;
    };
    std::optional<Ahead> ready_;
    LoadOptions options_;

    // The last picture handed over (user-interface thread only). It shares
    // its pixels with the window's picture, so keeping it costs nothing.
    QString keptPath_;
    LoadedPicture kept_;
    // The picture held by holdLastTaken() (user-interface thread only).
    QString heldPath_;
    LoadedPicture held_;
};

}  // namespace tasmira::platform
