// Reducing one photo: the quality boxes, the Reduce button's click, and the
// reduction step shared with the whole-folder pass.
#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"
#include "reduction/reduction_log.h"
#include "reduction/rules.h"

#include <QStandardPaths>

#include <optional>

namespace tasmira {

void Form1::Check1_Click() {
    if (!Check1->isChecked()) return;
    Check2->setChecked(false);
    state_.intQualite = 75;
}

void Form1::Check2_Click() {
    if (!Check2->isChecked()) return;
    Check1->setChecked(false);
    state_.intQualite = 50;
}

void Form1::Cmdreduire_Click() {
    HandlerScope scope(*this);
    setBusy(true);
    if (Option2->isChecked()) {
        batchStart();
        return;
    }
    // After the largest number the count starts again at 1.
    state_.intCompteur =
        state_.intCompteur == INT16_MAX ? int16_t(1) : static_cast<int16_t>(state_.intCompteur + 1);
    TxtNbr->setText(QString::number(state_.intCompteur));
    // The result is shown when the job ends; the pointer stays busy until
    // then.
    ReduirePhoto(state_.intCompteur);
    setBusy(false);
}

void Form1::singleReductionEnded(uint64_t, int16_t n, const ReductionOutcome& outcome) {
    if (!outcome.written()) logFailure(n, outcome);
    if (outcome.converterResult) state_.varRetour = *outcome.converterResult;
    showStatus(rules::reductionResult(n, outcome), colors::kRed);
    setBusy(false);
    if (outcome.written()) PlaySound(soundPath());
}

std::optional<ReductionJob> Form1::reductionJob(int16_t n, JobKind kind,
                                                ReductionOutcome& refused) {
    if (!photoReady_ || !ImgInter->hasPicture()) {
        refused = ReductionOutcome::fail(ReductionStep::NoPhoto);
        return std::nullopt;
    }
    const QString title = Text1->text();
    if (const rules::TitleCheck check = rules::checkTitle(title, n);
        check != rules::TitleCheck::Good) {
        refused = ReductionOutcome::fail(ReductionStep::Title, 0, {}, static_cast<int>(check));
        return std::nullopt;
    }
    ReductionJob job;
    job.kind = kind;
    job.n = n;
    job.picture = ImgInter->picture();
    job.keptExif = photoExif_;
    job.outputFolder = rules::joinPath(File1->path(), rules::kOutputFolderName);
    job.output = rules::outputPath(File1->path(), title, n);
    // A pass converts from memory: it never needs the cache folder.
    if (kind == JobKind::Single) job.bitmap = workingBitmapPath();
    if (kind == JobKind::Single && job.bitmap.isEmpty()) {
        // The folder that could not hold it; none at all without a home
        // folder to put the cache in.
        const QString cache =
            !workingFolder_.isEmpty()
                ? workingFolder_
                : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        refused = ReductionOutcome::fail(ReductionStep::WorkingBitmap, 0, cache);
        return std::nullopt;
    }
    job.quality = state_.intQualite;
    job.width = state_.intLargeur;
    job.height = static_cast<int16_t>(state_.lngHauteur);
    job.files = services_.files;
    job.converter = services_.converter;
    return job;
}

void Form1::ReduirePhoto(int16_t n) {
    ReductionOutcome refused;
    std::optional<ReductionJob> job = reductionJob(n, JobKind::Single, refused);
    if (!job) return showFailure(n, refused);
    singleJobs_->start(std::move(*job));
}

void Form1::showFailure(int16_t n, const ReductionOutcome& outcome) {
    logFailure(n, outcome);
    if (outcome.converterResult) state_.varRetour = *outcome.converterResult;
    showStatus(rules::reductionResult(n, outcome), colors::kRed);
}

void Form1::PlaySound(const QString& strFileName) {
    services_.sound->play(strFileName);
}

}  // namespace tasmira
