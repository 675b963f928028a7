#include "export/even_light.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dayloom {

QRect faceRegionAround(const EyePair& eyes, QSize canvasSize)
{
    const QPointF middle = (eyes.left + eyes.right) / 2;
    const QPointF between = eyes.right - eyes.left;
    const double distance = std::hypot(between.x(), between.y());
    if (!(distance > 1))
        return centralFaceRegion(canvasSize);
    // From the brows (about half an eye distance above the eyes) to the chin (about two below),
    // and from cheek to cheek.
    const QRectF face(middle.x() - 1.1 * distance, middle.y() - 0.6 * distance, 2.2 * distance, 2.6 * distance);
    const QRect region = face.toAlignedRect() & QRect(QPoint(0, 0), canvasSize);
    return region.isEmpty() ? centralFaceRegion(canvasSize) : region;
}

QRect centralFaceRegion(QSize canvasSize)
{
    const int w = canvasSize.width();
    const int h = canvasSize.height();
    const int side = std::min(w, h) / 2;
    return QRect((w - side) / 2, (h - side) / 2, side, side);
}

std::optional<std::array<double, 3>> regionMeans(const QImage& frame, const QRect& region)
{
    const QRect area = region & frame.rect();
    if (area.isEmpty() || frame.depth() != 32)
        return std::nullopt;
    std::uint64_t sums[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = line[x];
            // The black where no photo lies says nothing of the light.
            if (qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8)
                continue;
            sums[0] += unsigned(qRed(p));
            sums[1] += unsigned(qGreen(p));
            sums[2] += unsigned(qBlue(p));
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return std::array<double, 3>{double(sums[0]) / double(count), double(sums[1]) / double(count),
                                 double(sums[2]) / double(count)};
}

namespace {

// The channel's values times `gain`, as a table. Up to a knee the product is kept; above it a
// shoulder whose slope falls evenly from 1 to no less than a quarter bends the rest so that the
// brightest input lands on 255 exactly: highlights are compressed but stay apart, never
// flattened into a clipped patch. A strong gain moves the knee down (at the most it starts at 0).
std::array<std::uint8_t, 256> gainCurve(double gain)
{
    constexpr double kSlopeAtWhite = 0.25;
    constexpr double kHighestKnee = 0.8 * 255;
    std::array<std::uint8_t, 256> table{};
    // The shoulder's mean slope is (1 + slope at white) / 2, and it must fit the room above the knee.
    const double meanSlope = (1 + kSlopeAtWhite) / 2;
    const double knee = gain > 1 ? std::clamp((255 - meanSlope * 255 * gain) / (1 - meanSlope), 0.0, kHighestKnee)
                                 : 256;
    const double length = 255 * gain - knee;  // input range above the knee
    const double room = 255 - knee;           // output range above the knee
    const double endSlope = length > 0 ? 2 * room / length - 1 : 1;
    for (int v = 0; v < 256; ++v) {
        const double x = v * gain;
        double out = x;
        if (x > knee && length > 0) {
            const double t = x - knee;
            out = knee + t - (1 - endSlope) * t * t / (2 * length);
        }
        table[std::size_t(v)] = std::uint8_t(std::clamp(std::lround(out), 0L, 255L));
    }
    return table;
}

}  // namespace

LightEvener::LightEvener(QRect faceRegion) : LightEvener(faceRegion, Settings{}) {}

LightEvener::LightEvener(QRect faceRegion, Settings settings) : region_(faceRegion), settings_(settings) {}

void LightEvener::even(QImage& frame)
{
    gains_ = {1, 1, 1};
    const std::optional<std::array<double, 3>> means = regionMeans(frame, region_);
    if (!means)
        return;
    // Light is a product, so its changes are smoothed as logarithms: a frame twice as bright and
    // one half as bright pull the estimate equally.
    std::array<double, 3> measured{};
    for (std::size_t c = 0; c < 3; ++c)
        measured[c] = std::log((*means)[c] + 1);
    if (!started_) {
        started_ = true;
        level_ = measured;
        trend_ = {0, 0, 0};
        return;
    }
    bool changes = false;
    for (std::size_t c = 0; c < 3; ++c) {
        const double previous = level_[c];
        level_[c] = settings_.levelRate * measured[c] + (1 - settings_.levelRate) * (level_[c] + trend_[c]);
        trend_[c] = settings_.trendRate * (level_[c] - previous) + (1 - settings_.trendRate) * trend_[c];
        const double target = std::exp(level_[c]) - 1;
        gains_[c] = std::clamp(target / std::max((*means)[c], 1.0), settings_.minGain, settings_.maxGain);
        changes = changes || std::abs(gains_[c] - 1) > 0.002;
    }
    if (!changes || frame.depth() != 32)
        return;
    const auto red = gainCurve(gains_[0]);
    const auto green = gainCurve(gains_[1]);
    const auto blue = gainCurve(gains_[2]);
    for (int y = 0; y < frame.height(); ++y) {
        // A 32-bit pixel is one word 0xAARRGGBB: in memory blue comes first on a little-endian
        // machine. Walking bytes keeps the loop free of shifts and masks.
        uchar* p = frame.scanLine(y);
        uchar* const end = p + 4 * std::size_t(frame.width());
        constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
        constexpr int b = littleEndian ? 0 : 3, g = littleEndian ? 1 : 2, r = littleEndian ? 2 : 1;
        for (; p != end; p += 4) {
            p[b] = blue[p[b]];
            p[g] = green[p[g]];
            p[r] = red[p[r]];
        }
    }
}

}  // namespace dayloom
