#pragma once

#include "export/eye_alignment.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

namespace dayloom {

// The face's area on a canvas whose reference eyes are `eyes`: about two eye distances wide and
// two and a half high, from the brows to the chin, clipped to the canvas. Pure.
QRect faceRegionAround(const EyePair& eyes, QSize canvasSize);
// Without reference eyes: the middle of the canvas, where a selfie's face is. Pure.
QRect centralFaceRegion(QSize canvasSize);

// Mean red, green and blue (0–255) of the region's pixels, skipping the black of areas no photo
// covers; none when the region holds no such pixel. Reads every second pixel of every second row.
std::optional<std::array<double, 3>> regionMeans(const QImage& frame, const QRect& region);

// Evens out the light of a montage, frame by frame: each frame's face region is brought to a
// slowly moving estimate of the previous frames' brightness and colour (double exponential
// smoothing of each channel's logarithm, which follows a steady change such as the seasons
// without lagging behind it), so that day-to-day flicker goes and a real change stays. The
// correction is one gain per channel, limited, and applied through a curve that rolls the
// highlights off instead of clipping them. Frames in order, on one thread (the export's writer).
class LightEvener {
public:
    struct Settings {
        double levelRate = 0.15;  // how fast the estimate follows the frames
        double trendRate = 0.05;  // how fast it learns a steady change
        double minGain = 0.5;
        double maxGain = 1.6;
    };

    explicit LightEvener(QRect faceRegion);
    LightEvener(QRect faceRegion, Settings settings);

    // Measures the frame's face region, moves the estimate, and corrects the frame in place
    // (a 32-bit frame of the output's size). A frame without a measurable face region is left as
    // it is and does not move the estimate.
    void even(QImage& frame);

    // The gains applied to the last frame, red, green, blue.
    const std::array<double, 3>& lastGains() const { return gains_; }

private:
    QRect region_;
    Settings settings_;
    bool started_ = false;
    std::array<double, 3> level_{};
    std::array<double, 3> trend_{};
    std::array<double, 3> gains_{1, 1, 1};
};

}  // namespace dayloom
