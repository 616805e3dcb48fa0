// Runs reductions as jobs off the window's thread, on a pool of its own,
// and hands each one's outcome back on the thread that made the runner
// (the window's), in the order the jobs were started.
#pragma once

#include "reduction/reduction_job.h"

#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

namespace tasmira {

class ReductionRunner : public QObject {
    Q_OBJECT
public:
    // `threads`: how many jobs run at the same time.
    explicit ReductionRunner(int threads, QObject* parent = nullptr);
    // Waits for the jobs under way; their outcomes are not handed over.
    ~ReductionRunner() override;

    // Starts `job` and returns its ticket, one more than the last job's;
    // finished(ticket, n, outcome) follows once it and every job started
    // before it have ended (`n`: the job's file number).
    uint64_t start(ReductionJob job);
    void setThreads(int threads) { pool_.setMaxThreadCount(std::max(1, threads)); }
    // The ticket the next job will get.
    uint64_t nextTicket() const { return nextTicket_; }
    // Jobs started whose outcome has not been handed over yet.
    int inFlight() const { return inFlight_; }
    // Bytes of the pictures those jobs hold.
    qint64 bytesInFlight() const { return bytesInFlight_; }
    // Blocks until every job started has ended, then hands over their
    // outcomes at once, in order, without running any other event.
    void finishAll();

signals:
    void finished(uint64_t ticket, int16_t n, const tasmira::ReductionOutcome& outcome);

private:
    struct Ended {
        uint64_t ticket = 0;
        int16_t n = 0;
        qint64 bytes = 0;
        ReductionOutcome outcome;
    };
    // Hands over the outcomes of the jobs that have ended, in the order
    // they were started.
    void deliver();

    QThreadPool pool_;
    int inFlight_ = 0;
    qint64 bytesInFlight_ = 0;
    std::mutex mutex_;
    std::map<uint64_t, Ended> ended_;  // by ticket
    uint64_t nextTicket_ = 1;          // the ticket the next job gets
    uint64_t nextToDeliver_ = 1;
};

}  // namespace tasmira
