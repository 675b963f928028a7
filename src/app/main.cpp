#include "app/app_options.h"
#include "app/dayloom_app.h"
#include "app/single_instance.h"

#include <QApplication>

namespace {

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Dayloom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));
}

// Parses the arguments of `application`; prints and exits for --help, --version and unknown
// options, as QCommandLineParser does.
dayloom::AppOptions processArguments(const QCoreApplication& application)
{
    QCommandLineParser parser;
    dayloom::addAppOptions(parser);
    parser.process(application);
    return dayloom::readAppOptions(parser);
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
        processArguments(information);
        return 0;
    }

    QApplication application(argc, argv);
    setIdentity();
    QApplication::setApplicationDisplayName(QStringLiteral("Dayloom"));
    QApplication::setDesktopFileName(QStringLiteral("dayloom"));
    const dayloom::AppOptions options = processArguments(application);

    // A second launch brings the running instance's window forward instead of a second store.
    dayloom::SingleInstance instance(dayloom::SingleInstance::defaultKey());
    if (!instance.claim())
        return 0;

    dayloom::DayloomApp app(options);
    QObject::connect(&instance, &dayloom::SingleInstance::activationRequested, &app, &dayloom::DayloomApp::openMainWindow);
    return application.exec();
}
