#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <optional>

namespace dayloom {

// The one accent colour of the application's chrome.
inline const QColor kAccentColor(0xFF, 0x8A, 0x3D);
// Text and symbols drawn on the accent colour: dark, as white on this bright orange is too faint
// to read (2.4:1; this reads at about 7:1).
inline const QColor kOnAccentColor(0x1F, 0x1F, 0x1F);

// WCAG 2 contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `colour`, darkened or lightened (towards black on a light background, white on a dark one) just
// enough to read on `background` at `ratio` (4.5:1, WCAG's ratio for text, by default); a colour
// that already reads is returned as it is.
QColor legibleOn(const QColor& colour, const QColor& background, double ratio = 4.5);

// `palette` with selections in the accent colour and their text and symbols in kOnAccentColor.
QPalette accentPalette(QPalette palette);

// The icon for a symbol name used across the screens ("camera.fill", "settings", ...): the
// desktop's icon theme where it has a fitting icon, else the bundled drawing, painted in the
// application palette's text colour (or in `tint`, for surfaces with colours of their own) so it
// stays visible on dark backgrounds. A few drawings with a mark inside ("plus.circle.fill", a
// white plus on an accent disc) keep their own colours. Main thread only.
QIcon symbolicIcon(const QString& symbolName, std::optional<QColor> tint = std::nullopt);

// The application's own icon in its own colours (the theme's "dayloom" where one is installed,
// else the bundled drawing), for its windows. Main thread only.
QIcon applicationIcon();

// `source` redrawn in one colour at the usual tray and menu sizes (device pixel ratios 1 and 2),
// its shape kept by its alpha: a symbolic icon in the colour of the surface it sits on, such as
// the tray. Main thread only.
QIcon symbolicIcon(const QIcon& source, const QColor& colour);

// The colour for symbolic icons on surfaces painted with `palette`: its text colour, which the
// desktop's light or dark scheme sets.
QColor symbolicColour(const QPalette& palette);

// The symbol painted in one colour at `size` × `size` device-independent pixels, crisp at `dpr`,
// for widgets that draw it themselves; made once per combination, since buttons over the live
// preview repaint with every frame. Main thread only.
QPixmap tintedSymbol(const QString& symbolName, int size, const QColor& color, qreal dpr);

}  // namespace dayloom
