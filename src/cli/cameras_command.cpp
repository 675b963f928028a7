#include "camera/camera_controller.h"
#include "cli/cli_command.h"


#include <cstdio>

namespace dayloom::cli {

namespace {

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

    CameraController controller;
    controller.discoverCameras();
    for (const CameraDevice& camera : controller.availableCameras()) {
        writeLine(QStringLiteral("%1\t%2\t%3\t%4×%5")
                      .arg(camera.description, camera.id, cameraPositionName(camera.position))
                      .arg(camera.formatSize.width())
                      .arg(camera.formatSize.height()));
    }
    return kExitOk;
}

}  // namespace dayloom::cli
