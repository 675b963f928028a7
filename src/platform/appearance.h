#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

namespace dayloom {

// The one accent colour of the application's chrome.
inline const QColor kAccentColor(0xFF, 0x8A, 0x3D);

// The icon for a symbol name used across the screens ("camera.fill", "gearshape", ...): the
// desktop's icon theme where it has a fitting icon, else the bundled drawing, painted in the
// application palette's text colour (or in `tint`, for surfaces with colours of their own) so it
// stays visible on dark backgrounds. Main thread only.
QIcon symbolIcon(const QString& symbolName, std::optional<QColor> tint = std::nullopt);

// The symbol painted in one colour at `size` × `size` device-independent pixels, crisp at `dpr`,
// for widgets that draw it themselves; made once per combination, since buttons over the live
// preview repaint with every frame. Main thread only.
QPixmap tintedSymbol(const QString& symbolName, int size, const QColor& color, qreal dpr);

}  // namespace dayloom
