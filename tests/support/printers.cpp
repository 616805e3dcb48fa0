/*
 * Prints the Qt values that GoogleTest compares, each in the form a test would write it. Texts and
 * byte arrays are quoted, and every character that could be lost or mistaken is written as a
 * hexEscape escape. Enum values print by their Qt meta-enum key. Strings inside the composite
 * printers pass through the QString stream operator, so they come out quoted and escaped the same
 * way.
 */
#include "printers.h"

#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QMetaEnum>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>

#include <cstdio>

namespace {

// The 16-byte buffer holds the longest escape used, a \U with eight hex digits, and its
// terminator.
void hexEscape(std::ostream& os, const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    os << buf;
}

// A character that would be lost or mistaken in the output: control
// characters, blanks other than the plain space, invisible ones, and marks
// that combine with the letter before them (a decomposed "é" prints as
// "e\u0301", apart from the composed one).
bool needsEscape(char32_t c) {
    // C0 controls, DEL and the C1 controls are caught by range, before any category lookup.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return true;
    // The plain space returns early, since QChar::isSpace below would escape it.
    if (c == U' ') return false;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: return QChar::isSpace(c);
    }
}

template <typename Enum>
const char* enumName(Enum value) {
    // valueToKey gives null for a value with no key, which prints as "?".
    const char* name = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return name ? name : "?";
}

}  // namespace

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"';
    // Works on code points, so a character above U+FFFF gets one \U escape rather than two
    // surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        if (c == U'"' || c == U'\\')
            *os << '\\' << char(c);
        else if (c == U'\n')
            *os << "\\n";
        else if (c == U'\t')
            *os << "\\t";
        else if (needsEscape(c))
            hexEscape(*os, c > 0xFFFF ? "\\U%08x" : "\\u%04x", unsigned(c));
        else
            *os << QString::fromUcs4(&c, 1).toStdString();
    }
    *os << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* os) {
    constexpr qsizetype shown = 48;
    *os << '"';
    // first() with the minimum never reads past a shorter array; a 100-byte array prints its first
    // 48 bytes, then "... (100 bytes)".
    for (const char b : bytes.first(std::min(bytes.size(), shown))) {
        const auto u = static_cast<unsigned char>(b);
        // Quote and backslash are tested before the printable range, which contains both.
        if (b == '"' || b == '\\')
            *os << '\\' << b;
        else if (u >= 0x20 && u < 0x7F)
            *os << b;
        else
            hexEscape(*os, "\\x%02x", u);
    }
    *os << '"';
    if (bytes.size() > shown) *os << "... (" << bytes.size() << " bytes)";
}

void PrintTo(const QSize& size, std::ostream* os) {
    *os << "QSize(" << size.width() << ", " << size.height() << ')';
}

void PrintTo(const QPoint& point, std::ostream* os) {
    *os << "QPoint(" << point.x() << ", " << point.y() << ')';
}

void PrintTo(const QRect& rect, std::ostream* os) {
    *os << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height()
        << ')';
}

void PrintTo(const QColor& colour, std::ostream* os) {
    if (!colour.isValid()) {
        *os << "QColor()";
        return;
    }
    *os << "QColor(" << colour.red() << ", " << colour.green() << ", " << colour.blue();
    if (colour.alpha() != 255) *os << ", " << colour.alpha();
    *os << ')';
}

void PrintTo(const QColorSpace& space, std::ostream* os) {
    if (!space.isValid()) {
        *os << "QColorSpace()";
        return;
    }
    *os << "QColorSpace(" << enumName(space.primaries()) << ", "
        << enumName(space.transferFunction());
    // Only a gamma transfer function carries a number, printed after its name.
    if (space.transferFunction() == QColorSpace::TransferFunction::Gamma)
        *os << ' ' << space.gamma();
    const QString description = space.description();
    // A QString streamed here goes through the operator in printers.h, so it prints quoted and
    // escaped.
    if (!description.isEmpty()) *os << ", " << description;
    *os << ')';
}

void PrintTo(const QUrl& url, std::ostream* os) {
    *os << "QUrl(" << url.toString() << ')';
}

void PrintTo(const QDir& dir, std::ostream* os) {
    *os << "QDir(" << dir.path() << ')';
}

void PrintTo(const QImage& image, std::ostream* os) {
    if (image.isNull()) {
        *os << "QImage()";
        return;
    }
    *os << "QImage(" << image.width() << 'x' << image.height() << ", " << enumName(image.format())
        << ')';
}
