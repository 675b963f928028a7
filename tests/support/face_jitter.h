#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QTransform>

#include <random>
#include <vector>

namespace dayloom::test {

// How one copy of a face photo is moved: turned by `degrees` and scaled by `scale` about the
// source's centre, then shifted by `shift` pixels, onto a canvas of `canvasSize`.
struct Jitter {
    double degrees = 0;
    double scale = 1;
    QPointF shift;
    QSize canvasSize;
};

// A jittered copy and the transform that carries source pixels onto it (continuous coordinates,
// origin at the top-left corner), so the true position of any source point is known.
struct JitteredImage {
    QImage image;
    QTransform transform;
};

QTransform jitterTransform(QSize sourceSize, const Jitter& jitter);
// The copy is drawn smoothly on a mid-grey background, as a photo taken slightly off would be.
JitteredImage makeJitteredImage(const QImage& source, const Jitter& jitter);

// `count` jitters from a fixed seed: rotation within ±maxDegrees, scale within 1 ± maxScaleChange,
// shift within ±maxShift of each canvas side.
std::vector<Jitter> randomJitters(int count, QSize canvasSize, double maxDegrees, double maxScaleChange,
                                  double maxShiftFraction, unsigned seed);

}  // namespace dayloom::test
