#include "camera/camera_controller.h"
#include "cli/cli_command.h"
#include "platform/qt_camera_backend.h"

#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace dayloom::cli {

namespace {

// How long to wait for the controller's first discovery result before listing what it has.
constexpr int kDiscoveryTimeoutMs = 3000;

void writeLine(const QString& line)
{
    // Same stream as the controller's own log lines, so the two keep their order.
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

// dayloom-cli cameras: lists the usable cameras as the camera controller sees them, after the
// controller's own diagnostic lines.
int runCamerasCommand(const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("cameras takes no arguments"));

    QString error;
    const std::shared_ptr<QtCameraBackend> backend = QtCameraBackend::create(&error);
    if (!backend) {
        QTextStream(stderr) << "dayloom-cli: the camera backend cannot start: " << error << '\n';
        return kExitFailure;
    }

    CameraController controller(backend);
    // Without permission there is no discovery to wait for; the controller has said why.
    const CameraAuthorizationStatus status = backend->authorizationStatus();
    if (status == CameraAuthorizationStatus::Authorized || status == CameraAuthorizationStatus::NotDetermined) {
        // The discovery result is applied at the main thread's next turns; every application
        // publishes the camera list, so its first change marks the result.
        QEventLoop loop;
        QObject::connect(&controller, &CameraController::availableCamerasChanged, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(kDiscoveryTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    for (const CameraDevicePtr& camera : controller.availableCameras()) {
        const QSize format = camera->activeFormatDimensions();
        writeLine(QStringLiteral("%1\t%2\t%3\t%4×%5")
                      .arg(camera->localizedName(), camera->uniqueID(), cameraPositionName(camera->position()))
                      .arg(format.width())
                      .arg(format.height()));
    }
    return kExitOk;
}

}  // namespace dayloom::cli
