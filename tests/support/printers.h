// How GoogleTest prints the Qt values the tests compare, so that a failure
// reads "Taille  618 Ko" or QSize(640, 480) instead of raw bytes.
//
// GoogleTest finds a PrintTo overload by argument-dependent lookup in the
// namespace of the printed type; the Qt types live in the global namespace,
// so these do too. Every test file sees them through test_support.h, before
// any comparison is compiled.
#pragma once

#include <QString>

#include <concepts>
#include <ostream>

class QByteArray;
class QColor;
class QColorSpace;
class QDir;
class QImage;
class QPoint;
class QRect;
class QSize;
class QUrl;

// In double quotes, as UTF-8; control characters and blanks other than the
// plain space (a no-break space, a tab) are written as escapes, so that two
// texts that look the same print differently.
void PrintTo(const QString& text, std::ostream* os);
// In double quotes, printable ASCII as it is and other bytes as \xNN; a
// long array only by its first bytes, with its size.
void PrintTo(const QByteArray& bytes, std::ostream* os);
void PrintTo(const QSize& size, std::ostream* os);
void PrintTo(const QPoint& point, std::ostream* os);
void PrintTo(const QRect& rect, std::ostream* os);
// As the tests write one: QColor(255, 0, 0), the alpha only when not opaque.
void PrintTo(const QColor& colour, std::ostream* os);
void PrintTo(const QColorSpace& space, std::ostream* os);
void PrintTo(const QUrl& url, std::ostream* os);
void PrintTo(const QDir& dir, std::ostream* os);
// Its size and format, not its pixels.
void PrintTo(const QImage& image, std::ostream* os);

// A QString in a failure message, written as PrintTo writes it:
// ASSERT_EQ(items.size(), 1) << name; SCOPED_TRACE(path). Only a QString
// itself: a QByteArray or a C string, which convert to one, keep the
// stream's own operator.
template <std::same_as<QString> Text>
std::ostream& operator<<(std::ostream& os, const Text& text) {
    PrintTo(text, &os);
    return os;
}
