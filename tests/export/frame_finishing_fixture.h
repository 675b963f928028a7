#pragma once

#include "export/eye_alignment.h"

#include "support/face_jitter.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

namespace dayloom::test {

// A small stand-in for a selfie: a face (skin, two eyes, a mouth) on a sky-coloured gradient,
// every channel of every pixel at 40 or more times `brightness`, so that black in a frame can only
// come from the frame's edges. The eyes lie at (0.38, 0.42) and (0.62, 0.42) of the size.
QImage faceLikeImage(QSize size, double brightness = 1.0);
EyePair faceLikeEyes(QSize size);

// One aligned frame of a jittered sequence: the photo as the camera took it (turned, scaled and
// shifted on a mid-grey canvas of the jitter's size), and the alignment that puts its face back
// where an unmoved photo's face is.
struct AlignedFrame {
    QImage photo;
    QRectF drawRect;
    AffineTransform alignment;
};
// A face-like photo of `faceSize` jittered by each of `jitters`, frame i at brightness[i] (1 when
// not given).
std::vector<AlignedFrame> alignedJitteredSequence(QSize faceSize, const std::vector<Jitter>& jitters,
                                                  const std::vector<double>& brightness = {});
// The reference eyes of such a sequence on its canvas.
EyePair jitteredSequenceEyes(QSize faceSize, QSize canvasSize);

// Pixels whose three channels are all below `threshold`.
int darkPixels(const QImage& image, int threshold = 24);
int darkPixelsIn(const QImage& image, const QRect& area, int threshold = 24);
// Whether some `block` × `block` square of the image is black all over (every channel below 16).
bool hasBlackBlock(const QImage& image, int block);
// The bounding box of the pixels where two images of one size differ; empty when none.
QRect differenceBounds(const QImage& a, const QImage& b);
// Mean luminance (0.299 R + 0.587 G + 0.114 B) of the area.
double meanLuminance(const QImage& image, const QRect& area);

// Writes `image` as PNG to $DAYLOOM_FRAME_CHECK_DIR/<name>.png when that variable names a folder,
// for looking at the frames by eye; does nothing otherwise.
void keepForLooking(const QImage& image, const QString& name);

}  // namespace dayloom::test
