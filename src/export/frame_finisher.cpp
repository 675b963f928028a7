#include "export/frame_finisher.h"


namespace dayloom {

namespace {

// The canvas rectangle as it lands on the output (its bounding box), clipped to the output.
QRect onOutput(const QRect& canvasRect, const FramingPlan& framing)
{
    const AffineTransform& m = framing.canvasToOutput;
    const QPointF corners[] = {m.map(canvasRect.topLeft()), m.map(QPointF(canvasRect.right() + 1, canvasRect.top())),
                               m.map(QPointF(canvasRect.left(), canvasRect.bottom() + 1)),
                               m.map(QPointF(canvasRect.right() + 1, canvasRect.bottom() + 1))};
    QRectF bounds(corners[0], corners[0]);
    for (const QPointF& p : corners)
        bounds |= QRectF(p, p);
    return bounds.toAlignedRect() & QRect(QPoint(0, 0), framing.outputSize);
}

}  // namespace

FrameFinisher::FrameFinisher(const ExportOptions& options, const FramingPlan& framing,
                             std::optional<EyePair> referenceEyes, QLocale locale)
    : framing_(framing)
{
    // The face region lies around the eyes on the canvas and is carried onto the output as the
    // frames are (enlarged with a crop), then clipped to it.
    const QRect canvasRegion = referenceEyes ? faceRegionAround(*referenceEyes, QSize(1 << 20, 1 << 20))
                                             : centralFaceRegion(framing.outputSize);
    lightRegion_ = referenceEyes ? onOutput(canvasRegion, framing) : canvasRegion;
    if (lightRegion_.isEmpty())
        lightRegion_ = centralFaceRegion(framing.outputSize);
    if (options.evenOutLight)
        light_.emplace(lightRegion_);
    if (options.dateStamp)
        stamp_.emplace(framing.outputSize, options.stampPosition, std::move(locale));
}

std::optional<PixelBuffer> FrameFinisher::render(const QImage& image, const AffineTransform& alignment,
                                                 const QRectF& drawRect) const
{
    return renderFramedFrame(image, alignment, drawRect, framing_);
}

void FrameFinisher::finishInOrder(PixelBuffer& frame, QDate day)
{
    if (light_)
        light_->even(frame.pixels);
    if (stamp_)
        stamp_->draw(frame.pixels, day);
}

}  // namespace dayloom
