/*
 * Draws the ring from the progress bar's own range and value, so assistive technology reads the
 * same state that is painted. A range of 0…kSteps means a fraction is shown; the empty range 0…0
 * means busy. setProgress() and setBusy() switch the range and then call updateSpinning(), which
 * runs the spin timer only while the ring is busy and visible. Each timer tick advances spinAngle_
 * and repaints.
 */
#include "export/progress_ring.h"

#include "platform/appearance.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dayloom {

namespace {
constexpr int kSpinIntervalMs = 16;
constexpr int kSpinStepDegrees = 8;
}  // namespace

ProgressRing::ProgressRing(int diameter, QWidget* parent) : QProgressBar(parent), diameter_(diameter)
{
    setRange(0, kSteps);
    setValue(0);
    setTextVisible(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spin_.setInterval(kSpinIntervalMs);
    connect(&spin_, &QTimer::timeout, this, [this] {
        spinAngle_ = (spinAngle_ + kSpinStepDegrees) % 360;
        update();
    });
}

void ProgressRing::setProgress(double fraction, const QString& text)
{
    text_ = text;
    // Resetting the range takes the ring out of the busy state that setBusy(true) left as 0…0.
    // Example: fraction 0.456 gives value int(45.6) = 45.
    setRange(0, kSteps);
    setValue(int(std::clamp(fraction, 0.0, 1.0) * kSteps));
    updateSpinning();
    update();
}

void ProgressRing::setBusy(bool busy)
{
    if (busy)
        setRange(0, 0);
    else
        setRange(0, kSteps);
    updateSpinning();
    update();
}

QString ProgressRing::text() const
{
    return text_;
}

QSize ProgressRing::sizeHint() const
{
    return {diameter_, diameter_};
}

QSize ProgressRing::minimumSizeHint() const
{
    return sizeHint();
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QProgressBar::showEvent(event);
    updateSpinning();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    QProgressBar::hideEvent(event);
    updateSpinning();
}

void ProgressRing::updateSpinning()
{
    // The busy arc only turns while someone can see it.
    if (isBusy() && isVisible())
        spin_.start();
    else
        spin_.stop();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    // QPainter works in device-independent pixels and the backing store is at the screen's
    // density, so antialiased strokes stay sharp at any scale.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal lineWidth = std::max(2.0, diameter_ / 10.0);
    // The pen is centred on the ellipse's edge, so the ring is inset by one line width to keep the
    // stroke unclipped. Example: diameter 64 gives a line width of 6.4 and a side of 57.6.
    const qreal side = std::min(width(), height()) - lineWidth;
    const QRectF ring(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));

    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(ring);

    painter.setPen(QPen(kAccentColor, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in 1/16 degree, counter-clockwise from three o'clock.
    if (isBusy()) {
        // A quarter arc that starts at twelve o'clock, moved clockwise by spinAngle_, and drawn
        // clockwise because its span is negative.
        painter.drawArc(ring, (90 - spinAngle_) * 16, -90 * 16);
        return;
    }
    // The busy case has already returned, so the range is not empty here and the divisor is not
    // zero.
    const double fraction = double(value() - minimum()) / double(maximum() - minimum());
    if (fraction > 0)
        painter.drawArc(ring, 90 * 16, -int(std::lround(fraction * 360 * 16)));
}

}  // namespace dayloom
