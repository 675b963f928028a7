/*
 * Adds the test camera options and reads them back, each falling back to its environment variable.
 * withTestCameraValue has to rewrite the arguments before the parser processes them, so a bare
 * --test-camera can stand without a value. requestedTestCamera and requestedTestCameraFormat then
 * turn the parsed options into a picture and a frame format, reporting failures through *error,
 * and withSystemCameras wraps them in a factory that puts the test camera beside the system
 * cameras.
 */
#include "app/test_camera_option.h"

#include "platform/composite_camera_backend.h"
#include "platform/qt_camera_backend.h"

#include <QCoreApplication>

namespace dayloom {

namespace {

const QString kOptionName = QStringLiteral("test-camera");
const QString kFormatOptionName = QStringLiteral("test-camera-format");

}  // namespace

void addTestCameraOption(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(
        kOptionName,
        QCoreApplication::translate("AppOptions",
                                    "Add \"Dayloom Test Camera\", a built-in test camera, to the system's cameras "
                                    "and start with it: a moving test pattern, or the picture in IMAGE "
                                    "(--test-camera or --test-camera=IMAGE; also DAYLOOM_TEST_CAMERA=IMAGE)."),
        QStringLiteral("IMAGE")));
    parser.addOption(QCommandLineOption(
        kFormatOptionName,
        QCoreApplication::translate("AppOptions",
                                    "The pixel format the test camera's frames come in, as a webcam's do: "
                                    "yuyv, nv12, mjpeg or rgb (the default; also DAYLOOM_TEST_CAMERA_FORMAT)."),
        QStringLiteral("FORMAT")));
}

QStringList withTestCameraValue(QStringList arguments)
{
    // The option is declared with a value, so a bare "--test-camera" is rewritten to
    // "--test-camera=" with an empty value for the parser to accept.
    const QString bare = QStringLiteral("--") + kOptionName;
    // Index 0, the program's path, is skipped, and so is everything after a "--": for example
    // ["dayloom", "--test-camera", "--", "--test-camera"] changes only the second entry.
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
    // The command-line option wins over DAYLOOM_TEST_CAMERA; when neither is set, the result is
    // null and *error is left untouched.
    if (parser.isSet(kOptionName))
        return TestCameraBackend::pictureFromFile(parser.value(kOptionName), error);
    if (qEnvironmentVariableIsSet("DAYLOOM_TEST_CAMERA"))
        return TestCameraBackend::pictureFromFile(qEnvironmentVariable("DAYLOOM_TEST_CAMERA"), error);
    return nullptr;
}

std::optional<CameraFrameFormat> requestedTestCameraFormat(const QCommandLineParser& parser, QString* error)
{
    QString name;
    if (parser.isSet(kFormatOptionName))
        name = parser.value(kFormatOptionName);
    else if (qEnvironmentVariableIsSet("DAYLOOM_TEST_CAMERA_FORMAT"))
        name = qEnvironmentVariable("DAYLOOM_TEST_CAMERA_FORMAT");
    else
        return CameraFrameFormat::Rgb;
    // Surrounding spaces are ignored, so " nv12 " is accepted; the error message quotes the name
    // as it was given.
    const std::optional<CameraFrameFormat> format = cameraFrameFormatFromName(name.trimmed());
    // The reason is written only when the caller passed an error string.
    if (!format && error)
        *error = QStringLiteral("Unknown test camera format \"%1\" (yuyv, nv12, mjpeg or rgb)").arg(name);
    return format;
}

CameraBackendFactory withSystemCameras(TestCameraPicturePtr picture, CameraFrameFormat format)
{
    // The factory keeps its own copy of the picture pointer and the format, and each call builds a
    // new composite with the system backend first and the test backend after it.
    return [picture, format] {
        std::vector<std::unique_ptr<CameraBackend>> parts;
        parts.push_back(std::make_unique<QtCameraBackend>());
        parts.push_back(std::make_unique<TestCameraBackend>(picture, format));
        return std::make_unique<CompositeCameraBackend>(std::move(parts));
    };
}

}  // namespace dayloom
