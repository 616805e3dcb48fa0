// The whole-folder pass as an engine of its own, below the window: one
// photo per tick, numbered by its place in the file list, until the end of
// the list or until Stop. The selection of the file list is the pass's
// cursor: the engine keeps no list, and reads and moves its position
// through the PassCursor that the window implements over its file list, its
// working picture and its title box. It owns the jobs of the pass (their
// runner), the gate and the turns by which they put their files in place,
// the first job that counts in this pass, the tally and the memory budget;
// it has no widget, so that tables of ticks test it with a fake cursor.
#pragma once

#include "reduction/outcome.h"
#include "reduction/reduction_job.h"
#include "reduction/reduction_runner.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace tasmira {

// The pass's position and what it reads there: the window's file list, the
// picture loaded for the selected entry, and the reduction it would make of
// it.
class PassCursor {
public:
    virtual ~PassCursor() = default;
    // The selected entry (-1 for none) and the count of entries.
    virtual int selectedEntry() const = 0;
    virtual int entryCount() const = 0;
    // Selects an entry: the selection handler runs for it (loads its photo,
    // lets the pending window events through) before this returns.
    virtual void selectEntry(int index) = 0;
    // The bytes of the picture held for the selected entry.
    virtual qint64 heldPictureBytes() const = 0;
    // The pass's reduction of the held photo into file number n; nothing,
    // and `refused` says why, when it cannot be made.
    virtual std::optional<ReductionJob> passJob(int16_t n, ReductionOutcome& refused) = 0;
    // Starts loading ahead the photo selected after the selected one.
    virtual void loadNextAhead() = 0;
    // Whether the photo loaded ahead is ready (or none is being loaded).
    virtual bool nextLoaded() const = 0;
};

// What a pass did: its reducing ticks, how many of them wrote nothing, and
// why the first of those failed (empty when there is nothing to say).
struct PassTally {
    int16_t ticks = 0;
    int failures = 0;
    QString firstReason;
    int written() const { return ticks - failures; }
};

class PassRun : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,          // no pass
        Ready,         // the selected photo is reduced at the next tick with room
        AwaitingNext,  // its job started; the next entry is selected once loaded
        Finishing,     // every entry has had its tick; the last jobs are awaited
    };

    // Pictures that the jobs of a pass may hold at once (with the one a tick
    // would hand over), so that two huge photos are never reduced together;
    // a single photo is always let through.
    static constexpr qint64 kPictureBudget = qint64(512) << 20;

    // `threads`: how many photos are reduced at the same time, at most.
    PassRun(PassCursor& cursor, int threads, QObject* parent = nullptr);
    // Drops the jobs not yet in place and waits for those under way.
    ~PassRun() override;

    State state() const { return state_; }
    bool running() const { return state_ != State::Idle; }
    const PassTally& tally() const { return tally_; }
    int threads() const { return threads_; }
    // Waits for the jobs under way first.
    void setThreads(int threads);
    // Jobs started whose outcome has not been counted yet, and the bytes
    // of their pictures.
    int inFlight() const { return runner_.inFlight(); }
    qint64 bytesInFlight() const { return bytesInFlight_; }
    // Blocks until every job started has ended and counts their outcomes
    // (a test's step by step).
    void finishAll() { runner_.finishAll(); }

    // A new pass: the jobs of an earlier one still under way place nothing
    // more and count nowhere; the tally starts at 0. The window then selects
    // the first entry.
    void start();
    // One tick of the pass's timer; the window gives none while a handler
    // runs.
    void tick();
    // An entry was selected, by the pass or by the user: it has no job yet.
    void photoSelected();
    // Stop, the single-photo mode or the end of the program: no photo of the
    // pass takes its name from now on, and nothing more is counted.
    void stop();

signals:
    // start() began a pass.
    void started();
    // The pass's count of reducing ticks, after each of them.
    void counter(int16_t ticks);
    // A photo of the pass that wrote nothing (numbered n), as it is known.
    void failed(int16_t n, const tasmira::ReductionOutcome& outcome);
    // Every entry has had its tick and every job has ended.
    void ended(const tasmira::PassTally& tally);
    // stop() ended a running pass.
    void stopped();
    // Whether the pass waits only for a job to end, so that its ticks can
    // come slowly until one does (the next one comes at once then).
    void waitingForJobs(bool waiting);

private:
    // Whether one more photo's job may start now: fewer in flight than the
    // threads, within the picture budget.
    bool hasRoom() const;
    void reduceSelected(int16_t n);
    void selectNextWhenLoaded();
    void jobEnded(uint64_t ticket, int16_t n, const ReductionOutcome& outcome);
    void countFailure(int16_t n, const ReductionOutcome& outcome);
    void endWhenDone();
    void setWaiting(bool waiting);

    PassCursor& cursor_;
    State state_ = State::Idle;
    PassTally tally_;
    int threads_ = 1;
    std::shared_ptr<PlacingGate> gate_ = std::make_shared<PlacingGate>();
    int64_t turns_ = 0;         // turns to place given in this pass
    uint64_t firstTicket_ = 1;  // the first job of this pass
    qint64 bytesInFlight_ = 0;
    std::map<uint64_t, qint64> bytesOf_;  // by ticket
    bool waiting_ = false;
    ReductionRunner runner_;
};

}  // namespace tasmira
