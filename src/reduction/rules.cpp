/*
 * Implements the rules that rules.h declares: half-to-even rounding with range checks, the
 * twips-to-pixel and preview geometry, the target size, the French status texts, and the reason a
 * ReductionOutcome shows. failureReason switches on the failed step and reads error, detail and
 * path as the reduction job fills them. It falls back on errorReason for system error numbers and
 * on converterReason for the converter's codes. checkTitle measures the same name that outputName
 * makes, leaving room for a temporary name beside it.
 */
#include "reduction/rules.h"

#include "platform/file_system.h"

#include <bmp2jpg.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace tasmira::rules {

namespace {

// std::nearbyint rounds in the current rounding mode, which is
// round-to-nearest-even unless someone changed it; we never do.
template <typename T>
std::optional<T> roundHalfEven(double value) {
    // NaN and the infinities have no whole value, and casting them would be undefined.
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::nearbyint(value);
    // The range is checked after rounding: for int16_t, 32767.4 gives 32767, and 32767.6 rounds to
    // 32768 and gives nothing.
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}

float pixelEdge(float twips) {
    // Rounded half to even in float: 337.5 twips is 22.5 pixels and becomes 22.
    return std::nearbyint(twips / static_cast<float>(kTwipsPerPixel));
}

}  // namespace

std::optional<int16_t> toInteger(double value) {
    return roundHalfEven<int16_t>(value);
}
std::optional<int32_t> toLong(double value) {
    return roundHalfEven<int32_t>(value);
}

PixelRect toPixels(const TwipsRect& r) {
    const float x0 = pixelEdge(r.left);
    const float y0 = pixelEdge(r.top);
    // The far edges come from left + width and top + height, so the size is the difference of two
    // rounded edges: left 112.5 and width 225 twips give edges 8 and 22, a width of 14 rather than
    // 15.
    const float x1 = pixelEdge(r.left + r.width);
    const float y1 = pixelEdge(r.top + r.height);
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
}

PreviewSize fitPreview(float naturalWidth, float naturalHeight) {
    PreviewSize s;
    // Only a strictly wider photo counts as landscape; a square one goes below. A 4000 by 3000
    // photo gives 2500 by 1875.
    if (naturalWidth > naturalHeight) {
        s.width = static_cast<float>(kPreviewLandscapeWidth);
        s.height = naturalHeight * static_cast<float>(kPreviewLandscapeWidth) / naturalWidth;
    } else {
        s.height = static_cast<float>(kPreviewMaxHeight);
        s.width = naturalWidth * static_cast<float>(kPreviewMaxHeight) / naturalHeight;
    }
    return s;
}

TwipsRect centrePreview(float width, float height) {
    // A 2500 by 1875 preview has its left edge at 3050 and its top at 1362.5.
    return {kPreviewCentreX - width / 2.0f, kPreviewCentreY - height / 2.0f, width, height};
}

TwipsRect frameAround(const TwipsRect& preview) {
    // The left edge moves 20 to the left while the width grows by 20, so the right edge stays; the
    // top stays while the height grows by 20.
    return {preview.left - kFrameReach, preview.top, preview.width + kFrameReach,
            preview.height + kFrameReach};
}

std::optional<TargetSize> targetSize(float previewWidth, float previewHeight) {
    // Landscape by the same strict test as fitPreview, so a square preview gets 480.
    const int16_t target =
        previewWidth > previewHeight ? kLandscapeTargetWidth : kPortraitTargetWidth;
    const auto width = toInteger(previewWidth);
    const auto height = toLong(previewHeight);
    if (!width || !height) return std::nullopt;
    // A 2500 by 1875 preview gives a ratio of 3.90625 and a height of 480; a 1725 by 2300 one
    // gives 480 wide, a ratio of 3.59375 and a height of 640.
    const double ratio = static_cast<double>(*width) / static_cast<double>(target);
    // A width that rounds to 0 makes the ratio 0, so the quotient is infinite or NaN, and toLong
    // then gives nothing.
    const auto scaled = toLong(static_cast<double>(*height) / ratio);
    if (!scaled) return std::nullopt;
    return TargetSize{target, *scaled, ratio};
}

int32_t sizeInKilobytes(int64_t bytes) {
    const auto kb = toLong(static_cast<double>(bytes) / 1024.0);
    // 1536 bytes (1.5 KB) rounds to 2, and 2560 bytes (2.5 KB) rounds to 2 as well; a size past
    // int32_t shows its largest value instead of nothing.
    return kb.value_or(std::numeric_limits<int32_t>::max());
}

QString sizeCaption(int64_t bytes) {
    return QStringLiteral("Taille  %1 Ko").arg(sizeInKilobytes(bytes));
}

bool isWorkingBitmap(const QString& folder, const QString& fileName) {
    // Both sides join the same folder, so in effect the names alone are compared, letter case
    // counting.
    return joinPath(folder, fileName)
               .compare(joinPath(folder, kWorkingBitmapName), Qt::CaseSensitive) == 0;
}

