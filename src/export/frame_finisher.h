#pragma once

#include "export/date_stamp.h"
#include "export/even_light.h"
#include "export/export_options.h"
#include "export/eye_alignment.h"
#include "export/frame_framing.h"

#include <QDate>
#include <QImage>
#include <QLocale>
#include <QRect>
#include <QSize>

#include <optional>

namespace dayloom {

// Finishes the frames of one export as its options say: framing, then even light, then the date
// stamp (last, so that evening the light never tints it). One per export. render() depends on
// nothing but its frame and may run on any thread, ahead of the writer; finishInOrder() carries
// the light's running estimate from frame to frame, so it runs on one thread (the writer's), in
// frame order.
class FrameFinisher {
public:
    // `framing` is the export's plan (see planCrop for Crop); `referenceEyes` are the reference
    // eyes on the canvas, which place the face region whose light is evened (the middle of the
    // frame without them).
    FrameFinisher(const ExportOptions& options, const FramingPlan& framing, std::optional<EyePair> referenceEyes,
                  QLocale locale = QLocale::system());

    // The frame drawn and framed. Any thread.
    std::optional<PixelBuffer> render(const QImage& image, const AffineTransform& alignment,
                                      const QRectF& drawRect) const;
    // Evens the light of a rendered frame and stamps the photo's day on it (an invalid day: no
    // stamp). One thread, frames in order.
    void finishInOrder(PixelBuffer& frame, QDate day);

    // The face region on the output whose light is evened.
    QRect lightRegion() const { return lightRegion_; }

private:
    FramingPlan framing_;
    QRect lightRegion_;
    std::optional<LightEvener> light_;
    std::optional<DateStamp> stamp_;
};

}  // namespace dayloom
