#include "platform/appearance.h"

#include <cmath>

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QtMath>

// Resources of a static library must be registered by hand, outside any namespace.
static void registerBundledIcons()
{
    Q_INIT_RESOURCE(dayloom);
}

namespace dayloom {
namespace {

// Paints a one-colour drawing in the colour of the moment: the palette's text colour for its mode,
// or a fixed tint.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QIcon source, std::optional<QColor> tint) : source_(std::move(source)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap = source_.pixmap(size, scale, mode == QIcon::Disabled ? QIcon::Normal : mode, state);
        if (pixmap.isNull())
            return pixmap;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(), pixmap.size()), colour(mode));
        return pixmap;
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return source_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return source_.availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new TintedIconEngine(source_, tint_); }
    QString key() const override { return QStringLiteral("dayloom-tinted"); }

private:
    QColor colour(QIcon::Mode mode) const
    {
        if (tint_) {
            QColor colour = *tint_;
            if (mode == QIcon::Disabled)
                colour.setAlphaF(colour.alphaF() * 0.4f);
            return colour;
        }
        const QPalette palette = QGuiApplication::palette();
        if (mode == QIcon::Selected)
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        return palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
    }

    QIcon source_;
    std::optional<QColor> tint_;
};

}  // namespace

QIcon symbolicIcon(const QString& symbolName, std::optional<QColor> tint)
{
    static const bool registered = (registerBundledIcons(), true);
    Q_UNUSED(registered);
    // Freedesktop icon-theme names that fit each symbol; the drawn symbols stay recognisable
    // where a theme lacks them.
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("folder-pictures")},
        {QStringLiteral("camera.fill"), QStringLiteral("camera-photo")},
        {QStringLiteral("settings"), QStringLiteral("preferences-system")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
    };
    // Drawings in colours of their own: a mark drawn inside a shape (the white plus on the
    // accent disc) is lost when one colour paints the whole, so these are shown as drawn, on
    // light and dark surfaces alike.
    static const QSet<QString> multicolour{
        QStringLiteral("plus.circle.fill"),
    };
    const QString bundled = QStringLiteral(":/icons/") + symbolName + QStringLiteral(".svg");
    QIcon fallback;
    if (QFile::exists(bundled))
        fallback = multicolour.contains(symbolName) ? QIcon(bundled) : QIcon(new TintedIconEngine(QIcon(bundled), tint));
    // The theme's symbolic variant, drawn in the text colour like the bundled symbols: its
    // full-colour icon (a blue folder, a green bin) would sit beside one-colour symbols, and a
    // symbolic icon as the theme draws it is dark on a dark surface.
    const QString themeName = themeNames.value(symbolName);
    const QString symbolicName = themeName + QStringLiteral("-symbolic");
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(symbolicName))
        return QIcon(new TintedIconEngine(QIcon::fromTheme(symbolicName), tint));
    return fallback;
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleOn(const QColor& colour, const QColor& background, double ratio)
{
    const QColor towards = contrastRatio(background, Qt::black) > contrastRatio(background, Qt::white) ? Qt::black : Qt::white;
    // Mixed in small steps: the first mix that reads keeps as much of the colour as possible.
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed = QColor::fromRgbF(float(colour.redF() + (towards.redF() - colour.redF()) * t),
                                              float(colour.greenF() + (towards.greenF() - colour.greenF()) * t),
                                              float(colour.blueF() + (towards.blueF() - colour.blueF()) * t));
        if (contrastRatio(mixed, background) >= ratio)
            return mixed;
    }
    return towards;
}

QPalette accentPalette(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, kAccentColor);
        palette.setColor(group, QPalette::HighlightedText, kOnAccentColor);
    }
    return palette;
}

QIcon applicationIcon()
{
    static const bool registered = (registerBundledIcons(), true);
    Q_UNUSED(registered);
    return QIcon::fromTheme(QStringLiteral("dayloom"), QIcon(QStringLiteral(":/icons/dayloom.svg")));
}

QPixmap tintedSymbol(const QString& symbolName, int size, const QColor& color, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(symbolName).arg(size).arg(color.rgba()).arg(dpr);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const int pixels = qCeil(size * dpr);
    QPixmap pixmap = symbolicIcon(symbolName).pixmap(QSize(pixels, pixels));
    if (pixmap.isNull())
        return pixmap;
    pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(dpr);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon symbolicIcon(const QIcon& source, const QColor& colour)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        for (qreal ratio : {1.0, 2.0}) {
            QImage image = source.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                continue;
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), colour);
            painter.end();
            image.setDevicePixelRatio(ratio);
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

QColor symbolicColour(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

}  // namespace dayloom
