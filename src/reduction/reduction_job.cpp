#include "reduction/reduction_job.h"

#include "platform/pictures.h"
#include "platform/pictures_metadata.h"
#include "platform/temporary_files.h"

#include <QFile>

#include <cerrno>

namespace tasmira {

namespace {

// A "Tasmira" that is a link planted by someone else, or that leads out of
// the user's own folders, is not written through.
std::optional<ReductionOutcome> refusedFolder(const ReductionJob& job) {
    const platform::OutputFolderTrust trust = job.files->outputFolderTrust(job.outputFolder);
    if (trust == platform::OutputFolderTrust::Usable) return std::nullopt;
    return ReductionOutcome::fail(ReductionStep::OutputLink, 0, job.outputFolder,
                                  static_cast<int>(trust));
}

// "Tasmira" must be a folder: the selection made it when it was missing,
// but a file may have that name, the folder may have gone since (a card
// pulled out), or the card is write-protected and it could never be made.
std::optional<ReductionOutcome> missingFolder(const ReductionJob& job) {
    const int error = job.files->checkFolder(job.outputFolder);
    if (error == 0) return std::nullopt;
    return ReductionOutcome::fail(ReductionStep::OutputFolder, error, job.outputFolder);
}

}  // namespace

ReductionOutcome runReduction(const ReductionJob& job) {
    // Whatever becomes of it, the job's turn to place ends with it.
    struct TurnEnd {
        const ReductionJob& job;
        ~TurnEnd() {
            if (job.gate && job.turn >= 0) job.gate->endTurn(job.turn);
        }
    } turnEnd{job};
    const auto dropped = [&] { return job.gate && job.gate->closed(); };
    if (dropped()) return ReductionOutcome::fail(ReductionStep::Dropped);
    if (std::optional<ReductionOutcome> refused = refusedFolder(job)) return *refused;
    if (std::optional<ReductionOutcome> missing = missingFolder(job)) return *missing;

    if (job.throughWorkingBitmap()) {
        if (job.bitmap.isEmpty()) return ReductionOutcome::fail(ReductionStep::WorkingBitmap);
        errno = 0;
        if (!platform::saveBitmap24(job.picture, job.bitmap))
            return ReductionOutcome::fail(ReductionStep::WorkingBitmap, errno, job.bitmap);
    }

    // The new file is made whole under a name of its own beside the output
    // first; only then does an earlier file of the output's name go to the
    // trash, and the new one take its name. Whatever fails, the earlier file
    // stays where it was and no partial file is left.
    const QString partial = platform::temporaryPathBeside(job.output);
    errno = 0;
    const int16_t result =
        job.throughWorkingBitmap()
            ? job.converter->convert(job.bitmap, partial, job.quality, job.width, job.height)
            : job.converter->convertPicture(job.picture, partial, job.quality, job.width,
                                            job.height);
    const int convertError = errno;
    const auto failed = [&](ReductionStep step, int error, const QString& path, int detail = 0) {
        QFile::remove(partial);
        ReductionOutcome outcome = ReductionOutcome::fail(step, error, path, detail);
        outcome.converterResult = result;
        return outcome;
    };
    if (result != 0) return failed(ReductionStep::Conversion, convertError, job.output, result);
    // The photo's date and camera go into the new file before it takes its
    // name, so that it never stands there without them.
    errno = 0;
    if (!platform::writeKeptExif(partial, job.keptExif))
        return failed(ReductionStep::KeptMetadata, errno, partial);
    // Looked at again just before an earlier file there goes to the trash,
    // as it may have been swapped while the photo was converted.
    if (std::optional<ReductionOutcome> refused = refusedFolder(job))
        return failed(refused->failed, 0, refused->path, refused->detail);

    using platform::PlacingStep;
    platform::FileSystem::PlacingResult placing;
    // The service keeps nothing between calls: jobs of several windows, or
    // a single reduction and a pass, may place at the same time. The jobs
    // of one pass place one after another, in their turns, through the gate.
    const auto place = [&] { placing = job.files->putInPlace(partial, job.output); };
    if (!job.gate)
        place();
    else if (!job.gate->ifOpen(place, job.turn))
        return failed(ReductionStep::Dropped, 0, job.output);
    using Placing = platform::FileSystem::Placing;
    switch (placing.placing) {
    case Placing::Placed: {
        ReductionOutcome done;
        done.path = job.output;
        done.converterResult = result;
        return done;
    }
    case Placing::EarlierKept:
        return failed(placing.trashCopying ? ReductionStep::TrashCopy : ReductionStep::Trash,
                      placing.error, job.output, static_cast<int>(placing.trash));
    case Placing::Failed: break;
    }
    if (placing.step == PlacingStep::FolderFlush)
        return failed(ReductionStep::Flush, placing.error, job.outputFolder);
    // The folder gone with its card, rather than the new file alone.
    if (std::optional<ReductionOutcome> missing = missingFolder(job))
        return failed(missing->failed, missing->error, missing->path);
    return failed(ReductionStep::Placing, placing.error, job.output);
}

}  // namespace tasmira
