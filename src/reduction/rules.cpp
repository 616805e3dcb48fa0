#include "reduction/rules.h"

#include "platform/file_system.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <limits>

namespace tasmira::rules {

namespace {

// std::nearbyint rounds in the current rounding mode, which is
// round-to-nearest-even unless someone changed it; we never do.
template <typename T>
std::optional<T> roundHalfEven(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::nearbyint(value);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}

float pixelEdge(float twips) {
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
    const float x1 = pixelEdge(r.left + r.width);
    const float y1 = pixelEdge(r.top + r.height);
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
}

PreviewSize fitPreview(float naturalWidth, float naturalHeight) {
    PreviewSize s;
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
    return {kPreviewCentreX - width / 2.0f, kPreviewCentreY - height / 2.0f, width, height};
}

TwipsRect frameAround(const TwipsRect& preview) {
    return {preview.left - kFrameReach, preview.top, preview.width + kFrameReach,
            preview.height + kFrameReach};
}

std::optional<TargetSize> targetSize(float previewWidth, float previewHeight) {
    const int16_t target =
        previewWidth > previewHeight ? kLandscapeTargetWidth : kPortraitTargetWidth;
    const auto width = toInteger(previewWidth);
    const auto height = toLong(previewHeight);
    if (!width || !height) return std::nullopt;
    const double ratio = static_cast<double>(*width) / static_cast<double>(target);
    const auto scaled = toLong(static_cast<double>(*height) / ratio);
    if (!scaled) return std::nullopt;
    return TargetSize{target, *scaled, ratio};
}

int32_t sizeInKilobytes(int64_t bytes) {
    const auto kb = toLong(static_cast<double>(bytes) / 1024.0);
    return kb.value_or(std::numeric_limits<int32_t>::max());
}

QString sizeCaption(int64_t bytes) {
    return QStringLiteral("Taille  %1 Ko").arg(sizeInKilobytes(bytes));
}

bool isWorkingBitmap(const QString& folder, const QString& fileName) {
    return joinPath(folder, fileName)
               .compare(joinPath(folder, kWorkingBitmapName), Qt::CaseSensitive) == 0;
}

QString joinPath(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

bool matchesPatterns(const QString& fileName, const QString& patterns) {
    const auto parts = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        const QRegularExpression re(
            QRegularExpression::wildcardToRegularExpression(
                p.trimmed(), QRegularExpression::UnanchoredWildcardConversion),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(fileName);
        if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == fileName.size())
            return true;
    }
    return false;
}

bool isPhotoName(const QString& fileName) {
    return matchesPatterns(fileName, kPhotoPatterns);
}

bool fileNameLess(const QString& a, const QString& b) {
    // French collation: letters first, accents ignored ("Été" beside
    // "Ete"), then accents, then case. One collator per thread, as folders
    // may be listed away from the window's thread.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::French, QLocale::France));
        c.setCaseSensitivity(Qt::CaseSensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    const int c = collator.compare(a, b);
    // Names the collation finds equal (an accent composed in one and
    // decomposed in the other) still differ: code points decide, so that
    // the order is total and the same in every run.
    return c != 0 ? c < 0 : a < b;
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
    return reductionFailed(n, trashReason.isEmpty()
                                  ? kEarlierKept
                                  : trashReason + QStringLiteral(", ") + kEarlierKept);
}

QString passDone(int written, int failed, const QString& firstReason) {
    QString text = QStringLiteral("%1 REDUCTIONS EFFECTUEES").arg(written);
    if (failed > 0) {
        text += QStringLiteral(", %1 %2").arg(failed).arg(failed == 1 ? QStringLiteral("ECHEC")
                                                                      : QStringLiteral("ECHECS"));
        if (!firstReason.isEmpty()) text += QStringLiteral(" : ") + firstReason;
    }
    return text;
}

QString passStopped(int reduced) {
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
    default: return {};
    }
}

static QString trashReason(const ReductionOutcome& o) {
    using platform::TrashFailure;
    if (o.failed == ReductionStep::TrashCopy) return kTrashCopyFailed;
    switch (static_cast<TrashFailure>(o.detail)) {
    case TrashFailure::Full: return kTrashFull;
    case TrashFailure::Unreadable: return kTrashUnreadable;
    // No trash can be named at all: there is no home folder to hold it.
    case TrashFailure::NoTrash: return o.path.isEmpty() ? kNoHomeFolder : kNoTrash;
    case TrashFailure::None:
    case TrashFailure::Other: break;
    }
    return errorReason(o.error);
}

QString failureReason(const ReductionOutcome& o) {
    switch (o.failed) {
    case ReductionStep::None:
    case ReductionStep::NoPhoto:
    case ReductionStep::Dropped: return {};
    case ReductionStep::Title:
        return static_cast<TitleCheck>(o.detail) == TitleCheck::TooLong ? kTitleTooLong : kBadTitle;
    case ReductionStep::OutputLink:
        return static_cast<platform::OutputFolderTrust>(o.detail) ==
                       platform::OutputFolderTrust::ForeignLink
                   ? kForeignLink
                   : kLinkToForeignFolder;
    case ReductionStep::WorkingBitmap:
        // No cache folder can be named without a home folder.
        if (o.path.isEmpty()) return kNoHomeFolder;
        return o.error == ENOSPC || o.error == EDQUOT ? kDiskFull : kCacheUnwritable;
    case ReductionStep::Trash:
    case ReductionStep::TrashCopy: {
        const QString why = trashReason(o);
        return why.isEmpty() ? kEarlierKept : why + QStringLiteral(", ") + kEarlierKept;
    }
    case ReductionStep::Conversion:
        // The converter's own code for memory it could not have.
        if (o.detail == -6) return kNoMemory;
        return errorReason(o.error);
    case ReductionStep::KeptMetadata:
    case ReductionStep::Placing: return errorReason(o.error);
    }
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
    return title + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".jpg");
}

TitleCheck checkTitle(const QString& title, int n) {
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
    if (outputName(title, n).toUtf8().size() + kTemporaryExtra > kNameMax)
        return TitleCheck::TooLong;
    return TitleCheck::Good;
}

QString outputPath(const QString& folder, const QString& title, int n) {
    return joinPath(joinPath(folder, kOutputFolderName), outputName(title, n));
}

}  // namespace tasmira::rules
