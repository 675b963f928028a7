#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace dayloom {

// The options of the dayloom program, all registered here: --help, --version and any option
// added beside them; main() reads their values from the parser once it has processed the
// arguments.
void addAppOptions(QCommandLineParser& parser);

// True when the arguments only ask for information (--help, --version), which is printed without
// a display or a running application.
bool asksForInformationOnly(int argc, char** argv);

}  // namespace dayloom
