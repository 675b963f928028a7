#include "app/dayloom_app.h"
#include "app/single_instance.h"
#include "app/test_camera_option.h"
#include "platform/camera_backend.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dayloom"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dayloom"));
    QApplication::setDesktopFileName(QStringLiteral("dayloom"));
    QApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    dayloom::addTestCameraOption(parser);
    parser.process(dayloom::withTestCameraValue(QApplication::arguments()));

    QString cameraError;
    std::shared_ptr<dayloom::CameraBackend> camera = dayloom::requestedTestCamera(parser, &cameraError);
    if (!cameraError.isEmpty()) {
        std::fprintf(stderr, "dayloom: %s\n", qPrintable(cameraError));
        return 1;
    }

    // A second launch brings the running instance's window forward instead of a second store.
    dayloom::SingleInstance instance(dayloom::SingleInstance::defaultKey());
    if (!instance.claim())
        return 0;

    dayloom::DayloomApp app(std::move(camera));
    QObject::connect(&instance, &dayloom::SingleInstance::activationRequested, &app, &dayloom::DayloomApp::openMainWindow);
    return application.exec();
}
