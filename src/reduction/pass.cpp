// The whole-folder pass as the window shows it: the Reduce button starts
// it, Timer1's ticks move it (reduction/pass_run.h does the work, with the
// file list's selection as its cursor), Stop and the single-photo mode end
// it early, and its end shows the tally and plays the sound.
#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"
#include "reduction/rules.h"

namespace tasmira {

namespace {

// The period of Timer1 while the pass waits only for a photo's job to end:
// the job's end brings the next tick at once, and nothing else would.
constexpr int kWaitingPeriod = 50;

}  // namespace

// The entries after the selected one, as many as are loaded ahead, or the
// first after the last. Not the working bitmap, which is refused when
// selected.
QStringList Form1::nextPassPhotos() const {
    QStringList paths;
    const int index = File1->listIndex();
    const int count = File1->listCount();
    const int first = index >= 0 && index < count - 1 ? index + 1 : 0;
    const int last = first == 0 ? 0 : std::min(count - 1, index + pictures_->aheadDepth());
    for (int next = first; next <= last; ++next) {
        const QListWidgetItem* item = File1->item(next);
        if (item && !rules::isWorkingBitmap(File1->path(), item->text()))
            paths.append(File1->filePathAt(next));
    }
    return paths;
}

void Form1::batchStart() {
    pictures_->drop();
    pass_->start();
    state_.intCompteur = 0;
    Timer1->setInterval(1);
    passStarted();
    Timer1->start();
    CmdStopTimer->setEnabled(true);
    if (File1->listCount() > 0) File1->setListIndex(0);
    // The pass ends by selecting the first photo again: its picture is
    // kept until then, rather than decoded a second time.
    if (photoReady_) pictures_->holdLastTaken();
    TxtNbr->setText(QString::number(state_.intCompteur));
}

void Form1::Timer1_Timer() {
    // No tick while a handler runs, even one that lets events through; the
    // timer fires again a millisecond later.
    if (handlerRunning() || ending_) return;
    // A click on Reduce kept while the last photo loaded comes first.
    if (reduceClickKept_) return takeKeptReduceClick();
    HandlerScope scope(*this);
    setBusy(true);
    pass_->tick();
}

void Form1::passCounter(int16_t ticks) {
    state_.intCompteur = ticks;
    TxtNbr->setText(QString::number(state_.intCompteur + 1));
}

void Form1::passFailed(int16_t n, const ReductionOutcome& outcome) {
    if (outcome.converterResult) state_.varRetour = *outcome.converterResult;
    showStatus(rules::reductionResult(n, outcome), colors::kRed);
}

void Form1::passWaitsForJobs(bool waiting) {
    if (Timer1->isActive()) Timer1->setInterval(waiting ? kWaitingPeriod : 1);
}

void Form1::endPass(const PassTally& tally) {
    if (File1->listCount() > 0) File1->setListIndex(0);
    showStatus(rules::passDone(tally.written(), tally.failures, tally.firstReason), colors::kRed);
    PlaySound(soundPath());
    Timer1->stop();
    passEnded();
    setBusy(false);
    pictures_->drop();  // the first selection asked for the second photo
    state_.intCompteur = 0;
}

void Form1::CmdStopTimer_Click() {
    HandlerScope scope(*this);
    const int reduced = photosReducedInPass();
    Timer1->stop();
    // No photo of the pass takes its name from now on.
    pass_->stop();
    pictures_->drop();
    state_.intCompteur = 0;
    TxtNbr->setText(QStringLiteral("0"));
    if (File1->listCount() > 0) File1->setListIndex(0);
    setBusy(false);
    passStopped(reduced);
}

void Form1::Option1_Click() {
    HandlerScope scope(*this);
    if (!Option1->isChecked()) return;
    Timer1->stop();
    pass_->stop();
    pictures_->drop();
    CmdStopTimer->setEnabled(false);
    passEnded();
    setModeColors(false);
    setBusy(false);
}

void Form1::Option2_Click() {
    HandlerScope scope(*this);
    setModeColors(true);
}

// ------------------------------------------------------------ the cursor

int Form1::selectedEntry() const {
    return File1->listIndex();
}

int Form1::entryCount() const {
    return File1->listCount();
}

void Form1::selectEntry(int index) {
    File1->setListIndex(index);
}

qint64 Form1::heldPictureBytes() const {
    return ImgInter->picture().sizeInBytes();
}

std::optional<ReductionJob> Form1::passJob(int16_t n, ReductionOutcome& refused) {
    return reductionJob(n, JobKind::Pass, refused);
}

void Form1::loadNextAhead() {
    // Asked for already when this photo was selected, unless the user chose
    // it since.
    pictures_->request(nextPassPhotos());
}

bool Form1::nextLoaded() const {
    return pictures_->aheadReady() || pictures_->aheadPath().isEmpty();
}

}  // namespace tasmira
