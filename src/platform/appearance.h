#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace dayloom {

// The one accent colour of the application's chrome.
inline const QColor kAccentColor(0xFF, 0x8A, 0x3D);

// The icon for a symbol name used across the screens ("camera.fill", "gearshape", ...): the
// desktop's icon theme where it has a fitting icon, else the bundled drawing. Main thread only.
QIcon symbolIcon(const QString& symbolName);

}  // namespace dayloom
