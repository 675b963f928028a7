#pragma once

// Camera frames and images: the pixel formats webcams deliver (packed RGB, YUYV and UYVY 4:2:2,
// NV12 / NV21 and planar 4:2:0, Motion-JPEG) turned into 32-bit images, and back into frames for
// the test camera, which delivers what a real camera would.
//
// Our own conversion rather than QVideoFrame::toImage(): that one may set up a GPU context on
// whatever thread calls it, while preview frames are converted on the thread that delivers them.
// Any thread.

#include <QImage>
#include <QString>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <optional>

namespace dayloom {

// The formats the test camera can deliver, named as on its command line.
enum class CameraFrameFormat { Rgb, Yuyv, Nv12, Mjpeg };

// "rgb", "yuyv", "nv12", "mjpeg".
QString cameraFrameFormatName(CameraFrameFormat format);
// The format named `name` (case-insensitive); none for an unknown name.
std::optional<CameraFrameFormat> cameraFrameFormatFromName(const QString& name);
QVideoFrameFormat::PixelFormat videoPixelFormat(CameraFrameFormat format);

// `frame` as an RGB32 image (a copy). YUV frames honour the frame's colour space (BT.601 unless
// it says BT.709) and range (limited unless it says full; JPEG is always full range). Formats not
// handled here go through Qt's own conversion; null when the frame cannot be read.
QImage imageFromCameraFrame(const QVideoFrame& frame);

// A frame of `image` in `format`, as a camera would send it: BT.601 limited range for YUYV and
// NV12 (whose chroma is shared by 2 × 1 and 2 × 2 pixels, so an odd last column or row is
// dropped), a JPEG at quality `jpegQuality` for Motion-JPEG, BGRX for RGB. Invalid on failure.
QVideoFrame cameraFrameFromImage(const QImage& image, CameraFrameFormat format, int jpegQuality = 90);

}  // namespace dayloom
