// What became of one reduction: written, or the step that failed, with the
// system's error number of that step and the file or folder concerned. A
// reduction ends in one of these whatever thread it ran on; the status
// line turns it into words (rules::reductionResult) and a pass counts with
// it.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tasmira {

enum class ReductionStep {
    None,           // written: the output stands under its name
    NoPhoto,        // no picture is held for the selected entry
    Title,          // the title cannot make a file name (detail: rules::TitleCheck)
    OutputLink,     // "Tasmira" is a link not to be written through
                    // (detail: platform::OutputFolderTrust)
    OutputFolder,   // "Tasmira" is no folder (a file of that name), or is
                    // missing and cannot be made (a write-protected card)
    WorkingBitmap,  // the working bitmap could not be had or written
    Conversion,     // the converter wrote nothing (detail: its result code)
    KeptMetadata,   // the photo's date and camera could not be written
    Trash,          // the earlier file could not be kept in the trash
                    // (detail: platform::TrashFailure)
    TrashCopy,      // the trash is on another volume (or one without hard
                    // links) and the copy there failed (detail: as Trash)
    Placing,        // the new file could not take its name
    Flush,          // the new file took its name but its folder could not
                    // be flushed to the disk
    Dropped,        // the pass was stopped first: nothing took the name
};

// Every step, for tables that go through them all.
inline constexpr ReductionStep kAllReductionSteps[] = {
    ReductionStep::None,       ReductionStep::NoPhoto,      ReductionStep::Title,
    ReductionStep::OutputLink, ReductionStep::OutputFolder, ReductionStep::WorkingBitmap,
    ReductionStep::Conversion, ReductionStep::KeptMetadata, ReductionStep::Trash,
    ReductionStep::TrashCopy,  ReductionStep::Placing,      ReductionStep::Flush,
    ReductionStep::Dropped,
};

struct ReductionOutcome {
    ReductionStep failed = ReductionStep::None;
    int error = 0;  // errno of the failing call; 0 when it gave none
    QString path;   // the file or folder concerned; empty when there is none
    int detail = 0;
    // The converter's own result, when it was called.
    std::optional<int16_t> converterResult;

    bool written() const { return failed == ReductionStep::None; }
    static ReductionOutcome fail(ReductionStep step, int error = 0, QString path = {},
                                 int detail = 0) {
        return {step, error, std::move(path), detail, std::nullopt};
    }
};

}  // namespace tasmira
