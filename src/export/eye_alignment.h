#pragma once

#include "face/eye_detection.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace dayloom {

class FaceLandmarkDetector;

// Two eye points on the output canvas (top-left origin, one unit per canvas pixel).
struct EyePair {
    QPointF left;
    QPointF right;
};

// An affine transform in the row-vector convention: a point p maps to p·M, that is
// x′ = a·x + c·y + tx and y′ = b·x + d·y + ty. `then(B)` applies this transform first, then B.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // x′ = x·cos θ − y·sin θ, y′ = x·sin θ + y·cos θ.
    static AffineTransform rotation(double radians);
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    AffineTransform then(const AffineTransform& next) const;
    QPointF map(QPointF p) const { return QPointF(a * p.x() + c * p.y() + tx, b * p.x() + d * p.y() + ty); }
    QTransform toQTransform() const { return QTransform(a, b, c, d, tx, ty); }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// One video frame: W × H pixels of 32 bits (Format_RGB32, 0xffRRGGBB words), the alpha byte
// ignored, row 0 at the top.
struct PixelBuffer {
    QImage pixels;
    int width() const { return pixels.width(); }
    int height() const { return pixels.height(); }
};

// The largest rectangle of `aspect`'s proportions inside `bounds`, centred in both directions.
// An aspect without area gives an empty rectangle at the centre.
QRectF fittedRect(QSizeF aspect, const QRectF& bounds);

// Carries detected eye points into `drawRect`, where the detected image is drawn. When the
// detection's image size is not positive the raw points are used as they are.
EyePair eyesInRect(const EyeLocations& eyes, const QRectF& drawRect);

// The eyes of `image` on a canvas of `canvasSize`, where the image is drawn aspect-fit and
// centred, found by the thorough detection (these are a montage's reference eyes); none when no
// eyes are found. Synchronous and slow (it runs detection): never on the
// main thread.
std::optional<EyePair> canvasEyePoints(const QImage& image, QSizeF canvasSize);
std::optional<EyePair> canvasEyePoints(const QImage& image, QSizeF canvasSize, const FaceLandmarkDetector& analysis);

// What the person decided for one photo's eyes: the eyes they placed by hand (in the photo's own
// pixels, with its size), and which face counts (0: the largest, as the analysis orders them).
struct EyeChoice {
    std::optional<EyeLocations> placedEyes;
    int faceIndex = 0;

    bool isAutomatic() const { return !placedEyes && faceIndex == 0; }
};
// The eyes placed by hand, carried onto `image` (the photo decoded at any size); none without.
std::optional<EyeLocations> placedEyesOn(const QImage& image, const EyeChoice& choice);
// A montage's reference eyes as canvasEyePoints() finds them, unless the person decided: their
// placed eyes, or those of the face they chose (found as the eye sheet finds faces, so the index
// means the face they saw).
std::optional<EyePair> canvasEyePoints(const QImage& image, QSizeF canvasSize, const EyeChoice& choice);

// The eyes of one frame of an aligned montage (detectEyeLocations), found on a copy of `image`
// reduced by averaging whole blocks of pixels to a long side of at least kFrameDetectionLongSide.
// The face detector scans a copy of about 800 pixels anyway, and the landmark model reads the face
// from a chip of a few hundred, so a large face (a selfie's fills half the photo) loses nothing
// but the time spent converting and resampling millions of pixels it does not need; the
// registration that follows refines the eyes on the full image. A face whose eyes lie closer
// than kFrameDetectionMinEyeDistance in the copy, or none found in it, is looked for again in
// the full image, so small faces are found as precisely as before. The points are in the
// analysed copy's pixels, with its size (as eyesInRect() expects). Any thread.
inline constexpr int kFrameDetectionLongSide = 720;
inline constexpr double kFrameDetectionMinEyeDistance = 110;
EyeDetectionResult detectFrameEyes(const QImage& image);
// The eyes of one frame as the person decided (placed eyes, or the chosen face's, found as
// detectFrameEyes() finds the largest), else as detectFrameEyes() finds them. Any thread.
EyeDetectionResult frameEyes(const QImage& image, const EyeChoice& choice);
// `image` (32-bit) reduced by averaging blocks of `factor` × `factor` pixels (1 ≤ factor ≤ 16); a
// partial block at the right or bottom edge is dropped. Any thread.
QImage blockReducedImage(const QImage& image, int factor);

// The transform that carries the frame's eyes onto the reference eyes (anchor on the reference
// left eye, eye vector turned and scaled onto the reference's); the identity when either pair's
// eyes are 0.1 pixels apart or closer. Pure.
AffineTransform alignmentTransform(const EyePair& current, const EyePair& reference);

// The frame drawn through `transform` into `drawRect` on opaque black, clipped to the canvas.
// None when the canvas size is not a usable pixel size or memory runs out. Any thread.
std::optional<PixelBuffer> renderAlignedFrame(const QImage& image, const AffineTransform& transform,
                                              const QRectF& drawRect, QSize canvasSize);
// The frame drawn into `drawRect` on opaque black, untransformed. Any thread.
std::optional<PixelBuffer> renderFittedFrame(const QImage& image, const QRectF& drawRect, QSize canvasSize);
// Copies a composed canvas onto opaque black in a new pixel buffer of `canvasSize`; an opaque
// 32-bit canvas of that size becomes the buffer itself, shared rather than copied. Any thread.
std::optional<PixelBuffer> makePixelBuffer(const QImage& canvas, QSize canvasSize);

}  // namespace dayloom