bool isPhotoName(const QString& fileName) {
    return matchesPatterns(fileName, kPhotoPatterns);
}

QString reductionDone(int n) {
    return QStringLiteral("R\u00e9duction %1 effectu\u00e9e").arg(n);
}

QString reductionFailed(int n) {
    return QStringLiteral("\u00c9chec de la r\u00e9duction %1").arg(n);
}

QString reductionFailed(int n, const QString& why) {
    return reductionFailed(n) + QStringLiteral(" : ") + why;
}

QString earlierKept(int n, const QString& trashReason) {
    // With no trash reason given, only kEarlierKept follows the failure words.
    return reductionFailed(n, trashReason.isEmpty()
                                  ? kEarlierKept
                                  : trashReason + QStringLiteral(", ") + kEarlierKept);
}

QString passDone(int written, int failed, const QString& firstReason) {
    QString text = QStringLiteral("%1 REDUCTIONS EFFECTUEES").arg(written);
    if (failed > 0) {
        // Singular only for exactly one failure.
        text += QStringLiteral(", %1 %2").arg(failed).arg(failed == 1 ? QStringLiteral("ECHEC")
                                                                      : QStringLiteral("ECHECS"));
        if (!firstReason.isEmpty()) text += QStringLiteral(" : ") + firstReason;
    }
    return text;
}

QString passStopped(int reduced) {
    // Plural from 2 on; 0 and 1 take the singular, as in French.
    return reduced > 1
               ? QStringLiteral("Réduction du répertoire arrêtée : %1 photos réduites").arg(reduced)
               : QStringLiteral("Réduction du répertoire arrêtée : %1 photo réduite").arg(reduced);
}

QString errorReason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return kReadOnlyFolder;
    case EIO: return kMediumError;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return kMediumGone;
    case ENOENT: return kFolderGone;
    case ENOMEM: return kNoMemory;
    case EINVAL: return kNameRefused;
    case ENAMETOOLONG: return kNameTooLong;
    // The empty text lets callers fall back on words of their own, as orStep does.
    default: return {};
    }
}

QString converterReason(int code) {
    switch (code) {
    case BMP2JPG_OK: return {};
    case BMP2JPG_ERR_INPUT_READ: return QStringLiteral("image de travail illisible");
    case BMP2JPG_ERR_INPUT_DAMAGED: return QStringLiteral("image de travail endommag\u00e9e");
    case BMP2JPG_ERR_INPUT_UNSUPPORTED:
        return QStringLiteral("sorte d'image que le convertisseur ne lit pas");
    case BMP2JPG_ERR_BAD_ARGUMENT:
        return QStringLiteral("taille ou qualit\u00e9 refus\u00e9e par le convertisseur");
    case BMP2JPG_ERR_OUTPUT_WRITE:
        return QStringLiteral("\u00e9criture du fichier r\u00e9duit impossible");
    case BMP2JPG_ERR_NO_MEMORY: return kNoMemory;
    case BMP2JPG_ERR_INPUT_TOO_LARGE:
        return QStringLiteral("photo trop grande pour le convertisseur");
    // An unknown code keeps its number in the text, so only BMP2JPG_OK gives empty words.
    default: return QStringLiteral("erreur %1 du convertisseur").arg(code);
    }
}

namespace {

QString trashReason(const ReductionOutcome& o) {
    using platform::TrashFailure;
    // A failed copy to a trash on another volume has a single reason, whatever the detail holds.
    if (o.failed == ReductionStep::TrashCopy) return kTrashCopyFailed;
    // The detail holds the TrashFailure the placing reported.
    switch (static_cast<TrashFailure>(o.detail)) {
    case TrashFailure::Full: return kTrashFull;
    case TrashFailure::Unreadable: return kTrashUnreadable;
    // No trash can be named at all: there is no home folder to hold it.
    case TrashFailure::NoTrash: return o.path.isEmpty() ? kNoHomeFolder : kNoTrash;
    case TrashFailure::None:
    case TrashFailure::Other: break;
    }
    // None and Other fall back on the system error, which may give empty words too.
    return errorReason(o.error);
}

// Whether a name holds a character that memory cards refuse.
bool refusedByCards(const QString& path) {
    // With no slash, lastIndexOf gives -1, and mid(0) takes the whole path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QChar c : kCardForbiddenCharacters)
        if (name.contains(c)) return true;
    return false;
}

// The reason an error number gives, or the step's own words without one.
QString orStep(int error, const QString& stepWords) {
    const QString why = errorReason(error);
    return why.isEmpty() ? stepWords : why;
}

}  // namespace

