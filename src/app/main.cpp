#include "app/app_options.h"
#include "app/dayloom_app.h"
#include "app/single_instance.h"
#include "app/test_camera_option.h"
#include "platform/appearance.h"
#include "platform/camera_backend.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Dayloom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));
}

// Parses the program's arguments into `parser`; prints and exits for --help, --version
// and unknown options, as QCommandLineParser does.
void processArguments(QCommandLineParser& parser)
{
    dayloom::addAppOptions(parser);
    parser.process(dayloom::withTestCameraValue(QCoreApplication::arguments()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Help and version need neither a display nor the desktop: answer them before any window
    // system is opened. Otherwise the GUI application removes its own options (-platform, ...)
    // first, so they do not count as unknown.
    if (dayloom::asksForInformationOnly(argc, argv)) {
        QCoreApplication information(argc, argv);
        setIdentity();
        QCommandLineParser parser;
        processArguments(parser);
        return 0;
    }

    QApplication application(argc, argv);
    setIdentity();
    QApplication::setApplicationDisplayName(QStringLiteral("Dayloom"));
    QApplication::setDesktopFileName(QStringLiteral("dayloom"));
    // Selections everywhere (lists, menus, the sidebar's symbols) in the accent colour.
    QApplication::setPalette(dayloom::accentPalette(QApplication::palette()));
    QCommandLineParser parser;
    processArguments(parser);
    const dayloom::AppOptions options = dayloom::readAppOptions(parser);

    QString cameraError;
    const dayloom::TestCameraPicturePtr testCamera = dayloom::requestedTestCamera(parser, &cameraError);
    const std::optional<dayloom::CameraFrameFormat> testCameraFormat =
        cameraError.isEmpty() ? dayloom::requestedTestCameraFormat(parser, &cameraError) : std::nullopt;
    if (!cameraError.isEmpty()) {
        std::fprintf(stderr, "dayloom: %s\n", qPrintable(cameraError));
        return 1;
    }

    // A second launch brings the running instance's window forward instead of a second store.
    dayloom::SingleInstance instance(dayloom::SingleInstance::defaultKey());
    if (!instance.claim())
        return 0;

    // The session ending quits as "Quit Dayloom" does: what is being written is finished first.
    dayloom::TerminationSignals termination;
    QObject::connect(&termination, &dayloom::TerminationSignals::received, &application, &QCoreApplication::quit);

    dayloom::DayloomApp app(testCamera ? dayloom::withSystemCameras(testCamera, *testCameraFormat) : nullptr, options);
    QObject::connect(&instance, &dayloom::SingleInstance::activationRequested, &app, &dayloom::DayloomApp::openMainWindow);
    return application.exec();
}
