#include "app/test_camera_option.h"

#include "platform/test_camera_backend.h"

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
                                    "Use the built-in test camera \"Dayloom Test Camera\" instead of the system's "
                                    "cameras: a moving test pattern, or the picture in IMAGE "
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

std::shared_ptr<CameraBackend> requestedTestCamera(const QCommandLineParser& parser, QString* error)
{
    if (parser.isSet(kOptionName))
        return TestCameraBackend::fromImageFile(parser.value(kOptionName), error);
    if (qEnvironmentVariableIsSet("DAYLOOM_TEST_CAMERA"))
        return TestCameraBackend::fromImageFile(qEnvironmentVariable("DAYLOOM_TEST_CAMERA"), error);
    return nullptr;
}

}  // namespace dayloom
