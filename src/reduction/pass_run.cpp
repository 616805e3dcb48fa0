#include "reduction/pass_run.h"

#include "reduction/reduction_log.h"
#include "reduction/rules.h"

#include <algorithm>

namespace tasmira {

PassRun::PassRun(PassCursor& cursor, int threads, QObject* parent)
    : QObject(parent), cursor_(cursor), threads_(std::max(1, threads)), runner_(threads_) {
    connect(&runner_, &ReductionRunner::finished, this, &PassRun::jobEnded);
}

PassRun::~PassRun() {
    // The runner, declared last, then waits for the jobs under way.
    gate_->close();
}

void PassRun::setThreads(int threads) {
    runner_.finishAll();
    threads_ = std::max(1, threads);
    runner_.setThreads(threads_);
}

void PassRun::start() {
    gate_->close();
    gate_ = std::make_shared<PlacingGate>();
    turns_ = 0;
    firstTicket_ = runner_.nextTicket();
    tally_ = PassTally();
    state_ = State::Ready;
    setWaiting(false);
    emit started();
}

void PassRun::stop() {
    gate_->close();
    setWaiting(false);
    if (state_ == State::Idle) return;
    state_ = State::Idle;
    emit stopped();
}

void PassRun::photoSelected() {
    if (state_ == State::AwaitingNext) state_ = State::Ready;
    // Another photo may fit the budget where the one before did not.
    setWaiting(false);
}

bool PassRun::hasRoom() const {
    if (runner_.inFlight() == 0) return true;
    if (runner_.inFlight() >= threads_) return false;
    return bytesInFlight_ + cursor_.heldPictureBytes() <= kPictureBudget;
}

void PassRun::tick() {
    switch (state_) {
    case State::Idle:
    case State::Finishing: return;
    case State::AwaitingNext: return selectNextWhenLoaded();
    case State::Ready: break;
    }
    // As many photos are in flight as the pass may hold: the tick waits for
    // one of them to end.
    if (!hasRoom()) return setWaiting(true);
    // A list emptied under the pass (its folder changed to one without
    // photos) ends it as the end of the list does.
    if (cursor_.entryCount() <= 0) {
        state_ = State::Finishing;
        return endWhenDone();
    }
    // No entry selected (the folder changed under the pass): the photo still
    // held belongs to the folder left behind and is not written into this
    // one; the pass starts on the first entry.
    if (cursor_.selectedEntry() < 0) return cursor_.selectEntry(0);

    tally_.ticks = static_cast<int16_t>(tally_.ticks + 1);
    emit counter(tally_.ticks);
    // The photo this tick selects next is loaded ahead while this one is
    // converted by its job.
    cursor_.loadNextAhead();
    reduceSelected(static_cast<int16_t>(cursor_.selectedEntry() + 1));
    if (state_ != State::Ready) return;  // stopped meanwhile

    if (cursor_.selectedEntry() >= cursor_.entryCount() - 1) {
        state_ = State::Finishing;
        return endWhenDone();
    }
    state_ = State::AwaitingNext;
    selectNextWhenLoaded();
}

// An entry whose photo could not be loaded, or that was refused, is skipped:
// nothing is written under its number, and it counts as a failure.
void PassRun::reduceSelected(int16_t n) {
    ReductionOutcome refused;
    std::optional<ReductionJob> job = cursor_.passJob(n, refused);
    if (!job) return countFailure(n, refused);
    // Placed in its turn, unless the pass is stopped first; converted from
    // memory, each job on a core of its own.
    job->kind = JobKind::Pass;
    job->gate = gate_;
    job->turn = turns_++;
    const qint64 bytes = cursor_.heldPictureBytes();
    bytesInFlight_ += bytes;
    bytesOf_[runner_.start(std::move(*job))] = bytes;
}

// The next entry is selected once its photo is loaded ahead (or failed to
// load): the selection then takes the picture without waiting, and the
// window answers the user and the screen reader while the photo is decoded.
// The next ticks come back here until then.
void PassRun::selectNextWhenLoaded() {
    if (!cursor_.nextLoaded()) return;
    state_ = State::Ready;
    const int index = cursor_.selectedEntry();
    if (index >= 0 && index < cursor_.entryCount() - 1) cursor_.selectEntry(index + 1);
}

void PassRun::jobEnded(uint64_t ticket, int16_t n, const ReductionOutcome& outcome) {
    if (const auto held = bytesOf_.find(ticket); held != bytesOf_.end()) {
        bytesInFlight_ -= held->second;
        bytesOf_.erase(held);
    }
    setWaiting(false);
    // A job of a pass stopped before: it placed nothing, and counts nowhere.
    if (ticket < firstTicket_ || state_ == State::Idle) return;
    if (!outcome.written()) countFailure(n, outcome);
    endWhenDone();
}

void PassRun::countFailure(int16_t n, const ReductionOutcome& outcome) {
    logFailure(n, outcome);
    if (tally_.failures++ == 0) tally_.firstReason = rules::failureReason(outcome);
    emit failed(n, outcome);
}

void PassRun::endWhenDone() {
    if (state_ != State::Finishing) return;
    if (runner_.inFlight() > 0) return setWaiting(true);
    state_ = State::Idle;
    setWaiting(false);
    emit ended(tally_);
}

void PassRun::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    emit waitingForJobs(waiting);
}

}  // namespace tasmira
