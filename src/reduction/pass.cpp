// The whole-folder pass: one photo per tick of the timer, numbered by its
// place in the file list, until the end of the list or until Stop.
#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"
#include "reduction/rules.h"

namespace tasmira {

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
    // The jobs of an earlier pass still under way place nothing more, and
    // their outcomes are not counted in this one.
    passGate_->close();
    passGate_ = std::make_shared<PlacingGate>();
    passTurns_ = 0;
    passFirstTicket_ = passJobs_->nextTicket();
    passListDone_ = false;
    passPhotoStarted_ = false;
    state_.intCompteur = 0;
    batchFailures_ = 0;
    batchFirstFailure_.clear();
    Timer1->start();
    CmdStopTimer->setEnabled(true);
    if (File1->listCount() > 0) File1->setListIndex(0);
    // The pass ends by selecting the first photo again: its picture is
    // kept until then, rather than decoded a second time.
    if (photoReady_) pictures_->holdLastTaken();
    TxtNbr->setText(QString::number(state_.intCompteur));
}

bool Form1::passHasRoom() const {
    if (passJobs_->inFlight() == 0) return true;
    if (passJobs_->inFlight() >= passThreads_) return false;
    // The pictures held by the jobs in flight and the one this tick would
    // hand over stay within the budget, so that two huge photos are never
    // reduced at once.
    constexpr qint64 kPictureBudget = qint64(512) << 20;
    return passJobs_->bytesInFlight() + ImgInter->picture().sizeInBytes() <= kPictureBudget;
}

void Form1::Timer1_Timer() {
    // No tick while a handler runs, even one that lets events through; the
    // timer fires again a millisecond later.
    if (handlerRunning() || ending_) return;
    // A click on Reduce kept while the last photo loaded comes first.
    if (reduceClickKept_) return takeKeptReduceClick();
    // Every entry has had its tick: the pass ends with the outcome of its
    // last job.
    if (passListDone_) return;
    // The selected photo has its job: the next entry waits for its decode.
    if (passPhotoStarted_) return selectNextPassPhoto();
    // As many photos are in flight as the pass may hold: the tick waits for
    // one of them to end.
    if (!passHasRoom()) return;
    HandlerScope scope(*this);
    setBusy(true);
    // A list emptied under the pass (its folder changed to one without
    // photos) ends it as the end of the list does.
    if (File1->listCount() <= 0) {
        passListDone_ = true;
        return endPassWhenDone();
    }
    // No entry selected (the folder changed under the pass): the photo still
    // held belongs to the folder left behind and is not written into this
    // one; the pass starts on the first entry.
    if (File1->listIndex() < 0) {
        File1->setListIndex(0);
        return;
    }

    state_.intCompteur = static_cast<int16_t>(state_.intCompteur + 1);
    TxtNbr->setText(QString::number(state_.intCompteur + 1));
    // The photo this tick selects next is decoded on the worker thread while
    // this one is converted by its job (asked for already when this one was
    // selected, unless the user chose it since).
    pictures_->request(nextPassPhotos());
    // An entry whose photo could not be loaded, or that was refused, is
    // skipped: nothing is written under its number.
    ReduirePhoto(static_cast<int16_t>(File1->listIndex() + 1));

    if (File1->listIndex() >= File1->listCount() - 1) {
        passListDone_ = true;
        return endPassWhenDone();
    }
    passPhotoStarted_ = true;
    selectNextPassPhoto();
}

// The next entry is selected once the worker has decoded its photo (or
// failed to): the selection then takes the picture without waiting, and
// the window answers the user and the screen reader while the photo is
// decoded. The next ticks come back here until then.
void Form1::selectNextPassPhoto() {
    if (!pictures_->aheadReady() && !pictures_->aheadPath().isEmpty()) return;
    HandlerScope scope(*this);
    passPhotoStarted_ = false;
    const int index = File1->listIndex();
    if (index >= 0 && index < File1->listCount() - 1) File1->setListIndex(index + 1);
}

void Form1::passReductionEnded(uint64_t ticket, int16_t n, const ReductionOutcome& outcome) {
    // A job of a pass stopped before: it placed nothing, and counts nowhere.
    if (ticket < passFirstTicket_ || !Timer1->isActive()) return;
    if (!outcome.written()) showFailure(n, outcome);
    endPassWhenDone();
}

void Form1::endPassWhenDone() {
    if (passListDone_ && Timer1->isActive() && passJobs_->inFlight() == 0) endPass();
}

// The first photo selected again, the count shown, the sound, and no
// further tick.
void Form1::endPass() {
    if (File1->listCount() > 0) File1->setListIndex(0);
    showStatus(
        rules::passDone(state_.intCompteur - batchFailures_, batchFailures_, batchFirstFailure_),
        colors::kRed);
    PlaySound(soundPath());
    Timer1->stop();
    setBusy(false);
    pictures_->drop();  // the first selection asked for the second photo
    state_.intCompteur = 0;
}

void Form1::CmdStopTimer_Click() {
    HandlerScope scope(*this);
    Timer1->stop();
    // No photo of the pass takes its name from now on.
    passGate_->close();
    pictures_->drop();
    state_.intCompteur = 0;
    TxtNbr->setText(QStringLiteral("0"));
    if (File1->listCount() > 0) File1->setListIndex(0);
    setBusy(false);
}

void Form1::Option1_Click() {
    HandlerScope scope(*this);
    if (!Option1->isChecked()) return;
    Timer1->stop();
    passGate_->close();
    pictures_->drop();
    CmdStopTimer->setEnabled(false);
    setModeColors(false);
    setBusy(false);
}

void Form1::Option2_Click() {
    HandlerScope scope(*this);
    setModeColors(true);
}

}  // namespace tasmira
