#include "app/dayloom_app.h"
#include "app/single_instance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dayloom"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dayloom"));
    QApplication::setDesktopFileName(QStringLiteral("dayloom"));
    QApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));

    // A second launch brings the running instance's window forward instead of a second store.
    dayloom::SingleInstance instance(dayloom::SingleInstance::defaultKey());
    if (!instance.claim())
        return 0;

    dayloom::DayloomApp app;
    QObject::connect(&instance, &dayloom::SingleInstance::activationRequested, &app, &dayloom::DayloomApp::openMainWindow);
    return application.exec();
}
