#include "support/face_jitter.h"

#include <QPainter>

namespace dayloom::test {

QTransform jitterTransform(QSize sourceSize, const Jitter& jitter)
{
    const QPointF sourceCentre(sourceSize.width() / 2.0, sourceSize.height() / 2.0);
    const QPointF canvasCentre(jitter.canvasSize.width() / 2.0, jitter.canvasSize.height() / 2.0);
    // Row-vector order: centre the source, turn, scale, then place on the canvas.
    QTransform transform;
    transform.translate(canvasCentre.x() + jitter.shift.x(), canvasCentre.y() + jitter.shift.y());
    transform.rotate(jitter.degrees);
    transform.scale(jitter.scale, jitter.scale);
    transform.translate(-sourceCentre.x(), -sourceCentre.y());
    return transform;
}

JitteredImage makeJitteredImage(const QImage& source, const Jitter& jitter)
{
    JitteredImage result;
    result.transform = jitterTransform(source.size(), jitter);
    result.image = QImage(jitter.canvasSize, QImage::Format_RGB32);
    result.image.fill(QColor(128, 128, 128));
    QPainter painter(&result.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(result.transform);
    painter.drawImage(QPointF(0, 0), source);
    painter.end();
    return result;
}

std::vector<Jitter> randomJitters(int count, QSize canvasSize, double maxDegrees, double maxScaleChange,
                                  double maxShiftFraction, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Jitter> jitters;
    jitters.reserve(count);
    for (int i = 0; i < count; ++i) {
        Jitter jitter;
        jitter.degrees = unit(random) * maxDegrees;
        jitter.scale = 1.0 + unit(random) * maxScaleChange;
        jitter.shift = QPointF(unit(random) * maxShiftFraction * canvasSize.width(),
                               unit(random) * maxShiftFraction * canvasSize.height());
        jitter.canvasSize = canvasSize;
        jitters.push_back(jitter);
    }
    return jitters;
}

}  // namespace dayloom::test
