#pragma once

#include <QImage>
#include <QPixmap>
#include <QVariantAnimation>
#include <QVideoFrame>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QVideoSink;

namespace dayloom {

// The camera screen's picture: the live preview (frames of its QVideoSink, scaled to fill and
// cropped, mirrored like the still unless mirroring is turned off), the last photo laid over it
// (also filling, at a given opacity, fading in and out over 0.2 s; turned back when the preview
// is not mirrored, since photos are kept mirrored), and the reviewed still fitted on black above
// both.
// Painting it ourselves keeps the overlay and the controls on top on every windowing system.
//
// Frames arrive on the thread that delivers them: they are cropped, scaled to the widget's pixel
// size and mirrored there, so the main thread only draws a ready image. Main thread only, except
// where noted.
class CameraPreviewWidget : public QWidget {
    Q_OBJECT

public:
    explicit CameraPreviewWidget(QWidget* parent = nullptr);
    ~CameraPreviewWidget() override;

    // The sink to hand to the capture session. Detach it from the session before this widget
    // is destroyed.
    QVideoSink* videoSink() const { return sink_; }

    // Whether the live picture is mirrored (it is unless told otherwise).
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }
    // The overlay picture and its opacity; `shown` fades it in or out.
    void setOverlay(const QImage& image, double opacity, bool shown);
    // The still under review, fitted on black over everything; a null image shows none.
    void setStill(const QImage& still);
    // The countdown's seconds, in large numerals over the picture; 0 shows none.
    void setCountdown(int seconds);
    int countdown() const { return countdown_; }
    // The eye guide's two marks, in this widget's coordinates (none: no marks), white, or in the
    // accent colour when the eyes are on them.
    void setEyeGuide(const std::optional<std::pair<QPointF, QPointF>>& marks, bool aligned);
    const std::optional<std::pair<QPointF, QPointF>>& eyeGuideMarks() const { return eyeMarks_; }
    bool eyeGuideAligned() const { return eyesAligned_; }
    // The live picture as it is shown (filling the widget, mirrored as shown, in device pixels);
    // null before the first frame. Cheap: the image is shared.
    QImage latestFrame() const;
    // The camera's latest frame as it came (shared, not copied); invalid before the first one.
    QVideoFrame latestSourceFrame() const;
    // Forgets the live picture (its camera is gone): black until the next frame.
    void clearFrame();
    // A short white flash over the picture, as the still is taken.
    void flash();
    bool isFlashing() const { return flash_.state() == QAbstractAnimation::Running; }

    // Counters for benchmarks: frames that arrived, and frames that were painted (frames that
    // arrive faster than the screen is painted are replaced by newer ones).
    int framesReceived() const { return frames_->received; }
    int framesPainted() const { return framesPainted_; }

    // The part of a `source`-sized picture that fills a `target`-sized area (centred crop).
    static QRectF fillSourceRect(const QSizeF& source, const QSizeF& target);
    // Where a `source`-sized picture sits when fitted, whole, in `area` (centred).
    static QRectF fitRect(const QSizeF& source, const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the delivering thread and the widget share. The connection holds it too, so a frame
    // still being delivered while the widget goes keeps its lock alive; the widget's destructor
    // closes it, after which frames are dropped.
    struct FrameExchange {
        std::mutex mutex;
        CameraPreviewWidget* widget = nullptr;  // guarded; null once the widget is gone
        QSize targetPixels;                     // guarded: the widget's size in device pixels
        bool mirrored = true;                   // guarded
        QImage latestFrame;                     // guarded: ready to draw at targetPixels
        QVideoFrame latestSource;               // guarded: the frame it was made from
        qint64 latestSequence = 0;              // guarded
        qint64 paintedSequence = 0;             // guarded
        std::atomic<bool> repaintPending = false;
        std::atomic<int> received = 0;
        // The delivering thread.
        void deliver(const QVideoFrame& frame);
    };
    void rebuildOverlay();

    QVideoSink* sink_;
    std::shared_ptr<FrameExchange> frames_;
    int framesPainted_ = 0;

    bool mirrored_ = true;
    QImage overlayImage_;
    QPixmap overlayScaled_;  // the overlay filling the widget, in device pixels
    double overlayOpacity_ = 0;
    bool overlayShown_ = false;
    QVariantAnimation overlayFade_;
    QImage still_;
    QPixmap stillScaled_;
    int countdown_ = 0;
    std::optional<std::pair<QPointF, QPointF>> eyeMarks_;
    bool eyesAligned_ = false;
    QVariantAnimation flash_;
};

}  // namespace dayloom
