#include "camera/camera_preview_widget.h"

#include "camera/preview_geometry.h"
#include "platform/camera_frames.h"

#include "platform/appearance.h"

#include <QEasingCurve>
#include <QLineF>
#include <QPainter>
#include <QResizeEvent>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace dayloom {

namespace {

constexpr int kFadeMilliseconds = 200;
// Long enough to be seen, short enough not to hide the moment.
constexpr int kFlashMilliseconds = 260;

// Draws the fill crop of `source` into a new `target`-sized image, mirrored left to right when
// asked.
QImage fillMirrored(const QImage& source, const QSize& target, bool mirrored)
{
    QImage out(target, QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (mirrored) {
        painter.translate(target.width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), source,
                      CameraPreviewWidget::fillSourceRect(source.size(), target));
    return out;
}

}  // namespace

CameraPreviewWidget::CameraPreviewWidget(QWidget* parent)
    : QWidget(parent), sink_(new QVideoSink(this)), frames_(std::make_shared<FrameExchange>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Camera preview"));
    setMinimumSize(120, 90);
    frames_->widget = this;
    connect(
        sink_, &QVideoSink::videoFrameChanged, sink_,
        [frames = frames_](const QVideoFrame& frame) { frames->deliver(frame); }, Qt::DirectConnection);

    overlayFade_.setDuration(kFadeMilliseconds);
    overlayFade_.setEasingCurve(QEasingCurve::InOutQuad);
    overlayFade_.setStartValue(0.0);
    overlayFade_.setEndValue(1.0);
    connect(&overlayFade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    // From white to clear, quickly at first.
    flash_.setDuration(kFlashMilliseconds);
    flash_.setEasingCurve(QEasingCurve::OutQuad);
    flash_.setStartValue(0.9);
    flash_.setEndValue(0.0);
    connect(&flash_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&flash_, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
}

CameraPreviewWidget::~CameraPreviewWidget()
{
    // A frame in progress on its thread is waited for; later ones find no widget.
    const std::lock_guard lock(frames_->mutex);
    frames_->widget = nullptr;
}

QRectF CameraPreviewWidget::fillSourceRect(const QSizeF& source, const QSizeF& target)
{
    return dayloom::fillSourceRect(source, target);
}

QRectF CameraPreviewWidget::fitRect(const QSizeF& source, const QRectF& area)
{
    return dayloom::fitRect(source, area);
}

void CameraPreviewWidget::FrameExchange::deliver(const QVideoFrame& frame)
{
    // Held throughout, so that the widget's destructor waits for this frame.
    std::lock_guard lock(mutex);
    ++received;
    const QSize target = targetPixels;
    const bool mirrored = this->mirrored;
    if (!widget || target.isEmpty() || !frame.isValid())
        return;

    QImage ready;
    const QImage::Format direct = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    QVideoFrame mapped(frame);
    if (direct != QImage::Format_Invalid && mapped.map(QVideoFrame::ReadOnly)) {
        // Packed RGB frames are drawn straight from the frame's memory.
        const QImage view(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), direct);
        ready = fillMirrored(view, target, mirrored);
        mapped.unmap();
    } else {
        // YUV and Motion-JPEG frames, as webcams send them, are converted here on the
        // delivering thread.
        const QImage converted = imageFromCameraFrame(frame);
        if (converted.isNull())
            return;
        ready = fillMirrored(converted, target, mirrored);
    }
    latestFrame = std::move(ready);
    latestSource = frame;
    ++latestSequence;
    // Posted while the widget still lives (the lock keeps it); Qt drops the call if it is gone
    // by the time the main thread gets to it.
    if (!repaintPending.exchange(true)) {
        QMetaObject::invokeMethod(
            widget,
            [this, target = widget] {
                repaintPending = false;
                target->update();
            },
            Qt::QueuedConnection);
    }
}

void CameraPreviewWidget::setOverlay(const QImage& image, double opacity, bool shown)
{
    const bool pictureChanged = image.cacheKey() != overlayImage_.cacheKey();
    overlayImage_ = image;
    overlayOpacity_ = opacity;
    if (pictureChanged)
        rebuildOverlay();
    if (shown != overlayShown_) {
        overlayShown_ = shown;
        // Turning back half-way continues from where the fade is.
        const int at = overlayFade_.state() == QAbstractAnimation::Running ? overlayFade_.currentTime()
                                                                            : (shown ? 0 : kFadeMilliseconds);
        overlayFade_.stop();
        overlayFade_.setDirection(shown ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        overlayFade_.start();
        overlayFade_.setCurrentTime(at);
    }
    update();
}

void CameraPreviewWidget::setStill(const QImage& still)
{
    still_ = still;
    stillScaled_ = QPixmap();
    update();
}

void CameraPreviewWidget::setMirrored(bool mirrored)
{
    if (mirrored == mirrored_)
        return;
    mirrored_ = mirrored;
    {
        std::lock_guard lock(frames_->mutex);
        frames_->mirrored = mirrored;
        // The picture on show turns at once rather than at the next frame.
        if (!frames_->latestFrame.isNull())
            frames_->latestFrame = frames_->latestFrame.mirrored(true, false);
    }
    rebuildOverlay();
    update();
}

void CameraPreviewWidget::setEyeGuide(const std::optional<std::pair<QPointF, QPointF>>& marks, bool aligned)
{
    eyeMarks_ = marks;
    eyesAligned_ = aligned;
    update();
}

QImage CameraPreviewWidget::latestFrame() const
{
    std::lock_guard lock(frames_->mutex);
    return frames_->latestFrame;
}

QVideoFrame CameraPreviewWidget::latestSourceFrame() const
{
    std::lock_guard lock(frames_->mutex);
    return frames_->latestSource;
}

void CameraPreviewWidget::clearFrame()
{
    {
        std::lock_guard lock(frames_->mutex);
        frames_->latestFrame = QImage();
        frames_->latestSource = QVideoFrame();
        ++frames_->latestSequence;
    }
    update();
}

void CameraPreviewWidget::setCountdown(int seconds)
{
    countdown_ = std::max(0, seconds);
    update();
}

void CameraPreviewWidget::flash()
{
    flash_.stop();
    flash_.start();
}

void CameraPreviewWidget::rebuildOverlay()
{
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (overlayImage_.isNull() || pixels.isEmpty()) {
        overlayScaled_ = QPixmap();
        return;
    }
    // Photos are kept mirrored: as saved they match a mirrored live picture, and turned back
    // they match one that is not. The eye guide's marks go through the same transform.
    QImage scaled(pixels, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(overlayTransform(QSizeF(overlayImage_.size()), QSizeF(pixels), mirrored_));
    painter.drawImage(QPointF(0, 0), overlayImage_);
    painter.end();
    overlayScaled_ = QPixmap::fromImage(scaled);
    overlayScaled_.setDevicePixelRatio(devicePixelRatioF());
}

void CameraPreviewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    {
        std::lock_guard lock(frames_->mutex);
        frames_->targetPixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    }
    rebuildOverlay();
    stillScaled_ = QPixmap();
}

void CameraPreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QImage frame;
    {
        std::lock_guard lock(frames_->mutex);
        frame = frames_->latestFrame;
        if (frames_->latestSequence != frames_->paintedSequence) {
            frames_->paintedSequence = frames_->latestSequence;
            ++framesPainted_;
        }
    }
    if (!frame.isNull()) {
        // Drawn at its own pixel size: one device pixel per frame pixel.
        frame.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPointF(0, 0), frame);
    }
    const double fade = overlayFade_.currentValue().toDouble();
    if (!overlayScaled_.isNull() && fade > 0) {
        painter.setOpacity(overlayOpacity_ * fade);
        painter.drawPixmap(QPointF(0, 0), overlayScaled_);
        painter.setOpacity(1);
    }
    if (!still_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        const QRectF area = fitRect(still_.size(), rect());
        const QSize pixels = (area.size() * devicePixelRatioF()).toSize();
        if (stillScaled_.isNull() || stillScaled_.size() != pixels) {
            stillScaled_ = QPixmap::fromImage(still_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            stillScaled_.setDevicePixelRatio(devicePixelRatioF());
        }
        painter.drawPixmap(area.topLeft(), stillScaled_);
    }
    if (eyeMarks_ && still_.isNull()) {
        // Small rings with a dark edge, visible on light and dark faces; sized to the eye
        // distance so they frame an eye without hiding it.
        const auto [first, second] = *eyeMarks_;
        const double distance = QLineF(first, second).length();
        const double radius = std::clamp(distance * 0.12, 5.0, 18.0);
        const QColor colour = eyesAligned_ ? kAccentColor : QColor(Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        for (const QPointF& centre : {first, second}) {
            painter.setPen(QPen(QColor(0, 0, 0, 120), 4));
            painter.drawEllipse(centre, radius, radius);
            painter.setPen(QPen(colour, 2));
            painter.drawEllipse(centre, radius, radius);
            painter.drawPoint(centre);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (countdown_ > 0) {
        // Large numerals, white on a soft shadow, readable on any picture from across the room.
        QFont font = this->font();
        font.setBold(true);
        font.setPixelSize(std::max(24, int(std::min(width(), height()) * 0.42)));
        painter.setFont(font);
        const QString text = QString::number(countdown_);
        painter.setPen(QColor(0, 0, 0, 110));
        const qreal shadow = std::max(2.0, font.pixelSize() / 40.0);
        painter.drawText(QRectF(rect()).translated(shadow, shadow), Qt::AlignCenter, text);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text);
    }
    if (flash_.state() == QAbstractAnimation::Running)
        painter.fillRect(rect(), QColor(255, 255, 255, int(255 * flash_.currentValue().toDouble())));
}

}  // namespace dayloom
