// Selecting a photo: the file list's Click handler, which previews the photo
// fitted in its frame, shows its size and works out its target size.
#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"
#include "platform/pictures.h"
#include "reduction/rules.h"

#include <QCoreApplication>

namespace tasmira {

static const QString& loadFailure(platform::LoadStatus status) {
    switch (status) {
    case platform::LoadStatus::TooLarge: return rules::kPhotoTooLarge;
    case platform::LoadStatus::TooLargeToHold: return rules::kHeicTooLarge;
    case platform::LoadStatus::Incomplete: return rules::kIncompletePhoto;
    default: return rules::kUnreadablePhoto;
    }
}

void Form1::File1_Click() {
    HandlerScope scope(*this);
    // A photo newly selected has no job yet, whoever selected it.
    pass_->photoSelected();
    LblTailleOct->setForeColor(oleColor(colors::kBlack));
    setBusy(true);
    setReduceEnabled(false);

    if (!rules::isWorkingBitmap(File1->path(), File1->fileName())) {
        state_.strPhoto = File1->filePath();
        photoReady_ = false;

        // Let the window events pending now through: a click on Stop, on
        // another entry, on quit. The batch timer gives no tick here.
        const quint64 selection = ++selections_;
        QCoreApplication::processEvents();
        if (ending_) return;
        // Another selection handled meanwhile (Stop selects the first photo)
        // has shown its photo and said what it had to say; this one has
        // nothing left to show, and would say its size after Stop's words.
        if (selections_ != selection) return;

        const QString outputFolder = rules::joinPath(File1->path(), rules::kOutputFolderName);
        if (!services_.files->entryExists(outputFolder)) CreerDossier();
        Reinitialiser();

        // One decode serves the preview and the working picture.
        // During a pass this photo was most often loaded ahead, while the
        // one before it was written and converted.
        const platform::LoadedPicture loaded = pictures_->take(state_.strPhoto);
        if (loaded.ok()) {
            Image1->setPicture(loaded.image, loaded.naturalSize);
            ImgInter->setPicture(loaded.image, loaded.naturalSize);
            photoExif_ = loaded.keptExif;
            // During a pass the worker starts on the photo after this one
            // at once, while this one is previewed and then reduced.
            if (Timer1->isActive()) pictures_->request(nextPassPhotos());
            fitPreview();
        } else {
            // Nothing may suggest that the previous photo belongs to this
            // name, and it must not be reduced under it.
            ImgInter->setPicture(QImage());
            photoExif_.clear();
            showPlaceholder();
        }

        const QString selected = File1->filePath();
        const qint64 bytes = services_.files->fileLength(selected).value_or(0);

        std::optional<rules::TargetSize> target;
        if (loaded.ok()) target = rules::targetSize(Image1->widthTwips(), Image1->heightTwips());
        const bool targetUsable = target && target->height >= 1 && target->height <= INT16_MAX;
        if (targetUsable) {
            state_.intLargeur = target->width;
            state_.lngHauteur = target->height;
            state_.varRapport = target->ratio;
        }

        if (!loaded.ok()) {
            showStatus(loadFailure(loaded.status), colors::kRed);
        } else if (!targetUsable) {
            showStatus(rules::kPhotoTooNarrow, colors::kRed);
        } else {
            LblTailleOct->setFont(windowFont(11, true));
            LblTailleOct->setText(rules::sizeCaption(bytes));
            photoReady_ = true;
            setReduceEnabled(true);
        }
        setBusy(false);
    }

    // The name may have changed while events were let through.
    if (rules::isWorkingBitmap(File1->path(), File1->fileName())) {
        photoReady_ = false;
        setReduceEnabled(false);
        showStatus(rules::kRefusedFile, colors::kRed);
        setBusy(false);
    }
}

platform::LoadOptions Form1::photoLoadOptions() {
    platform::LoadOptions options;
    // The size a photo is reduced to, by the rules of the preview and the
    // target size, from its natural size: a JPEG may be decoded at a
    // reduced scale that keeps a margin above it.
    options.reducedSize = [](QSize natural) {
        const rules::PreviewSize preview =
            rules::fitPreview(float(natural.width()) * rules::kTwipsPerPixel,
                              float(natural.height()) * rules::kTwipsPerPixel);
        const std::optional<rules::TargetSize> target =
            rules::targetSize(preview.width, preview.height);
        return target ? QSize(target->width, target->height) : QSize();
    };
    return options;
}

void Form1::fitPreview() {
    Image1->hide();
    Image1->setStretch(false);
    state_.varHauteurMax = static_cast<int16_t>(rules::kPreviewMaxHeight);
    state_.varLargeurPhoto = Image1->widthTwips();
    state_.varHauteurPhoto = Image1->heightTwips();

    const rules::PreviewSize size =
        rules::fitPreview(*state_.varLargeurPhoto, *state_.varHauteurPhoto);
    Image1->setWidthTwips(size.width);
    Image1->setHeightTwips(size.height);
    const rules::TwipsRect placed =
        rules::centrePreview(Image1->widthTwips(), Image1->heightTwips());
    Image1->setLeftTwips(placed.left);
    Image1->setTopTwips(placed.top);
    Shape1->setTwipsRect(rules::frameAround(Image1->twipsRect()));

    Image1->setStretch(true);
    Image1->show();
    Image1->shownPixmap();  // the smooth copy, made once for this photo
}

void Form1::CreerDossier() {
    // A folder that cannot be made (a read-only medium, no rights) is not
    // reported: the selection goes on as usual.
    services_.files->createFolder(rules::joinPath(File1->path(), rules::kOutputFolderName));
}

void Form1::Reinitialiser() {
    centreOnScreen();
    setReduceEnabled(false);
    showStatus(rules::kFirstPhotoPrompt, colors::kRed);
}

}  // namespace tasmira
