/*
 * Implements the synthetic camera. A shared picture is prepared once at still and preview size.
 * Each tick of a main-thread timer takes the frame due by the elapsed clock and hands it to the
 * one-thread pool, which draws the moving marker and clock onto it and passes it to the sink under
 * the sink lock. setCamera() picks frame and still sizes, start() and stop() switch streaming
 * through updateStream(), and capture() draws a still from the full picture the same way.
 */
#include "platform/test_camera_backend.h"

#include "platform/image_io.h"
#include "platform/qt_camera_backend.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTime>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <QtMath>

#include <cstring>

namespace dayloom {

namespace {

// The built-in scene: a calm gradient with a grid and the camera's name, so that alignment,
// mirroring and cropping can be judged by eye.
QImage builtInPattern()
{
    QImage pattern(TestCameraBackend::kPatternSize, QImage::Format_RGB32);
    QPainter painter(&pattern);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, pattern.width(), pattern.height());
    background.setColorAt(0, QColor(0x1E, 0x2A, 0x4A));
    background.setColorAt(1, QColor(0x4A, 0x23, 0x4E));
    painter.fillRect(pattern.rect(), background);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 2));
    // Faint grid lines every 120 pixels: across 1920 pixels they fall at 0, 120 and so on up to
    // 1800.
    for (int x = 0; x < pattern.width(); x += 120)
        painter.drawLine(x, 0, x, pattern.height());
    for (int y = 0; y < pattern.height(); y += 120)
        painter.drawLine(0, y, pattern.width(), y);
    // An off-centre head-and-shoulders outline: left and right are told apart at a glance.
    painter.setPen(QPen(QColor(255, 255, 255, 170), 8));
    painter.drawEllipse(QRectF(760, 260, 400, 500));
    painter.drawArc(QRectF(560, 800, 800, 600), 0, 180 * 16);
    painter.setBrush(QColor(0xFF, 0x8A, 0x3D));
    painter.setPen(Qt::NoPen);
    painter.drawRect(QRectF(80, 80, 160, 60));
    QFont font = painter.font();
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 220));
    painter.drawText(QRectF(0, 120, pattern.width(), 80), Qt::AlignCenter,
                     QString::fromLatin1(TestCameraBackend::kCameraName));
    return pattern;
}

// Draws what moves: a marker circling the centre once every four seconds and a running clock.
void paintMotion(QImage& frame, qint64 frameIndex)
{
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(frame.width(), frame.height());
    // The marker goes round once every 4 × 30 = 120 frames, so frame 30 sits a quarter turn on, at
    // π/2.
    const double angle = 2 * M_PI * double(frameIndex % (4 * TestCameraBackend::kFramesPerSecond))
                       / (4 * TestCameraBackend::kFramesPerSecond);
    // The orbit's radius is 0.38 of the short side: for 1920×1080 about 410 pixels, with the
    // marker's radius about 38.
    const QPointF centre(frame.width() / 2.0 + 0.38 * side * std::cos(angle),
                         frame.height() / 2.0 + 0.38 * side * std::sin(angle));
    const double radius = 0.035 * side;
    painter.setPen(QPen(Qt::white, std::max(1.0, radius / 5)));
    painter.setBrush(QColor(0xFF, 0x8A, 0x3D));
    painter.drawEllipse(centre, radius, radius);
    QFont font = painter.font();
    font.setPixelSize(std::max(10, int(side / 24)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString clock = QStringLiteral("%1  #%2")
                              .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                              .arg(frameIndex);
    painter.drawText(QRectF(side / 30, frame.height() - side / 10, frame.width(), side / 12), Qt::AlignLeft, clock);
}

void setFrameTimes(QVideoFrame& frame, qint64 index)
{
    // Times in microseconds from the index: frame 30 starts at 1,000,000 and ends 33,333 later,
    // one frame's integer length.
    const qint64 micros = index * 1'000'000 / TestCameraBackend::kFramesPerSecond;
    frame.setStartTime(micros);
    frame.setEndTime(micros + 1'000'000 / TestCameraBackend::kFramesPerSecond);
}

QVideoFrame previewFrame(const QImage& preview, CameraFrameFormat format, qint64 index)
{
    // Other formats are drawn on a copy and converted; an invalid result is returned as it is, and
    // sendFrame's task never hands an invalid frame to the sink.
    if (format != CameraFrameFormat::Rgb) {
        // Drawn as RGB, then encoded as the camera's format: the cost a real camera's driver has.
        QImage canvas = preview.copy();
        paintMotion(canvas, index);
        QVideoFrame frame = cameraFrameFromImage(canvas, format);
        if (frame.isValid())
            setFrameTimes(frame, index);
        return frame;
    }
    const QSize size = preview.size();
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
    // A frame that cannot be mapped comes back invalid and is therefore dropped.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    {
        // The frame's memory, seen as an image: the picture is copied in and the motion drawn.
        QImage canvas(frame.bits(0), size.width(), size.height(), frame.bytesPerLine(0), QImage::Format_RGB32);
        // The copy goes row by row because the frame's stride may be wider than the width × 4
        // bytes that a preview row holds in RGB32.
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(canvas.scanLine(y), preview.constScanLine(y), size_t(size.width()) * 4);
        paintMotion(canvas, index);
    }
    // The image over the frame's memory has already gone out of scope, so nothing writes into the
    // frame after it is unmapped.
    frame.unmap();
    setFrameTimes(frame, index);
    return frame;
}

}  // namespace

