/*
 * Runs each job on a thread pool of the runner's own and hands the outcomes back through queued
 * calls to deliver, on the runner's thread. Each job takes a ticket in start order; an ended job
 * is parked in ended_ under the mutex, and deliver emits only while the next ticket in order is
 * there, so a quick job waits for slower earlier ones. inFlight_ and bytesInFlight_ change only in
 * start and deliver.
 */
#include "reduction/reduction_runner.h"

#include <QMetaObject>

#include <utility>

namespace tasmira {

ReductionRunner::ReductionRunner(int threads, QObject* parent) : QObject(parent) {
    // At least one thread, so a count of zero or less still runs jobs.
    pool_.setMaxThreadCount(std::max(1, threads));
    // A pass keeps its threads between photos.
    pool_.setExpiryTimeout(-1);
}

ReductionRunner::~ReductionRunner() {
    pool_.waitForDone();
}

uint64_t ReductionRunner::start(ReductionJob job) {
    const uint64_t ticket = nextTicket_++;
    const qint64 bytes = job.picture.sizeInBytes();
    const int16_t n = job.n;
    ++inFlight_;
    bytesInFlight_ += bytes;
    // n and bytes are read before the job is moved into the task.
    pool_.start([this, ticket, n, bytes, job = std::move(job)]() mutable {
        ReductionOutcome outcome = runReduction(job);
        // The picture is let go here, on the job's thread, before the
        // window hears of the end.
        job = ReductionJob();
        {
            std::lock_guard lock(mutex_);
            ended_.emplace(ticket, Ended{ticket, n, bytes, std::move(outcome)});
        }
        // One queued call per ended job; a call that finds its ticket already handed over by an
        // earlier one returns at once.
        QMetaObject::invokeMethod(this, &ReductionRunner::deliver, Qt::QueuedConnection);
    });
    return ticket;
}

void ReductionRunner::deliver() {
    for (;;) {
        Ended ended;
        {
            std::lock_guard lock(mutex_);
            const auto next = ended_.find(nextToDeliver_);
            // The next ticket's job has not ended yet, so the later ones that have ended keep
            // waiting in ended_.
            if (next == ended_.end()) return;
            ended = std::move(next->second);
            ended_.erase(next);
            ++nextToDeliver_;
        }
        --inFlight_;
        bytesInFlight_ -= ended.bytes;
        emit finished(ended.ticket, ended.n, ended.outcome);
    }
}

void ReductionRunner::finishAll() {
    pool_.waitForDone();
    // waitForDone leaves the queued calls pending; calling deliver here empties ended_ now, and
    // those later calls find nothing.
    deliver();
}

}  // namespace tasmira
