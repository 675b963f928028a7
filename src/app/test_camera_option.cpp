#include "app/test_camera_option.h"

#include "platform/composite_camera_backend.h"
#include "platform/qt_camera_backend.h"

#include <QCoreApplication>

namespace dayloom {

namespace {

const QString kOptionName = QStringLiteral("test-camera");

}  // namespace

void addTestCameraOption(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(
        kOptionName,
        QCoreApplication::translate("AppOptions",
                                    "Add the built-in test camera \"Dayloom Test Camera\" to the system's cameras "
                                    "and start with it: a moving test pattern, or the picture in IMAGE "
                                    "(--test-camera or --test-camera=IMAGE; also DAYLOOM_TEST_CAMERA=IMAGE)."),
        QStringLiteral("IMAGE")));
}

QStringList withTestCameraValue(QStringList arguments)
{
    const QString bare = QStringLiteral("--") + kOptionName;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == QStringLiteral("--"))
            break;
        if (arguments[index] == bare)
            arguments[index] = bare + QLatin1Char('=');
    }
    return arguments;
}

TestCameraPicturePtr requestedTestCamera(const QCommandLineParser& parser, QString* error)
{
    if (parser.isSet(kOptionName))
        return TestCameraBackend::pictureFromFile(parser.value(kOptionName), error);
    if (qEnvironmentVariableIsSet("DAYLOOM_TEST_CAMERA"))
        return TestCameraBackend::pictureFromFile(qEnvironmentVariable("DAYLOOM_TEST_CAMERA"), error);
    return nullptr;
}

CameraBackendFactory withSystemCameras(TestCameraPicturePtr picture)
{
    return [picture] {
        std::vector<std::unique_ptr<CameraBackend>> parts;
        parts.push_back(std::make_unique<QtCameraBackend>());
        parts.push_back(std::make_unique<TestCameraBackend>(picture));
        return std::make_unique<CompositeCameraBackend>(std::move(parts));
    };
}

}  // namespace dayloom
