#include "platform/test_camera_backend.h"

#include "platform/image_io.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <QtMath>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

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

// Draws what moves: a marker circling the centre once every four seconds and a running clock;
// `mirrored` draws them flipped left to right, onto a picture that is already flipped.
void paintMotion(QImage& frame, qint64 frameIndex, bool mirrored = false)
{
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    if (mirrored) {
        painter.translate(frame.width(), 0);
        painter.scale(-1, 1);
    }
    const double side = std::min(frame.width(), frame.height());
    const double angle = 2 * M_PI * double(frameIndex % (4 * TestCameraBackend::kFramesPerSecond))
                       / (4 * TestCameraBackend::kFramesPerSecond);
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

// What the camera sees, at full size for stills and at the preview's size for frames.
struct TestPicture {
    QImage still;
    QImage preview;
};

std::shared_ptr<const TestPicture> makePicture(const QImage& source)
{
    auto picture = std::make_shared<TestPicture>();
    picture->still = (source.isNull() ? builtInPattern() : source).convertToFormat(QImage::Format_RGB32);
    const QSize full = picture->still.size();
    picture->preview = std::max(full.width(), full.height()) > TestCameraBackend::kMaxPreviewSide
                         ? picture->still.scaled(QSize(TestCameraBackend::kMaxPreviewSide, TestCameraBackend::kMaxPreviewSide),
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : picture->still;
    return picture;
}

}  // namespace

class TestCameraDevice final : public CameraDevice {
public:
    explicit TestCameraDevice(std::shared_ptr<const TestPicture> picture) : picture_(std::move(picture)) {}

    const std::shared_ptr<const TestPicture>& picture() const { return picture_; }

    QString uniqueID() const override { return QString::fromLatin1(TestCameraBackend::kCameraID); }
    QString localizedName() const override { return QString::fromLatin1(TestCameraBackend::kCameraName); }
    CameraPosition position() const override { return CameraPosition::Front; }
    bool isConnected() const override { return true; }
    bool hasMediaTypeVideo() const override { return true; }
    bool isSuspended() const override { return false; }
    bool isInUseByAnotherApplication() const override { return false; }
    QSize activeFormatDimensions() const override { return picture_->preview.size(); }
    bool lockForConfiguration(QString*) override { return true; }
    void unlockForConfiguration() override {}
    // A synthetic picture needs no focus, exposure or white balance.
    bool isContinuousAutoModeSupported(CameraAutoMode) const override { return false; }
    void setContinuousAutoMode(CameraAutoMode) override {}

private:
    std::shared_ptr<const TestPicture> picture_;
};

class TestDeviceInput final : public CameraDeviceInput {
public:
    explicit TestDeviceInput(std::shared_ptr<TestCameraDevice> device) : device_(std::move(device)) {}
    CameraDevicePtr device() const override { return device_; }
    const std::shared_ptr<TestCameraDevice>& testDevice() const { return device_; }

private:
    std::shared_ptr<TestCameraDevice> device_;
};

class TestCameraSession;

class TestPhotoOutput final : public SettingsKeepingPhotoOutput {
public:
    explicit TestPhotoOutput(std::shared_ptr<QThreadPool> stillThread) : stillThread_(std::move(stillThread)) {}

    void setSession(std::weak_ptr<TestCameraSession> session)
    {
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
    }

    QStringList availablePhotoCodecTypes() const override { return {QStringLiteral("jpeg")}; }
    bool hasVideoConnection() const override;
    void capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate) override;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<TestCameraSession> session_;
    const std::shared_ptr<QThreadPool> stillThread_;
};

class TestCameraSession final : public CameraSession, public std::enable_shared_from_this<TestCameraSession> {
public:
    ~TestCameraSession() override { stopPump(); }

    // The picture of the installed camera and the number of the frame on show; no picture while
    // the session does not run with the camera.
    std::pair<std::shared_ptr<const TestPicture>, qint64> currentFrame() const
    {
        std::lock_guard lock(mutex_);
        if (!running_ || inputs_.isEmpty())
            return {nullptr, 0};
        return {inputs_.first()->testDevice()->picture(), frameIndex_};
    }
    bool hasInput() const
    {
        std::lock_guard lock(mutex_);
        return !inputs_.isEmpty();
    }

