/*
 * Turns a failed ReductionOutcome into one warning for the log. stepName gives each step a fixed
 * word, and failureLogLine builds the line from that word, the system error's symbolic name and
 * message, the path, the detail and the converter's code with its own message. logFailure writes
 * the line only when it is not empty, so written and dropped outcomes leave nothing in the log.
 */
#include "reduction/reduction_log.h"

#include "platform/log.h"

#include <bmp2jpg.h>

#include <cstring>

namespace tasmira {

QString stepName(ReductionStep step) {
    switch (step) {
    case ReductionStep::None: return QStringLiteral("none");
    case ReductionStep::NoPhoto: return QStringLiteral("no-photo");
    case ReductionStep::Title: return QStringLiteral("title");
    case ReductionStep::OutputLink: return QStringLiteral("output-link");
    case ReductionStep::OutputFolder: return QStringLiteral("output-folder");
    case ReductionStep::WorkingBitmap: return QStringLiteral("working-bitmap");
    case ReductionStep::Conversion: return QStringLiteral("conversion");
    case ReductionStep::KeptMetadata: return QStringLiteral("kept-metadata");
    case ReductionStep::Trash: return QStringLiteral("trash");
    case ReductionStep::TrashCopy: return QStringLiteral("trash-copy");
    case ReductionStep::Placing: return QStringLiteral("placing");
    case ReductionStep::Flush: return QStringLiteral("flush");
    case ReductionStep::Dropped: return QStringLiteral("dropped");
    }
    // Reached only for a value that matches none of the cases, as from a cast of a bare int; the
    // number still shows, as "step-42".
    return QStringLiteral("step-%1").arg(static_cast<int>(step));
}

QString failureLogLine(int16_t n, const ReductionOutcome& o) {
    if (o.written() || o.failed == ReductionStep::Dropped) return {};
    QString line = QStringLiteral("reduction %1 failed at %2").arg(n).arg(stepName(o.failed));
    if (o.error != 0) {
        // strerrorname_np is a GNU extension that returns null for a number it does not know, and
        // the bare number is shown then.
        const char* name = ::strerrorname_np(o.error);
        line += QStringLiteral(": %1 (%2)")
                    .arg(name ? QString::fromLatin1(name) : QString::number(o.error),
                         QString::fromLocal8Bit(::strerror(o.error)));
    }
    if (!o.path.isEmpty()) line += QStringLiteral(", path \"%1\"").arg(o.path);
    // For a conversion failure the detail is the converter's code, which the converter part below
    // already gives with its words.
    if (o.failed != ReductionStep::Conversion && o.detail != 0)
        line += QStringLiteral(", detail %1").arg(o.detail);
    // Every failure after the conversion carries its result, a success included, so a placing
    // failure still shows "converter 0".
    if (o.converterResult)
        line += QStringLiteral(", converter %1 (%2)")
                    .arg(*o.converterResult)
                    .arg(QString::fromUtf8(bmp2jpgErrorMessage(*o.converterResult)));
    return line;
}

void logFailure(int16_t n, const ReductionOutcome& outcome) {
    const QString line = failureLogLine(n, outcome);
    if (!line.isEmpty()) qCWarning(platform::reductionLog).noquote() << line;
}

}  // namespace tasmira
