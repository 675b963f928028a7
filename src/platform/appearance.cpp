#include "platform/appearance.h"

#include <QFile>
#include <QHash>

// Resources of a static library must be registered by hand, outside any namespace.
static void registerBundledIcons()
{
    Q_INIT_RESOURCE(dayloom);
}

namespace dayloom {

QIcon symbolIcon(const QString& symbolName)
{
    static const bool registered = (registerBundledIcons(), true);
    Q_UNUSED(registered);
    // Freedesktop icon-theme names that fit each symbol; the drawn symbols stay recognisable
    // where a theme lacks them.
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("folder-pictures")},
        {QStringLiteral("camera.fill"), QStringLiteral("camera-photo")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
    };
    const QString bundled = QStringLiteral(":/icons/") + symbolName + QStringLiteral(".svg");
    const QIcon fallback = QFile::exists(bundled) ? QIcon(bundled) : QIcon();
    const QString themeName = themeNames.value(symbolName);
    return themeName.isEmpty() ? fallback : QIcon::fromTheme(themeName, fallback);
}

}  // namespace dayloom
