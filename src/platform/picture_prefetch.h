// Loading the next photos ahead: worker threads, one per core, decode the
// photos that are about to be selected while the program does something
// else (writes and converts the photo before them), and hand each picture
// over when that photo's entry is selected. A picture loaded ahead for any
// other file is dropped, never shown.
//
// The photos asked for are kept in the order of the list: they are started
// in that order, and the first of them is the one selected next, whichever
// load ends first. What is held ahead and what is being decoded stay within
// a memory budget, so that two huge photos are never decoded at once.
#pragma once

#include "platform/pictures.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tasmira::platform {

class PicturePrefetch {
public:
    // How a photo is loaded, on the workers and when taken: loadPicture
    // with the load options unless a test puts its own in front.
    using Loader =
        std::function<LoadedPicture(const QString&, const LoadOptions&, const std::atomic<bool>*)>;
    // How many bytes the load of a photo may hold at its peak, told before
    // it starts (from the file's header): decodedBytesEstimate unless a test
    // puts its own in front.
    using Estimator = std::function<int64_t(const QString&, const LoadOptions&)>;

    // The bytes of pictures held ahead and of loads under way together. A
    // photo larger than half of it is never decoded beside another one that
    // large; a photo larger than all of it is decoded alone.
    static constexpr int64_t kDefaultBudget = int64_t(512) << 20;

    struct Setup {
        Loader load;         // empty: loadPicture
        Estimator estimate;  // empty: decodedBytesEstimate
        int threads = 0;     // 0: one per core (QThread::idealThreadCount)
        int64_t budget = kDefaultBudget;
    };

    PicturePrefetch() : PicturePrefetch(LoadOptions{}) {}
    // Every load made with these options (the size each picture will be
    // reduced to, so that a JPEG may be decoded at a reduced scale).
    explicit PicturePrefetch(LoadOptions options, Loader load = {})
        : PicturePrefetch(std::move(options), Setup{std::move(load), {}, 0, kDefaultBudget}) {}
    explicit PicturePrefetch(Loader load) : PicturePrefetch(LoadOptions{}, std::move(load)) {}
    PicturePrefetch(LoadOptions options, Setup setup);
    ~PicturePrefetch();
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;

    // Starts loading the photo at `path` ahead, in place of whatever was
    // loaded or being loaded ahead for other files.
    void request(const QString& path);
    // Starts loading these photos ahead, in this order (the first is the
    // one selected next), on as many workers as there are: at most
    // aheadDepth() of them are kept. Whatever was loaded or being loaded
    // ahead for a file not among them is dropped; what is among them stays.
    void request(const QStringList& paths);

    // How many photos are loaded ahead at most: one per worker.
    int aheadDepth() const { return threads_; }

    // The picture of the file at `path` as it is now. The one loaded ahead
    // when it is of that file, unchanged since (waiting for its load to
    // end); the last one handed over when it is of that file, unchanged;
    // otherwise the file is loaded now, on the calling thread. Whatever was
    // loaded ahead for files before it in the order asked for, or for any
    // file when it was not asked for, is dropped; the photos after it stay.
    // Anything but a regular file is refused at once.
    LoadedPicture take(const QString& path);

    // Keeps the last picture handed over until the next drop(), whatever is
    // taken meanwhile: a pass ends by selecting its first photo again.
    void holdLastTaken();

    // Drops the pictures loaded ahead and the one held, and stops the loads
    // under way.
    void drop();

    // Drops everything, the last picture handed over included.
    void forgetAll();

    // Loads from now on with these options; drops what was loaded ahead.
    void setLoadOptions(LoadOptions options);

    // The file loaded or being loaded ahead that comes first (the one
    // selected next); empty when there is none.
    QString aheadPath() const;
    // Whether that file's picture is there, its load ended.
    bool aheadReady() const;

    // What the workers have done so far, for tests and benches: loads
    // started, the most bytes held ahead and in flight at once, the most
    // loads under way at once.
    struct Counts {
        int started = 0;
        int64_t peakBytes = 0;
        int peakLoads = 0;
    };
    Counts counts() const;

private:
    struct Slot {
        QString path;
        enum State { Wanted, Loading, Ready } state = Wanted;
        LoadedPicture picture;
        int64_t bytes = 0;  // estimated while loading, the picture's once ready
        std::atomic<bool> cancel{false};
        bool sizing = false;  // a worker reads its header
    };
    using SlotPtr = std::shared_ptr<Slot>;

    void work();
    void startWorkersLocked();
    void dropLocked();
    void dropSlotLocked(const SlotPtr& slot);
    SlotPtr nextToStartLocked();
    bool heldAndUnchanged(const QString& path) const;

    const Loader load_;
    const Estimator estimate_;
    const int threads_;
    const int64_t budget_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
    bool quit_ = false;
    // The photos asked for, in the order of the list.
    std::list<SlotPtr> slots_;
    // Bytes of the pictures ready in slots_ and of every load under way,
    // those whose slot was dropped included (their memory is held until
    // they stop).
    int64_t bytes_ = 0;
    int loads_ = 0;
    Counts counts_;
    LoadOptions options_;

    // The last picture handed over (user-interface thread only). It shares
    // its pixels with the window's picture, so keeping it costs nothing.
    QString keptPath_;
    LoadedPicture kept_;
    // The picture held by holdLastTaken() (user-interface thread only).
    QString heldPath_;
    LoadedPicture held_;
};

// The most memory the load of the photo at `path` takes, from its header
// alone: the picture as it is decoded (at the reduced scale a JPEG may take
// with `options`), 4 bytes a pixel, and what its decoder needs beside it.
// Larger than any photo's when the header cannot be read, so that such a
// photo is decoded alone; 1 byte for anything but a regular file, which
// the load refuses at once (never opened so that it could block).
int64_t decodedBytesEstimate(const QString& path, const LoadOptions& options);

}  // namespace tasmira::platform
