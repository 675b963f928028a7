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

// Parses the arguments of `application` into `parser`; prints and exits for --help, --version
// and unknown options, as QCommandLineParser does.
void processArguments(QCommandLineParser& parser, const QCoreApplication& application)
{
    dayloom::addAppOptions(parser);
    parser.process(application);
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
        processArguments(parser, information);
        return 0;
    }

    QApplication application(argc, argv);
    setIdentity();
    QApplication::setApplicationDisplayName(QStringLiteral("Dayloom"));
    QApplication::setDesktopFileName(QStringLiteral("dayloom"));
    QCommandLineParser parser;
    processArguments(parser, application);

    // A second launch brings the running instance's window forward instead of a second store.
    dayloom::SingleInstance instance(dayloom::SingleInstance::defaultKey());
    if (!instance.claim())
        return 0;

    dayloom::DayloomApp app;
    QObject::connect(&instance, &dayloom::SingleInstance::activationRequested, &app, &dayloom::DayloomApp::openMainWindow);
    return application.exec();
}
