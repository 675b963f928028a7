#include "platform/appearance.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QtMath>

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

QPixmap coloredSymbol(const QString& symbolName, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    const QString key =
        QStringLiteral("%1/%2/%3/%4").arg(symbolName).arg(logicalSize).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const int pixels = qCeil(logicalSize * devicePixelRatio);
    QPixmap pixmap = symbolIcon(symbolName).pixmap(QSize(pixels, pixels));
    if (pixmap.isNull())
        return pixmap;
    pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon coloredSymbolIcon(const QString& symbolName, const QColor& color)
{
    QIcon icon;
    for (const int size : {16, 20, 24, 32}) {
        for (const qreal dpr : {1.0, 2.0})
            icon.addPixmap(coloredSymbol(symbolName, size, color, dpr));
    }
    return icon;
}

}  // namespace dayloom
