/*
 * Paints a warning triangle with up to two text blocks stacked below it, centred within a
 * margin-inset area. paint() measures everything first. The sign's side comes from the area
 * (tiles) or a fixed size (pages) and is capped to fit the inner box. The title is shown only if
 * it fits whole, and the detail only on pages, only after the title, and only if it also fits.
 * Drawing then happens with the painter's state saved and clipped to the area.
 */
#include "gallery/unreadable_photo_mark.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace dayloom {
namespace {

constexpr double kTileMargin = 6;
constexpr double kPageMargin = 20;
constexpr double kPageSign = 56;
constexpr double kPageTextWidth = 420;
constexpr double kSignHeightRatio = 0.88;  // of its width
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

QFont scaledFont(QFont font, double factor)
{
    // A font may be sized in points or in pixels; either is scaled.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
    return font;
}

// A warning triangle with an exclamation mark, `side` wide, its apex at `apex`.
void paintSign(QPainter& painter, const QPointF& apex, double side, const QColor& ink)
{
    const double height = side * kSignHeightRatio;
    // The stroke is a fixed share of the side: side 56 gives about 5.1, while side 14 gives 1.27,
    // raised to 1.5.
    const double stroke = std::max(1.5, side / 11);
    const double inset = stroke / 2;  // the stroke stays inside the sign's box
    QPainterPath triangle;
    triangle.moveTo(apex + QPointF(0, inset));
    triangle.lineTo(apex + QPointF(side / 2 - inset, height - inset));
    triangle.lineTo(apex + QPointF(-side / 2 + inset, height - inset));
    triangle.closeSubpath();
    painter.setPen(QPen(ink, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(triangle);
    // The exclamation bar runs from 38% to 60% of the sign's height, and its dot sits at 76%.
    painter.drawLine(apex + QPointF(0, height * 0.38), apex + QPointF(0, height * 0.60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(apex + QPointF(0, height * 0.76), stroke * 0.7, stroke * 0.7);
}

}  // namespace

QString UnreadablePhotoMark::text()
{
    return tr("Cannot be read");
}

QString UnreadablePhotoMark::description()
{
    return tr("This photo cannot be read: its file is missing or damaged.");
}

void UnreadablePhotoMark::paint(QPainter& painter, const QRectF& area, const QColor& ink, const QFont& font, Size size)
{
    const bool page = size == Size::Page;
    const double margin = page ? kPageMargin : kTileMargin;
    const QRectF inner = area.adjusted(margin, margin, -margin, -margin);
    // The margins are taken from both sides, so a tile 12 wide or less draws nothing.
    if (inner.isEmpty())
        return;
    // On a tile, 22% of its shorter side, clamped: a 100×80 tile gives 17.6, and a 200×200 tile
    // gives 44, clamped to 26.
    const double preferredSide =
        page ? kPageSign : std::clamp(std::min(area.width(), area.height()) * 0.22, 14.0, 26.0);
    // The side is also capped so the triangle, 0.88 of its side tall, fits inside the inner box.
    const double side = std::min({preferredSide, inner.width(), inner.height() / kSignHeightRatio});
    const double signHeight = side * kSignHeightRatio;
    // The gap is rounded: a side of 26 gives 6.5, which rounds to 7.
    const double gap = std::round(side / 4);
    const double textWidth = page ? std::min(inner.width(), kPageTextWidth) : inner.width();

    // The words only where they fit whole: a narrow tile shows the sign alone (its accessible
    // description still says what it means).
    QFont titleFont = scaledFont(font, page ? 1.3 : 0.9);
    titleFont.setWeight(QFont::DemiBold);
    const QRectF bounds(0, 0, textWidth, inner.height());
    const QRectF title = QFontMetricsF(titleFont).boundingRect(bounds, kTextFlags, text());
    const QRectF detail = page ? QFontMetricsF(font).boundingRect(bounds, kTextFlags, description()) : QRectF();
    double height = signHeight;
    // A single word too long to wrap makes the measured box wider than the column, which hides the
    // title.
    const bool showTitle = title.width() <= textWidth && height + gap + title.height() <= inner.height();
    if (showTitle)
        height += gap + title.height();
    const bool showDetail = showTitle && page && detail.width() <= textWidth && height + gap + detail.height() <= inner.height();
    if (showDetail)
        height += gap + detail.height();

    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The stack starts half its measured height above the centre, so the sign and words together
    // are centred vertically.
    double y = inner.center().y() - height / 2;
    const double centreX = inner.center().x();
    paintSign(painter, QPointF(centreX, y), side, ink);
    y += signHeight + gap;
    const auto words = [&](const QFont& wordsFont, const QColor& colour, const QRectF& box, const QString& line) {
        painter.setFont(wordsFont);
        painter.setPen(colour);
        // Each block is drawn in a column textWidth wide, centred on the sign, and as tall as its
        // measured box.
        painter.drawText(QRectF(centreX - textWidth / 2, y, textWidth, box.height()), kTextFlags, line);
        y += box.height() + gap;
    };
    if (showTitle)
        words(titleFont, ink, title, text());
    if (showDetail) {
        QColor secondary = ink;
        // The detail uses the ink at 70% of its alpha.
        secondary.setAlphaF(ink.alphaF() * 0.7f);
        words(font, secondary, detail, description());
    }
    // This undoes the clip, render hints, pen, brush and font set above.
    painter.restore();
}

}  // namespace dayloom
