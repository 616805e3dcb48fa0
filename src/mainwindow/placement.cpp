#include "mainwindow/placement.h"

#include <algorithm>

namespace tasmira {

namespace {

// The start of a span of `length` that should start at `wanted` within
// [low, high): moved as little as needed; at `tooLong` when it is longer.
int within(int wanted, int length, int low, int high, int tooLong) {
    if (length > high - low) return tooLong;
    return std::clamp(wanted, low, high - length);
}

}  // namespace

QPoint mainWindowPlacement(const QSize& window, const QRect& available) {
    const int left = available.left() + (available.width() - window.width()) / 2;
    const int top = available.top() + (available.height() - window.height()) / 2;
    const int right = available.left() + available.width();
    const int bottom = available.top() + available.height();
    return {within(left, window.width(), available.left(), right, available.left()),
            within(top, window.height(), available.top(), bottom, available.top())};
}

QRect aboutPlacement(const QRect& client, const QRect& available, const QMargins& frame) {
    const QRect framed = client.marginsAdded(frame);
    const int right = available.left() + available.width();
    const int bottom = available.top() + available.height();
    const QPoint at(
        within(framed.left(), framed.width(), available.left(), right, right - framed.width()),
        within(framed.top(), framed.height(), available.top(), bottom, available.top()));
    return QRect(at + QPoint(frame.left(), frame.top()), client.size());
}

}  // namespace tasmira
