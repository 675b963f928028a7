#pragma once

#include <QCommandLineParser>

namespace dayloom {

// The options of the dayloom program. To add one: a field here, its QCommandLineOption in
// addAppOptions() and its value in readAppOptions() (app_options.cpp).
struct AppOptions {
    // Start in the tray only, as the session does at login: no main window, even while no tray
    // is there yet (panels often start after the programs of the session).
    bool background = false;
};

// Sets up `parser` with --help, --version and every option of AppOptions.
void addAppOptions(QCommandLineParser& parser);
// The options of a parser set up by addAppOptions() that has processed the arguments.
AppOptions readAppOptions(const QCommandLineParser& parser);

// True when the arguments only ask for information (--help, --version), which is printed without
// a display or a running application.
bool asksForInformationOnly(int argc, char** argv);

}  // namespace dayloom
