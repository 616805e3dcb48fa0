#include "platform/file_names.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

namespace tasmira::platform {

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

}  // namespace tasmira::platform
