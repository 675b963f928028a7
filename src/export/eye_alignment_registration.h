#pragma once

#include "export/eye_alignment.h"
#include "face/eye_detection.h"

#include <QImage>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

namespace dayloom {

// Sub-pixel refinement of an aligned frame by intensity registration of the eye region.
//
// The landmark model places eyes to within a few per cent of the eye distance, and its error
// differs from photo to photo: aligned frames then shimmer by that much. Registration compares
// the pixels themselves: the reference frame's eye region (both eyes, brows and the top of the
// nose) is sampled once; each frame, already aligned by its landmarks, is then moved by the small
// similarity transform (with a brightness gain and offset) that makes its eye region match the
// reference best, found coarse to fine by Gauss–Newton steps with sub-pixel sampling.
//
// The correction is accepted only when it converges, stays small (at most 5 % of the eye
// distance in position, 3° in angle and 5 % in size) and leaves the two regions highly
// correlated; a face that changed (expression, glasses, light) keeps its landmark alignment.
class EyeRegionRegistration {
public:
    // Bounds of an accepted correction, and the correlation it must reach.
    static constexpr double kMaxShift = 0.05;       // of the eye distance
    static constexpr double kMaxTurnDegrees = 3.0;
    static constexpr double kMaxScaleChange = 0.05;
    static constexpr double kMinCorrelation = 0.9;

    // Samples the reference's eye region: `image` drawn into `drawRect` of the canvas, unmoved,
    // with its eyes at `referenceEyes` (canvas coordinates). None when the eyes are too close
    // together or the region lies outside the image. Any thread.
    static std::optional<EyeRegionRegistration> fromReference(const QImage& image, const QRectF& drawRect,
                                                              const EyePair& referenceEyes);

    // `transform` (as for renderAlignedFrame() with `drawRect`) followed by the correction that
    // registers the frame's eye region onto the reference's; none when no correction is accepted.
    // Any thread; const, so one registration serves frames on several threads.
    std::optional<AffineTransform> refine(const QImage& image, const QRectF& drawRect,
                                          const AffineTransform& transform) const;

private:
    struct Level;
    EyeRegionRegistration() = default;
    EyePair eyes_;
    std::shared_ptr<const std::vector<Level>> levels_;  // coarse to fine
};

// How an aligned montage places its frames: the reference's eyes (thorough detection) and eye
// region, then per frame the landmark transform of the alignment formulas refined by the
// registration above. Immutable once made; any thread.
class MontageAligner {
public:
    // From the first photo's normalised image on a canvas of `canvasSize`, with its eyes as the
    // person decided them; none when it shows no trustworthy eyes (every frame is then drawn
    // fitted).
    static std::optional<MontageAligner> fromReference(const QImage& image, QSize canvasSize,
                                                       const EyeChoice& choice = {});

    const EyePair& referenceEyes() const { return reference_; }

    // The transform for a frame's normalised image drawn into `drawRect`; none when the frame has
    // no trustworthy eyes (it is drawn fitted).
    std::optional<AffineTransform> transformFor(const QImage& image, const QRectF& drawRect) const;
    // The same from the frame's eyes found beforehand by detectEyeLocations(), so that the slow
    // detection need not wait for the reference. Eyes `placedByHand` are the person's word: the
    // registration may refine them only by up to kPlacedEyesLatitude of the eye distance.
    std::optional<AffineTransform> transformFor(const QImage& image, const QRectF& drawRect,
                                                const EyeDetectionResult& detected, bool placedByHand = false) const;
    static constexpr double kPlacedEyesLatitude = 0.02;

private:
    MontageAligner() = default;
    EyePair reference_;
    std::optional<EyeRegionRegistration> registration_;
};

}  // namespace dayloom
