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

// The light of one day's photo: every channel scaled by `brightness` and the red and blue
// channels by their own gain (the colour balance: warm above 1 for red, cool above 1 for blue),
// then sensor noise of `noise` levels (standard deviation, 8-bit) added, as a camera that raises
// its gain in dim light adds more.
struct Light {
    double brightness = 1;
    double red = 1;
    double blue = 1;
    double noise = 0;
};

// `image` (32-bit) with `light` applied in place; the noise follows `seed`, so a photo made again
// is the same photo.
void applyLight(QImage& image, const Light& light, unsigned seed);

// `count` days' light from a fixed seed: brightness within [0.7, 1.15] and, one day in four, dim
// (within [0.42, 0.6]); red and blue gains within 1 ± maxColourChange; noise `noise` levels at
// full brightness, growing as the light dims.
std::vector<Light> randomLights(int count, double maxColourChange, double noise, unsigned seed);

}  // namespace dayloom::test
