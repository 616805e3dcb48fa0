// Where the two windows open on a screen: rules of geometry alone, in the
// screen's logical pixels, so that a small screen or a large scale never
// leaves the controls a user needs first out of reach.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tasmira {

// The main window, which has no frame: centred on the screen's available
// area (the part panels leave free). Where it is taller than the area its
// top lies at the area's top, so that its top row (Aide, minimize, quit)
// stays on the screen; where it is wider, its left side at the area's left.
QPoint mainWindowPlacement(const QSize& window, const QRect& available);

// The About window: its client area at its own place on the screen, moved
// as little as needed for the window with its frame to lie wholly within
// the available area. Where it is taller than the area its frame's top lies
// at the area's top; where it is wider, its right side at the area's right,
// so that the title bar and OK, at the top right, stay on the screen.
QRect aboutPlacement(const QRect& client, const QRect& available, const QMargins& frame);

}  // namespace tasmira
