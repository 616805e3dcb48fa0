// One reduction as a job: everything it needs taken from the window when it
// starts, so that its file work (the working bitmap, the conversion, the
// kept metadata, the trash, the placing and their flushes) runs on any
// thread and ends in one ReductionOutcome.
#pragma once

#include "platform/pictures_metadata.h"
#include "platform/platform.h"
#include "reduction/outcome.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace tasmira {

// Whether the jobs of one pass may still put their output in place, and
// whose turn it is. Stop, the single-photo mode or a new pass closes it:
// from then on no output of those jobs takes its name, and their temporary
// files are removed. A job places its file while holding the gate, so that
// once close() has returned no placing is under way. The jobs of a pass
// place their files in the order of their turns (0, 1, 2…), whatever order
// they end their conversions in; each turn ends once its job has placed its
// file or failed.
class PlacingGate {
public:
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        turnChanged_.notify_all();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Runs `place` unless the gate is closed; false when it is. With a
    // turn, waits for it first (or for the gate to close).
    template <typename F>
    bool ifOpen(F&& place, int64_t turn = -1) {
        std::unique_lock lock(mutex_);
        if (turn >= 0) turnChanged_.wait(lock, [&] { return closed_ || turn <= turn_; });
        if (closed_) return false;
        place();
        return true;
    }
    // The job of `turn` is done with placing: the next may place.
    void endTurn(int64_t turn) {
        {
            std::lock_guard lock(mutex_);
            if (turn < turn_) return;
            done_.insert(turn);
            while (done_.count(turn_)) done_.erase(turn_++);
        }
        turnChanged_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable turnChanged_;
    bool closed_ = false;
    int64_t turn_ = 0;        // the turn that may place now
    std::set<int64_t> done_;  // turns ended before their predecessors
};

// What a job is: a single reduction, written through the window's working
// bitmap, or a photo of a whole-folder pass, converted from memory (a pass
// never needs the cache folder).
enum class JobKind { Single, Pass };

struct ReductionJob {
    JobKind kind = JobKind::Single;
    int16_t n = 0;
    QImage picture;                   // the whole photo, shared with the window
    platform::KeptMetadata keptExif;  // its date, camera and file times, for the reduced file
    QString outputFolder;             // <folder>/Tasmira
    QString output;                   // <folder>/Tasmira/<title> <n>.jpg
    QString bitmap;  // the working bitmap to write and convert (a single reduction's)
    int16_t quality = 75;
    int16_t width = 0;
    int16_t height = 0;
    platform::FileSystem* files = nullptr;
    platform::Converter* converter = nullptr;
    // Nothing for a single reduction, which no Stop drops.
    std::shared_ptr<PlacingGate> gate;
    // The job's turn to place among the jobs of its pass; -1: none to wait
    // for.
    int64_t turn = -1;
    // Whether the picture is written as the working bitmap and converted
    // from that file (a single reduction), or handed to the converter in
    // memory (a pass).
    bool throughWorkingBitmap() const { return kind == JobKind::Single; }
};

// Writes the working bitmap, converts it beside the output, writes the kept
// metadata into the new file and puts it in place. Whatever fails, an
// earlier file at the output stays and no temporary file is left.
ReductionOutcome runReduction(const ReductionJob& job);

}  // namespace tasmira
