/*
 * Lists the system's cameras through Qt Multimedia and runs the chosen one: cameras() reports each
 * video input with its running resolution, its format candidates and whether its device node
 * opens, and setCamera() puts a new QCamera on a capture session built on first use. The free
 * functions rank format candidates by frame rate and area, and runningFormat() maps the chosen
 * index back to the device's QCameraFormat list, so candidatesOf() must keep the order of
 * videoFormats(). start() and stop() record active_, so a camera set later starts only if the
 * backend is already running; stills and capture failures come back through signals wired in
 * ensureSession().
 */
#include "platform/qt_camera_backend.h"

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace dayloom {

namespace {

// 0 when the video node behind `id` opens (or `id` names no node), else the errno of the attempt.
// Opening a V4L2 node does not start streaming, so probing disturbs no one.
int probeDeviceNode(const QByteArray& id)
{
    // Ids that are not /dev paths are not probed and count as openable.
    if (!id.startsWith("/dev/"))
        return 0;
    // O_NONBLOCK keeps the open from waiting on a busy device; only the errno matters, so the
    // descriptor is closed at once.
    const int fd = ::open(id.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

qint64 area(const QSize& size)
{
    // Widened to 64 bits before multiplying, so a large width times height cannot overflow int;
    // the default QSize() of -1 by -1 gives 1.
    return qint64(size.width()) * size.height();
}

QList<CameraFormatCandidate> candidatesOf(const QList<QCameraFormat>& formats)
{
    QList<CameraFormatCandidate> candidates;
    for (const QCameraFormat& format : formats)
        candidates.append({format.resolution(), format.maxFrameRate()});
    return candidates;
}

// The format to run in: the fastest one of `resolution` when that is one of the camera's fluid
// sizes, otherwise the one the preview runs best in (see preferredCameraFormat()).
QCameraFormat runningFormat(const QCameraDevice& device, const QSize& resolution = QSize())
{
    const QList<QCameraFormat> formats = device.videoFormats();
    const QList<CameraFormatCandidate> candidates = candidatesOf(formats);
    int chosen = -1;
    // With an offered size, the fastest format of exactly that size wins: 1280x720 at 10 and at 30
    // fps gives the 30 fps entry.
    if (const QSize wanted = offeredResolution(candidates, resolution); wanted.isValid()) {
        for (int index = 0; index < candidates.size(); ++index) {
            if (candidates[index].resolution == wanted
                && (chosen < 0 || candidates[index].maxFrameRate > candidates[chosen].maxFrameRate))
                chosen = index;
        }
    } else {
        chosen = preferredCameraFormat(candidates);
    }
    // A null format when the device lists no formats, so setCamera() leaves the format to Qt.
    return chosen < 0 ? QCameraFormat() : formats[chosen];
}

QSize largestPhotoResolution(const QCameraDevice& device)
{
    QSize best;
    // An empty list leaves best invalid, which setCamera() passes on to the image capture.
    for (const QSize& size : device.photoResolutions()) {
        if (area(size) > area(best))
            best = size;
    }
    return best;
}

CameraPosition positionOf(const QCameraDevice& device)
{
    // Any position other than front or back maps to Unspecified.
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return CameraPosition::Front;
    case QCameraDevice::BackFace:
        return CameraPosition::Back;
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return CameraPosition::Unspecified;
}

}  // namespace

int preferredCameraFormat(const QList<CameraFormatCandidate>& formats)
{
    int best = -1;
    const auto fluid = [](const CameraFormatCandidate& format) {
        return format.maxFrameRate >= kMinimumFluidFrameRate;
    };
    for (int index = 0; index < formats.size(); ++index) {
        // The first format leads unconditionally, so -1 comes back only for an empty list.
        if (best < 0) {
            best = index;
            continue;
        }
        const CameraFormatCandidate& format = formats[index];
        const CameraFormatCandidate& leader = formats[best];
        // A fluid format replaces a slow leader whatever their sizes, and a slow one never
        // replaces a fluid leader.
        if (fluid(format) != fluid(leader)) {
            if (fluid(format))
                best = index;
            continue;
        }
        // Among fluid formats the largest wins, then the faster; when none is fluid, the fastest
        // wins, then the larger, so the preview stays as smooth as the camera allows.
        const qint64 a = area(format.resolution);
        const qint64 b = area(leader.resolution);
        const bool better = fluid(format) ? (a > b || (a == b && format.maxFrameRate > leader.maxFrameRate))
                                          : (format.maxFrameRate > leader.maxFrameRate
                                             || (format.maxFrameRate == leader.maxFrameRate && a > b));
        if (better)
            best = index;
    }
    return best;
}

QList<CameraFormatCandidate> fluidResolutions(const QList<CameraFormatCandidate>& formats)
{
    QList<CameraFormatCandidate> sizes;
    for (const CameraFormatCandidate& format : formats) {
        // Slow sizes and empty resolutions are dropped before the duplicate check.
        if (!(format.maxFrameRate >= kMinimumFluidFrameRate) || format.resolution.isEmpty())
            continue;
        // Formats of one size merge into the first entry seen with that size: 1280x720 at 15 and
        // at 30 fps become one entry at 30.
        const auto same = std::find_if(sizes.begin(), sizes.end(), [&](const CameraFormatCandidate& size) {
            return size.resolution == format.resolution;
        });
        if (same == sizes.end())
            sizes.append(format);
        else
            same->maxFrameRate = std::max(same->maxFrameRate, format.maxFrameRate);
    }
    // Sizes are unique after merging, so width breaks area ties: 1920x1080 and 1440x1440 both
    // cover 2073600 pixels, and 1920x1080 comes first.
    std::stable_sort(sizes.begin(), sizes.end(), [](const CameraFormatCandidate& a, const CameraFormatCandidate& b) {
        const qint64 areaA = area(a.resolution);
        const qint64 areaB = area(b.resolution);
        return areaA != areaB ? areaA > areaB : a.resolution.width() > b.resolution.width();
    });
    return sizes;
}

QSize offeredResolution(const QList<CameraFormatCandidate>& formats, const QSize& wanted)
{
    // An invalid or empty request means automatic and is answered without scanning the formats.
    if (!wanted.isValid() || wanted.isEmpty())
        return QSize();
    const QList<CameraFormatCandidate> sizes = fluidResolutions(formats);
    const bool offered = std::any_of(sizes.cbegin(), sizes.cend(),
                                     [&](const CameraFormatCandidate& size) { return size.resolution == wanted; });
    return offered ? wanted : QSize();
}

QtCameraBackend::QtCameraBackend(QObject* parent) : CameraBackend(parent)
{
    // Device hot-plug reaches listeners as camerasChanged.
    connect(&devices_, &QMediaDevices::videoInputsChanged, this, &CameraBackend::camerasChanged);
}

QtCameraBackend::~QtCameraBackend()
{
    // Detached first, so the session no longer refers to them when camera_ and imageCapture_,
    // declared after session_, are destroyed before it.
    if (session_) {
        session_->setCamera(nullptr);
        session_->setImageCapture(nullptr);
    }
}

void QtCameraBackend::ensureSession()
{
    if (session_)
        return;
    // session_ and imageCapture_ are made together, so capture() can test imageCapture_ alone.
    session_ = std::make_unique<QMediaCaptureSession>();
    imageCapture_ = std::make_unique<QImageCapture>();
    imageCapture_->setQuality(QImageCapture::VeryHighQuality);
    session_->setImageCapture(imageCapture_.get());
    // A sink set before the session existed is attached here; the QPointer gives null if that sink
    // is gone.
    session_->setVideoSink(sink_);
    connect(imageCapture_.get(), &QImageCapture::imageCaptured, this,
            [this](int, const QImage& image) { emit stillCaptured(image); });
    connect(imageCapture_.get(), &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString& error) { emit captureFailed(error); });
}

CameraDeviceList QtCameraBackend::cameras() const
{
    CameraDeviceList cameras;
    // Each call opens every /dev node once to probe access.
    for (const QCameraDevice& input : QMediaDevices::videoInputs()) {
        cameras.append({QString::fromUtf8(input.id()), input.description(), positionOf(input),
                        runningFormat(input).resolution(), probeDeviceNode(input.id()) == 0,
                        candidatesOf(input.videoFormats())});
    }
    return cameras;
}

bool QtCameraBackend::setCamera(const CameraDevice& device, const QSize& resolution, QString* error)
{
    // The old camera is detached from the session before it is destroyed.
    if (session_)
        session_->setCamera(nullptr);
    camera_.reset();
    // A null device leaves no camera selected and counts as success; the session stays.
    if (device.isNull())
        return true;

    const QByteArray id = device.id.toUtf8();
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    const auto input = std::find_if(inputs.cbegin(), inputs.cend(), [&](const QCameraDevice& d) { return d.id() == id; });
    if (input == inputs.cend()) {
        *error = QStringLiteral("Camera \"%1\" is not connected").arg(device.description);
        return false;
    }
    // A node this user cannot open fails here with the system's reason instead of in QCamera
    // later.
    if (const int failure = probeDeviceNode(id)) {
        *error = QStringLiteral("Cannot open %1: %2").arg(device.id, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }

    ensureSession();
    camera_ = std::make_unique<QCamera>(*input);
    const QCameraFormat format = runningFormat(*input, resolution);
    if (!format.isNull())
        camera_->setCameraFormat(format);
    // A size the person chose is the size of the photo too; automatic takes the largest photo the
    // camera offers. An invalid size, for a camera without photo resolutions, leaves it to Qt.
    const bool chosen = resolution.isValid() && !format.isNull() && format.resolution() == resolution;
    imageCapture_->setResolution(chosen ? resolution : largestPhotoResolution(*input));
    connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error code, const QString& text) {
        if (code != QCamera::NoError)
            emit errorOccurred(text);
    });
    session_->setCamera(camera_.get());
    // A start() that came before this camera was set takes effect now.
    if (active_)
        camera_->start();
    return true;
}

void QtCameraBackend::start()
{
    active_ = true;
    if (camera_)
        camera_->start();
}

void QtCameraBackend::stop()
{
    active_ = false;
    if (camera_)
        camera_->stop();
}

void QtCameraBackend::setVideoSink(QVideoSink* sink)
{
    // Kept so that ensureSession() can attach it when the session is built later.
    sink_ = sink;
    if (session_)
        session_->setVideoSink(sink);
}

void QtCameraBackend::capture()
{
    // No image capture exists before the first camera has been set.
    if (!imageCapture_) {
        emit captureFailed(QStringLiteral("No camera in the session"));
        return;
    }
    // A capture that cannot be taken (camera not running) is answered by errorOccurred too.
    imageCapture_->capture();
}

}  // namespace dayloom
