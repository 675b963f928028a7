/*
 * Registers the program's command-line options on a Qt parser and, separately, scans the raw
 * arguments for requests that only print information, so main() can spot them before any display
 * or application exists.
 */
#include "app/app_options.h"

#include "app/test_camera_option.h"

#include <QCoreApplication>

#include <cstring>

namespace dayloom {

void addAppOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("AppOptions", "A photo a day of your face: the daily photo from the tray, "
                                                  "the library of every day, and a time-lapse of them all."));
    parser.addHelpOption();
    parser.addVersionOption();
    addTestCameraOption(parser);
}

bool asksForInformationOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A bare "--" ends option scanning, so a "--help" after it counts as a plain argument, not
        // a request.
        if (std::strcmp(argument, "--") == 0)
            return false;
        for (const char* informative : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argument, informative) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace dayloom
