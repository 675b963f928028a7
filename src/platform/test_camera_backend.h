#pragma once

// A synthetic camera behind the same backend interface as a real one, so the whole daily flow can
// be tried and tested on a machine without a webcam (`dayloom --test-camera[=IMAGE]`).
//
// It offers one front camera, "Dayloom Test Camera". While it runs, 30 preview frames a second
// go to the video sink: the picture (at most 1920 pixels on its long side) with a marker that
// circles and a running clock drawn on it, so the preview visibly moves. A still is the same
// picture at its full size with the marker of that moment, as the camera sees it (the controller
// mirrors it like any camera's). Frames and stills are drawn on the camera's own one-thread pool;
// everything else runs on the main thread.
//
// Like a webcam it delivers its frames in one pixel format: packed RGB, YUYV, NV12 or
// Motion-JPEG (see camera_frames.h). A still goes through the same format and back, as a still
// cut from a webcam's stream does.

#include "platform/async.h"
#include "platform/camera_backend.h"
#include "platform/camera_frames.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

namespace dayloom {

// What the test camera sees: the picture at full size for stills and at the preview's size for
// frames. Shared by every test camera made from it.
struct TestCameraPicture {
    QImage still;
    QImage preview;
};
using TestCameraPicturePtr = std::shared_ptr<const TestCameraPicture>;

class TestCameraBackend final : public CameraBackend {
    Q_OBJECT

public:
    static constexpr const char* kCameraName = "Dayloom Test Camera";
    static constexpr const char* kCameraID = "dayloom-test-camera";
    static constexpr int kFramesPerSecond = 30;
    // The rate claimed for running at the still's full size: too slow to be chosen, as a webcam's
    // largest mode often is.
    static constexpr float kStillFramesPerSecond = 5;
    // The size of the built-in pattern.
    static constexpr QSize kPatternSize{1920, 1080};
    // Preview frames are at most this long on their long side.
    static constexpr int kMaxPreviewSide = 1920;

    // What the camera sees for `source`; a null image gives the built-in pattern.
    static TestCameraPicturePtr makePicture(const QImage& source = QImage());
    // The picture in `imagePath` (its orientation applied), or the built-in pattern when the path
    // is empty. Null, with the reason in *error, when the file cannot be read as an image.
    static TestCameraPicturePtr pictureFromFile(const QString& imagePath, QString* error);
    // Makes test cameras that see `picture` (the built-in pattern when null) and deliver `format`.
    static CameraBackendFactory factory(TestCameraPicturePtr picture = nullptr,
                                        CameraFrameFormat format = CameraFrameFormat::Rgb);

    explicit TestCameraBackend(TestCameraPicturePtr picture = nullptr, CameraFrameFormat format = CameraFrameFormat::Rgb,
                               QObject* parent = nullptr);
    ~TestCameraBackend() override;

    const TestCameraPicture& picture() const { return *picture_; }
    CameraFrameFormat format() const { return format_; }

    // What it offers: the preview's size and half of it at kFramesPerSecond, and the still's.
    QList<CameraFormatCandidate> formats() const;
    // The size of the preview frames of the camera in the session.
    QSize frameSize() const { return frames_->size(); }

    CameraDeviceList cameras() const override;
    bool setCamera(const CameraDevice& device, const QSize& resolution, QString* error) override;
    void start() override;
    void stop() override;
    void setVideoSink(QVideoSink* sink) override;
    void capture() override;

private:
    bool isStreaming() const { return hasCamera_ && active_; }
    void updateStream();
    void sendFrame();

    const TestCameraPicturePtr picture_;
    const CameraFrameFormat format_;
    // The picture at the size the camera runs at.
    std::shared_ptr<const QImage> frames_{picture_, &picture_->preview};
    // The size of the stills; invalid for the picture's full size.
    QSize stillSize_;
    bool hasCamera_ = false;
    bool active_ = false;
    QTimer frameTimer_;
    QElapsedTimer clock_;
    // The frame on show, counted from the start of the stream.
    qint64 frameIndex_ = -1;
    std::atomic<bool> framePending_ = false;

    // Shared with the pool: while a frame is handed to the sink the lock is held, so once
    // setVideoSink() or stop() has returned no frame reaches the old sink.
    std::mutex sinkMutex_;
    QVideoSink* sink_ = nullptr;
    bool streaming_ = false;

    WorkerPool pool_{1, QStringLiteral("TestCamera")};
};

}  // namespace dayloom
