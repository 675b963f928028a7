#pragma once

#include <QColor>
#include <QIcon>

namespace dayloom {

// `source` redrawn in one colour at the usual tray and menu sizes (device pixel ratios 1 and 2),
// its shape kept by its alpha: a symbolic icon in the colour of the surface it sits on. Main
// thread only.
QIcon symbolicIcon(const QIcon& source, const QColor& colour);

// The colour for symbolic icons on surfaces painted with `palette`: its text colour, which the
// desktop's light or dark scheme sets.
QColor symbolicColour(const QPalette& palette);

}  // namespace dayloom
