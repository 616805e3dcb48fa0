// Reducing one photo: the quality boxes, the Reduce button's click, and the
// reduction step shared with the whole-folder pass.
#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"
#include "platform/pictures.h"
#include "platform/pictures_metadata.h"
#include "reduction/rules.h"

#include <QFile>

#include <optional>

namespace tasmira {

static QString trashReason(platform::TrashFailure failure) {
    switch (failure) {
    case platform::TrashFailure::Full: return rules::kTrashFull;
    case platform::TrashFailure::Unreadable: return rules::kTrashUnreadable;
    case platform::TrashFailure::NoTrash: return rules::kNoTrash;
    case platform::TrashFailure::None:
    case platform::TrashFailure::Other: break;
    }
    return {};
}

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
    const bool written = ReduirePhoto(state_.intCompteur);
    if (written) showStatus(rules::reductionDone(state_.intCompteur), colors::kRed);
    setBusy(false);
    if (written) PlaySound(soundPath());
}

bool Form1::ReduirePhoto(int16_t n) {
    // ReduirePhoto shows its own failure; the caller shows success.
    auto fail = [&](const QString& why) {
        showStatus(why, colors::kRed);
        return false;
    };
    if (!photoReady_ || !ImgInter->hasPicture()) return fail(rules::reductionFailed(n));

    const QString title = Text1->text();
    switch (rules::checkTitle(title, n)) {
    case rules::TitleCheck::BadCharacters: return fail(rules::kBadTitle);
    case rules::TitleCheck::TooLong: return fail(rules::kTitleTooLong);
    case rules::TitleCheck::Good: break;
    }

    // A "Tasmira" that is a link planted by someone else, or that leads out
    // of the user's own folders, is not written through. It is looked at
    // again just before an earlier file there goes to the trash, as it may
    // have been swapped while the photo was converted.
    const QString outputFolder = rules::joinPath(File1->path(), rules::kOutputFolderName);
    const auto refusal = [&]() -> std::optional<QString> {
        switch (services_.files->outputFolderTrust(outputFolder)) {
        case platform::OutputFolderTrust::ForeignLink: return rules::kForeignLink;
        case platform::OutputFolderTrust::LinkToForeignFolder: return rules::kLinkToForeignFolder;
        case platform::OutputFolderTrust::Usable: break;
        }
        return std::nullopt;
    };
    if (const std::optional<QString> why = refusal()) return fail(rules::reductionFailed(n, *why));

    const QString bitmap = workingBitmapPath();
    if (bitmap.isEmpty() || !platform::saveBitmap24(ImgInter->picture(), bitmap))
        return fail(rules::reductionFailed(n));

    // The new file is made whole under a name of its own beside the output
    // first; only then does an earlier file of the output's name go to the
    // trash, and the new one take its name. Whatever fails, the earlier file
    // stays where it was and no partial file is left.
    const QString output = rules::outputPath(File1->path(), title, n);
    const QString partial = platform::temporaryPathBeside(output);
    const int16_t result =
        services_.converter->convert(bitmap, partial, state_.intQualite, state_.intLargeur,
                                     static_cast<int16_t>(state_.lngHauteur));
    state_.varRetour = result;
    // The photo's date and camera go into the new file before it takes its
    // name, so that it never stands there without them.
    if (result != 0 || !platform::writeKeptExif(partial, photoExif_)) {
        QFile::remove(partial);
        return fail(rules::reductionFailed(n));
    }
    if (const std::optional<QString> why = refusal()) {
        QFile::remove(partial);
        return fail(rules::reductionFailed(n, *why));
    }
    switch (services_.files->putInPlace(partial, output)) {
    case platform::FileSystem::Placing::Placed: return true;
    case platform::FileSystem::Placing::EarlierKept:
        QFile::remove(partial);
        return fail(rules::earlierKept(n, trashReason(services_.files->trashFailure())));
    case platform::FileSystem::Placing::Failed: break;
    }
    QFile::remove(partial);
    return fail(rules::reductionFailed(n));
}

void Form1::PlaySound(const QString& strFileName) {
    services_.sound->play(strFileName);
}

}  // namespace tasmira