    bool isRunning() const override
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    void startRunning() override
    {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
        }
        updatePump();
    }
    void stopRunning() override
    {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        updatePump();
    }
    void beginConfiguration() override
    {
        std::lock_guard lock(mutex_);
        ++configurationDepth_;
    }
    void commitConfiguration() override
    {
        {
            std::lock_guard lock(mutex_);
            if (configurationDepth_ > 0)
                --configurationDepth_;
        }
        updatePump();
    }
    // The picture has one size; every preset is taken and changes nothing.
    bool canSetSessionPreset(CameraSessionPreset) const override { return true; }
    void setSessionPreset(CameraSessionPreset) override {}

    CameraDeviceInputPtr makeDeviceInput(const CameraDevicePtr& device, QString* error) override
    {
        auto testDevice = std::dynamic_pointer_cast<TestCameraDevice>(device);
        if (!testDevice) {
            *error = QStringLiteral("The device is not the test camera");
            return nullptr;
        }
        return std::make_shared<TestDeviceInput>(std::move(testDevice));
    }
    QList<CameraDeviceInputPtr> inputs() const override
    {
        std::lock_guard lock(mutex_);
        return {inputs_.cbegin(), inputs_.cend()};
    }
    bool canAddInput(const CameraDeviceInputPtr& input) const override
    {
        std::lock_guard lock(mutex_);
        return std::dynamic_pointer_cast<TestDeviceInput>(input) && inputs_.isEmpty();
    }
    void addInput(const CameraDeviceInputPtr& input) override
    {
        if (auto testInput = std::dynamic_pointer_cast<TestDeviceInput>(input)) {
            std::lock_guard lock(mutex_);
            inputs_.append(std::move(testInput));
        }
        updatePump();
    }
    void removeInput(const CameraDeviceInputPtr& input) override
    {
        {
            std::lock_guard lock(mutex_);
            inputs_.removeOne(std::dynamic_pointer_cast<TestDeviceInput>(input));
        }
        updatePump();
    }
    QList<CameraPhotoOutputPtr> outputs() const override
    {
        std::lock_guard lock(mutex_);
        return {outputs_.cbegin(), outputs_.cend()};
    }
    bool canAddOutput(const CameraPhotoOutputPtr& output) const override
    {
        std::lock_guard lock(mutex_);
        return std::dynamic_pointer_cast<TestPhotoOutput>(output) && outputs_.isEmpty();
    }
    void addOutput(const CameraPhotoOutputPtr& output) override
    {
        auto testOutput = std::dynamic_pointer_cast<TestPhotoOutput>(output);
        if (!testOutput)
            return;
        testOutput->setSession(weak_from_this());
        std::lock_guard lock(mutex_);
        outputs_.append(std::move(testOutput));
    }
    void removeOutput(const CameraPhotoOutputPtr& output) override
    {
        auto testOutput = std::dynamic_pointer_cast<TestPhotoOutput>(output);
        std::lock_guard lock(mutex_);
        if (outputs_.removeOne(testOutput))
            testOutput->setSession({});
    }
    // Takes a QVideoSink (anything else shows nothing). The owner detaches it (null) before it
    // destroys the sink.
    void setVideoOutput(QObject* output) override
    {
        std::lock_guard lock(sinkMutex_);
        sink_ = qobject_cast<QVideoSink*>(output);
    }

private:
    // Runs the pump exactly while the session runs with the camera and no configuration is open.
    void updatePump()
    {
        bool wanted;
        {
            std::lock_guard lock(mutex_);
            wanted = running_ && !inputs_.isEmpty() && configurationDepth_ == 0;
        }
        if (wanted)
            startPump();
        else if (configurationDepthIsZero())
            stopPump();
    }
    bool configurationDepthIsZero() const
    {
        std::lock_guard lock(mutex_);
        return configurationDepth_ == 0;
    }
    void startPump()
    {
        std::lock_guard lock(pumpMutex_);
        if (pump_.joinable())
            return;
        stopRequested_ = false;
        pump_ = std::thread([this] { pumpFrames(); });
    }
    void stopPump()
    {
        std::thread finished;
        {
            std::lock_guard lock(pumpMutex_);
            if (!pump_.joinable())
                return;
            stopRequested_ = true;
            finished = std::move(pump_);
        }
        wake_.notify_all();
        finished.join();
    }
    // Pump thread: one frame every 1/30 s on a fixed schedule; a late frame is followed by the
    // next one due, never by a burst.
    void pumpFrames()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(1'000'000'000 / TestCameraBackend::kFramesPerSecond);
        const auto start = Clock::now();
        qint64 tick = 0;
        for (;;) {
            {
                std::unique_lock lock(pumpMutex_);
                if (wake_.wait_until(lock, start + tick * period, [this] { return stopRequested_; }))
                    return;
            }
            std::shared_ptr<const TestPicture> picture;
            {
                std::lock_guard lock(mutex_);
                frameIndex_ = tick;
                if (!inputs_.isEmpty())
                    picture = inputs_.first()->testDevice()->picture();
            }
            if (picture)
                sendFrame(*picture, tick);
            tick = std::max(tick + 1, qint64((Clock::now() - start) / period));
        }
    }
    void sendFrame(const TestPicture& picture, qint64 index)
    {
        {
            std::lock_guard lock(sinkMutex_);
            if (!sink_)
                return;
        }
        const QSize size = picture.preview.size();
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
        if (!frame.map(QVideoFrame::WriteOnly))
            return;
        {
            // The frame's memory, seen as an image: the picture is copied in and the motion drawn.
            QImage canvas(frame.bits(0), size.width(), size.height(), frame.bytesPerLine(0), QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(canvas.scanLine(y), picture.preview.constScanLine(y), size_t(size.width()) * 4);
            paintMotion(canvas, index);
        }
        frame.unmap();
        const qint64 micros = index * 1'000'000 / TestCameraBackend::kFramesPerSecond;
        frame.setStartTime(micros);
        frame.setEndTime(micros + 1'000'000 / TestCameraBackend::kFramesPerSecond);
        std::lock_guard lock(sinkMutex_);
        if (sink_)
            sink_->setVideoFrame(frame);
    }

    mutable std::mutex mutex_;
    bool running_ = false;
    int configurationDepth_ = 0;
    qint64 frameIndex_ = 0;
    QList<std::shared_ptr<TestDeviceInput>> inputs_;
    QList<std::shared_ptr<TestPhotoOutput>> outputs_;

    std::mutex sinkMutex_;
    QVideoSink* sink_ = nullptr;

    std::mutex pumpMutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread pump_;
};