QString failureReason(const ReductionOutcome& o) {
    switch (o.failed) {
    case ReductionStep::None: return {};
    case ReductionStep::NoPhoto: return kNoPhotoLoaded;
    case ReductionStep::Dropped: return kStopped;
    case ReductionStep::Title:
        return static_cast<TitleCheck>(o.detail) == TitleCheck::TooLong ? kTitleTooLong : kBadTitle;
    case ReductionStep::OutputLink:
        // Any other trust refused by the folder check is shown as a link to a foreign folder.
        return static_cast<platform::OutputFolderTrust>(o.detail) ==
                       platform::OutputFolderTrust::ForeignLink
                   ? kForeignLink
                   : kLinkToForeignFolder;
    case ReductionStep::OutputFolder:
        switch (o.error) {
        case ENOTDIR:
        // Something other than a folder holds the name Tasmira.
        case EEXIST: return kOutputFolderBlocked;
        case EROFS: return kCardWriteProtected;
        case ENOENT: return kOutputFolderMissing;
        default: return orStep(o.error, kOutputFolderNotMade);
        }
    case ReductionStep::WorkingBitmap:
        // No cache folder can be named without a home folder.
        if (o.path.isEmpty()) return kNoHomeFolder;
        // Only a full disk has words of its own; any other error reads as a cache that cannot be
        // written.
        return o.error == ENOSPC || o.error == EDQUOT ? kDiskFull : kCacheUnwritable;
    case ReductionStep::Trash:
    case ReductionStep::TrashCopy: {
        const QString why = trashReason(o);
        return why.isEmpty() ? kEarlierKept : why + QStringLiteral(", ") + kEarlierKept;
    }
    case ReductionStep::Conversion:
        // A title that a card's file system refuses: the converter could
        // not make its file.
        if (o.detail == BMP2JPG_ERR_OUTPUT_WRITE && refusedByCards(o.path))
            return kTitleRefusedByCard;
        // What the system said of the output, when it said something.
        if (o.detail == BMP2JPG_ERR_OUTPUT_WRITE && !errorReason(o.error).isEmpty())
            return errorReason(o.error);
        // kConversionFailed remains for a detail of BMP2JPG_OK, the one code with no words.
        if (const QString words = converterReason(o.detail); !words.isEmpty()) return words;
        return kConversionFailed;
    case ReductionStep::KeptMetadata: return orStep(o.error, kMetadataNotWritten);
    case ReductionStep::Placing:
        // A character that FAT or exFAT refuse makes the rename fail with EINVAL.
        if (o.error == EINVAL && refusedByCards(o.path)) return kTitleRefusedByCard;
        // Its folder was there still (a folder gone fails as such).
        if (o.error == ENOENT) return kNewFileLost;
        return orStep(o.error, kNameNotTaken);
    case ReductionStep::Flush: return orStep(o.error, kNotFlushed);
    }
    // Reached only for a step value that matches none of the cases.
    return {};
}

QString reductionResult(int n, const ReductionOutcome& o) {
    if (o.written()) return reductionDone(n);
    const QString why = failureReason(o);
    // A title that cannot be used is said alone, as it is the user's to mend.
    if (o.failed == ReductionStep::Title) return why;
    return why.isEmpty() ? reductionFailed(n) : reductionFailed(n, why);
}

QString outputName(const QString& title, int n) {
    // Title "Vacances" with n 3 gives "Vacances 3.jpg".
    return title + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".jpg");
}

TitleCheck checkTitle(const QString& title, int n) {
    // Only the exact names "." and ".." are refused; "..." or ".x" pass.
    if (title.contains(QLatin1Char('/')) || title.contains(QLatin1Char('\\')) ||
        title == QLatin1String(".") || title == QLatin1String(".."))
        return TitleCheck::BadCharacters;
    // A control character has no place in a file name: a NUL would cut the
    // name the converter receives short, so that another file would be
    // written over; the others (tab, line breaks, escapes) make names that
    // cannot be read or typed.
    for (const QChar c : title)
        if (c.category() == QChar::Other_Control) return TitleCheck::BadCharacters;
    // Room for the converter's temporary name beside the output file too.
    constexpr int kNameMax = 255;
    // ".tasmira." + a process id of up to 7 digits + "." + 6 letters + "."
    constexpr int kTemporaryExtra = 24;
    // Measured in UTF-8 bytes, since the limit is in bytes and an accented letter counts two. A
    // 225-character ASCII title with n 3 gives 231 + 24 = 255 and passes; one more character
    // fails.
    if (outputName(title, n).toUtf8().size() + kTemporaryExtra > kNameMax)
        return TitleCheck::TooLong;
    return TitleCheck::Good;
}

QString outputPath(const QString& folder, const QString& title, int n) {
    // Folder "/media/card", title "Vacances" and n 3 give "/media/card/Tasmira/Vacances 3.jpg".
    return joinPath(joinPath(folder, kOutputFolderName), outputName(title, n));
}

}  // namespace tasmira::rules