TestCameraPicturePtr TestCameraBackend::makePicture(const QImage& source)
{
    auto picture = std::make_shared<TestCameraPicture>();
    // Every source becomes RGB32, four bytes a pixel, which the row copy in previewFrame relies
    // on.
    picture->still = (source.isNull() ? builtInPattern() : source).convertToFormat(QImage::Format_RGB32);
    const QSize full = picture->still.size();
    // Only a picture longer than 1920 pixels is scaled: 4000×3000 gives a 1920×1440 preview, and
    // smaller pictures use the still itself.
    picture->preview = std::max(full.width(), full.height()) > kMaxPreviewSide
                         ? picture->still.scaled(QSize(kMaxPreviewSide, kMaxPreviewSide), Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation)
                         : picture->still;
    return picture;
}

TestCameraPicturePtr TestCameraBackend::pictureFromFile(const QString& imagePath, QString* error)
{
    // An empty path is no error: it gives the built-in pattern.
    if (imagePath.isEmpty())
        return makePicture();
    const QImage picture = decodeImageFile(imagePath);
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("Cannot read %1 as an image").arg(imagePath);
        return nullptr;
    }
    return makePicture(picture);
}

CameraBackendFactory TestCameraBackend::factory(TestCameraPicturePtr picture, CameraFrameFormat format)
{
    if (!picture)
        picture = makePicture();
    // Every backend the factory makes shares this one picture, prepared a single time.
    return [picture, format] { return std::make_unique<TestCameraBackend>(picture, format); };
}

TestCameraBackend::TestCameraBackend(TestCameraPicturePtr picture, CameraFrameFormat format, QObject* parent)
    : CameraBackend(parent), picture_(picture ? std::move(picture) : makePicture()), format_(format)
{
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(1000 / kFramesPerSecond);
    connect(&frameTimer_, &QTimer::timeout, this, &TestCameraBackend::sendFrame);
}

TestCameraBackend::~TestCameraBackend()
{
    // No frame may be drawn into a sink once its owner has let go of this camera.
    setVideoSink(nullptr);
}

QList<CameraFormatCandidate> TestCameraBackend::formats() const
{
    const QSize preview = picture_->preview.size();
    // For a 1920×1080 preview this offers 1920×1080 and 960×540 at 30 frames a second, and the
    // full still at 5.
    return {{preview, float(kFramesPerSecond)},
            {preview / 2, float(kFramesPerSecond)},
            {picture_->still.size(), kStillFramesPerSecond}};
}

CameraDeviceList TestCameraBackend::cameras() const
{
    return {{QString::fromLatin1(kCameraID), QString::fromLatin1(kCameraName), CameraPosition::Front,
             picture_->preview.size(), true, formats()}};
}