bool TestPhotoOutput::hasVideoConnection() const
{
    std::lock_guard lock(mutex_);
    const auto session = session_.lock();
    return session && session->hasInput();
}

void TestPhotoOutput::capturePhoto(const CameraPhotoSettings&, CameraPhotoDelegate delegate)
{
    std::shared_ptr<TestCameraSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_.lock();
    }
    const bool mirror = mirrorsStills();
    const auto [picture, frameIndex] = session ? session->currentFrame() : std::pair<std::shared_ptr<const TestPicture>, qint64>{};
    // Delivered from the camera's own thread, as a camera platform does, so that a still never
    // waits behind the application's background work.
    stillThread_->start([delegate = std::move(delegate), picture, frameIndex, mirror] {
        if (!picture) {
            delegate({}, QStringLiteral("The test camera is not running"));
            return;
        }
        // One full-size copy: flipped at once when the connection mirrors, the motion drawn flipped.
        QImage still = mirror ? picture->still.mirrored(true, false) : picture->still.copy();
        paintMotion(still, frameIndex, mirror);
        delegate(still, {});
    });
}

TestCameraBackend::TestCameraBackend(const QImage& picture)
    : device_(std::make_shared<TestCameraDevice>(makePicture(picture))), stillThread_(std::make_shared<QThreadPool>())
{
    stillThread_->setMaxThreadCount(1);
}

TestCameraBackend::~TestCameraBackend() = default;

std::shared_ptr<TestCameraBackend> TestCameraBackend::fromImageFile(const QString& imagePath, QString* error)
{
    if (imagePath.isEmpty())
        return std::make_shared<TestCameraBackend>();
    const QImage picture = decodeImageFile(imagePath);
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("Cannot read %1 as an image").arg(imagePath);
        return nullptr;
    }
    return std::make_shared<TestCameraBackend>(picture);
}

QSize TestCameraBackend::stillSize() const
{
    return device_->picture()->still.size();
}

QSize TestCameraBackend::previewSize() const
{
    return device_->picture()->preview.size();
}

CameraAuthorizationStatus TestCameraBackend::authorizationStatus() const
{
    return CameraAuthorizationStatus::Authorized;
}

void TestCameraBackend::requestAccess(std::function<void(bool granted)> answer)
{
    QThreadPool::globalInstance()->start([answer = std::move(answer)] { answer(true); });
}

CameraDeviceList TestCameraBackend::discoverDevices(CameraDiscoveryTypes)
{
    return {device_};
}

CameraDevicePtr TestCameraBackend::defaultDevice()
{
    return device_;
}

CameraSessionPtr TestCameraBackend::createSession()
{
    return std::make_shared<TestCameraSession>();
}

CameraPhotoOutputPtr TestCameraBackend::createPhotoOutput()
{
    return std::make_shared<TestPhotoOutput>(stillThread_);
}

int TestCameraBackend::addDeviceObserver(CameraDeviceObserver observer)
{
    std::lock_guard lock(observersMutex_);
    const int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    return id;
}

void TestCameraBackend::removeDeviceObserver(int id)
{
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

}  // namespace dayloom
