#pragma once

#include "export/eye_alignment.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace dayloom {

// What fills the parts of a frame that its turned, shifted or scaled photo no longer covers.
enum class Framing {
    Black,    // left black, as an aligned montage always was
    Crop,     // every frame shows only the part that all photos cover, enlarged to the output
    Blurred,  // a blurred, darkened copy of the same photo fills them
};

// Where one frame's photo lands on the canvas: its pixel size and the transform that carries its
// pixels (origin at the top-left corner) onto the canvas.
struct FrameGeometry {
    QSizeF photoSize;
    AffineTransform photoToCanvas;
};

// The photo's pixels drawn into `drawRect` and then moved by `alignment` (the way the renderers
// of eye_alignment.h place it), as one transform. Pure.
AffineTransform photoToCanvas(QSizeF photoSize, const QRectF& drawRect, const AffineTransform& alignment);

// The corners of the photo on the canvas, in the order top-left, top-right, bottom-right,
// bottom-left of the photo. Pure.
std::array<QPointF, 4> coveredQuad(const FrameGeometry& frame);

// The one crop of a whole montage.
struct CropPlan {
    // On the canvas: of the output's proportions, inside the canvas and covered by every frame
    // but those in `leftOut`. Empty when no rectangle is (the frames share no area).
    QRectF region;
    // Carries `region` onto the whole output; follows each frame's alignment when drawing.
    AffineTransform canvasToOutput;
    // The region is less than half the output's height: every frame would be enlarged more than
    // twice, because some photos are turned or shifted too far.
    bool tooSmall = false;
    // Only when `tooSmall`: the frames (indexes into the list given) that cut the region down the
    // most, worst first, as many as leaving them out takes to get at least half the output's
    // height (at most the limit given to planCrop), and the crop the rest would allow.
    std::vector<std::size_t> cutHeavily;
    QRectF regionWithoutThem;
};

// Plans the crop of a montage: the largest rectangle of `outputSize`'s proportions that lies
// inside the canvas and inside every frame's photo (one canvas pixel in from its edges, so no
// sampled edge shows), placed so that `anchor` (the reference eyes' midpoint) keeps its relative
// place in the frame as far as the size allows, and the transform that enlarges it onto the
// output. Frames listed in `exclude` are not counted. Pure; any thread. Linear in the number of
// frames (a few microseconds a frame), and more when the crop is too small and the frames that
// cause it are looked for.
CropPlan planCrop(const std::vector<FrameGeometry>& frames, QSize canvasSize, QSize outputSize, QPointF anchor,
                  std::size_t maxCutHeavily = 20, const std::vector<std::size_t>& exclude = {});

// How a whole montage finishes its frames' edges, decided once before the first frame.
struct FramingPlan {
    Framing framing = Framing::Black;
    QSize outputSize;
    // Applied after each frame's alignment: the crop's enlargement with Crop, else the identity.
    AffineTransform canvasToOutput;
};

// The plan for Black or Blurred frames on a canvas of the output's size.
FramingPlan uncroppedFraming(Framing framing, QSize outputSize);
// The plan for Crop frames from a planned crop.
FramingPlan croppedFraming(const CropPlan& crop, QSize outputSize);

// One frame: `image` drawn into `drawRect` and moved by `alignment` (as renderAlignedFrame does),
// then finished as `plan` says. With Black it is exactly renderAlignedFrame's frame. None when the
// output size is unusable or memory runs out. Any thread (the export's analysis workers or its
// writer).
std::optional<PixelBuffer> renderFramedFrame(const QImage& image, const AffineTransform& alignment,
                                             const QRectF& drawRect, const FramingPlan& plan);

// The blurred fill of Blurred frames: `image` placed by `photoToOutput` but enlarged about the
// output's centre (or, when that is off the photo, the photo's own centre) until it covers the
// whole output, strongly blurred and darkened, in an image of `outputSize`. The blur is done on
// a copy a thirty-second of the size, which is then scaled up smoothly. Any thread.
QImage blurredFill(const QImage& image, const AffineTransform& photoToOutput, QSize outputSize);

}  // namespace dayloom