bool TestCameraBackend::setCamera(const CameraDevice& device, const QSize& resolution, QString* error)
{
    // The picture is scaled once here rather than at every frame.
    const QSize size = offeredResolution(formats(), resolution);
    // The aliasing pointer shares ownership of the picture while pointing at its preview, so
    // keeping the preview's size copies no image.
    if (!size.isValid() || size == picture_->preview.size())
        frames_ = std::shared_ptr<const QImage>(picture_, &picture_->preview);
    else
        frames_ = std::make_shared<const QImage>(
            picture_->preview.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // A size the person chose is the size of the stills too, as with a real camera.
    stillSize_ = resolution.isValid() && size == resolution ? size : QSize();
    hasCamera_ = device.id == QString::fromLatin1(kCameraID);
    // A null device is accepted and leaves the camera without one, so no frames flow; any device
    // other than the test camera is refused.
    if (!hasCamera_ && !device.isNull())
        *error = QStringLiteral("The device is not the test camera");
    // A timer that is already running keeps going; its next tick draws from the new frames_.
    updateStream();
    return hasCamera_ || device.isNull();
}

void TestCameraBackend::start()
{
    active_ = true;
    updateStream();
}

void TestCameraBackend::stop()
{
    active_ = false;
    updateStream();
}

void TestCameraBackend::setVideoSink(QVideoSink* sink)
{
    std::lock_guard lock(sinkMutex_);
    sink_ = sink;
}

void TestCameraBackend::updateStream()
{
    {
        std::lock_guard lock(sinkMutex_);
        // Set under the sink lock, so once stop() returns, a task still drawing sees false and
        // drops its frame.
        streaming_ = isStreaming();
    }
    if (!isStreaming()) {
        frameTimer_.stop();
    } else if (!frameTimer_.isActive()) {
        // Each new stream restarts the clock and the count, so its first tick shows frame 0 or a
        // later one.
        clock_.start();
        frameIndex_ = -1;
        frameTimer_.start();
    }
}

void TestCameraBackend::sendFrame()
{
    // While a frame is still being drawn the tick is skipped.
    if (framePending_.exchange(true))
        return;
    // From the clock, not from the ticks: a late tick shows the frame due then, never a burst.
    frameIndex_ = std::max(frameIndex_ + 1, clock_.elapsed() * kFramesPerSecond / 1000);
    // The task gets its own copies of the frames pointer, format and index, so a setCamera() in
    // the meantime neither changes nor frees the image being drawn.
    runInBackground(pool_, TaskPriority::UserInitiated,
                    [this, frames = frames_, format = format_, index = frameIndex_] {
                        const QVideoFrame frame = previewFrame(*frames, format, index);
                        {
                            std::lock_guard lock(sinkMutex_);
                            if (sink_ && streaming_ && frame.isValid())
                                sink_->setVideoFrame(frame);
                        }
                        // Cleared only after the sink call, so ticks are skipped until this frame
                        // has been handed over or dropped.
                        framePending_ = false;
                    });
}

void TestCameraBackend::capture()
{
    if (!isStreaming()) {
        emit captureFailed(QStringLiteral("The test camera is not running"));
        return;
    }
    runInBackground(
        pool_, TaskPriority::UserInitiated, this,
        [picture = picture_, format = format_, size = stillSize_, index = std::max<qint64>(frameIndex_, 0)] {
            // Either the full picture, or the picture stretched to the resolution setCamera()
            // recorded, without keeping the aspect ratio.
            QImage still = size.isValid() ? picture->still.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                          : picture->still.copy();
            paintMotion(still, index);
            if (format == CameraFrameFormat::Rgb)
                return still;
            // Stills in other formats go through the camera's format and back; the handler below
            // reports a null result as captureFailed.
            return imageFromCameraFrame(cameraFrameFromImage(still, format, 95));
        },
        [this](const QImage& still) {
            if (still.isNull())
                emit captureFailed(QStringLiteral("The test camera could not encode its still"));
            else
                emit stillCaptured(still);
        });
}

}  // namespace dayloom
