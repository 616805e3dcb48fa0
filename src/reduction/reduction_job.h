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

#include <cstdint>
#include <memory>
#include <mutex>

namespace tasmira {

// Whether the jobs of one pass may still put their output in place. Stop,
// the single-photo mode or a new pass closes it: from then on no output of
// those jobs takes its name, and their temporary files are removed. A job
// places its file while holding the gate, so that once close() has
// returned no placing is under way.
class PlacingGate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Runs `place` unless the gate is closed; false when it is.
    template <typename F>
    bool ifOpen(F&& place) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        place();
        return true;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
};

struct ReductionJob {
    int16_t n = 0;
    QImage picture;        // the whole photo, shared with the window
    platform::KeptMetadata keptExif;  // its date, camera and file times, for the reduced file
    QString outputFolder;  // <folder>/Tasmira
    QString output;        // <folder>/Tasmira/<title> <n>.jpg
    QString bitmap;        // the working bitmap to write and convert
    int16_t quality = 75;
    int16_t width = 0;
    int16_t height = 0;
    platform::FileSystem* files = nullptr;
    platform::Converter* converter = nullptr;
    // Nothing for a single reduction, which no Stop drops.
    std::shared_ptr<PlacingGate> gate;
};

// Writes the working bitmap, converts it beside the output, writes the kept
// metadata into the new file and puts it in place. Whatever fails, an
// earlier file at the output stays and no temporary file is left.
ReductionOutcome runReduction(const ReductionJob& job);

}  // namespace tasmira
