#include "export/progress_ring.h"

#include "platform/appearance.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace dayloom {

namespace {
constexpr int kDiameter = 64;
constexpr qreal kLineWidth = 6;
}  // namespace

ProgressRing::ProgressRing(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, kSteps);
    setValue(0);
    setTextVisible(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressRing::setProgress(double fraction, const QString& text)
{
    text_ = text;
    setValue(int(std::clamp(fraction, 0.0, 1.0) * kSteps));
    update();
}

QString ProgressRing::text() const
{
    return text_;
}

QSize ProgressRing::sizeHint() const
{
    return {kDiameter, kDiameter};
}

QSize ProgressRing::minimumSizeHint() const
{
    return sizeHint();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    // QPainter works in device-independent pixels and the backing store is at the screen's
    // density, so antialiased strokes stay sharp at any scale.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) - kLineWidth;
    const QRectF ring(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));

    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, kLineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(ring);

    const double fraction = double(value() - minimum()) / double(std::max(1, maximum() - minimum()));
    if (fraction > 0) {
        painter.setPen(QPen(kAccentColor, kLineWidth, Qt::SolidLine, Qt::RoundCap));
        // Clockwise from twelve o'clock; Qt's angles are in 1/16 degree, counter-clockwise.
        painter.drawArc(ring, 90 * 16, -int(std::lround(fraction * 360 * 16)));
    }
}

}  // namespace dayloom
