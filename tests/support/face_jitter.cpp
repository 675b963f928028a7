/*
 * Makes moved and relit copies of a face photo for tests. A seeded generator picks each copy's
 * turn, scale and shift; these become one transform that paints the source onto a grey canvas and
 * is returned with the image, so a test can tell where any source point landed. The lighting pass
 * then scales brightness and the red and blue gains and adds seeded grain in place. Because every
 * random draw follows its seed, a run made again gives the same pictures.
 */
#include "support/face_jitter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    // Canvas corners that the turned or shrunk source does not cover stay this grey.
    result.image.fill(QColor(128, 128, 128));
    QPainter painter(&result.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(result.transform);
    // Drawing at the origin through the transform makes result.transform the exact map from source
    // coordinates to canvas coordinates.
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
        // Each jitter takes four draws in a fixed order (turn, scale, x shift, y shift), so
        // reordering them changes every later jitter for the same seed.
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

void applyLight(QImage& image, const Light& light, unsigned seed)
{
    // The loop below reads scanlines as QRgb, which needs 32 bits per pixel.
    if (image.depth() != 32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // 16.16 fixed-point gains, and noise from a cheap generator: a sum of four uniform values is
    // close enough to a normal distribution for grain, and a 12-megapixel photo takes a moment.
    const auto gain = [&](double g) { return int(std::lround(g * light.brightness * 65536)); };
    // Example: brightness 0.5 gives green gain 32768; a value of 200 with no grain becomes
    // (200*32768 + 32768) >> 16 = 100.
    const int red = gain(light.red), green = gain(1.0), blue = gain(light.blue);
    // Xorshift stays at zero once there, so seed 0 is mapped to a start of 1 instead.
    std::uint32_t state = seed * 2654435761u + 1u;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Four bytes of one draw, each uniform in [0, 255]: their sum has a variance of 4 × 5461.
    const double noiseScale = light.noise / std::sqrt(4 * 5461.25);
    const int noiseFixed = int(std::lround(noiseScale * 65536));
    const auto grain = [&] {
        const std::uint32_t r = next();
        // The four bytes average 510 together, so subtracting it centres the grain on zero, within
        // ±510.
        const int sum = int(r & 0xff) + int((r >> 8) & 0xff) + int((r >> 16) & 0xff) + int(r >> 24) - 510;
        return sum * noiseFixed;
    };
    // Adding 32768 rounds to the nearest level before the shift. Each channel draws its own grain,
    // three draws per pixel.
    const auto channel = [](int value, int g, int n) { return std::clamp((value * g + n + 32768) >> 16, 0, 255); };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(channel(qRed(p), red, grain()), channel(qGreen(p), green, grain()),
                           channel(qBlue(p), blue, grain()));
        }
    }
}

std::vector<Light> randomLights(int count, double maxColourChange, double noise, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Light> lights;
    lights.reserve(count);
    for (int i = 0; i < count; ++i) {
        Light light;
        const bool dim = unit(random) < 0.25;
        // A light takes four draws whichever branch is taken: the dim test, the brightness, then
        // the red and blue gains.
        light.brightness = dim ? 0.42 + 0.18 * unit(random) : 0.7 + 0.45 * unit(random);
        light.red = 1.0 + (2 * unit(random) - 1) * maxColourChange;
        light.blue = 1.0 + (2 * unit(random) - 1) * maxColourChange;
        // Example: noise 3 at brightness 0.49 gives 3 / 0.7 ≈ 4.3 levels.
        light.noise = noise / std::sqrt(light.brightness);
        lights.push_back(light);
    }
    return lights;
}

}  // namespace dayloom::test
