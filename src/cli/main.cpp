/*
 * Runs the command-line tool: it builds a console or offscreen graphical application, reads the
 * program's own options, then finds the sub-command named by the first positional argument in
 * kCommands and hands it the remaining arguments. Help and version are answered without running
 * any command, and COMMAND --help prints just that command's usage line. Every usage error goes
 * through usageError(), which appends the full usage text and returns the usage exit status.
 */
#include "cli/cli_command.h"
#include "platform/log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

using namespace dayloom::cli;

namespace {

// Every sub-command; add new ones here.
const std::array kCommands = {
    CliCommand{"list", "list", runListCommand},
    CliCommand{"import", "import PATH...", runImportCommand},
    CliCommand{"cameras", "cameras", runCamerasCommand},
    CliCommand{"eyes", "eyes IMAGE...", runEyesCommand},
    CliCommand{"adjust", "adjust PHOTO [--eyes LX,LY,RX,RY] [--face N] [--auto] [--exclude | --include]",
               runAdjustCommand},
    CliCommand{"montage",
               "montage [--fps 1-60] [--align | --no-align] [--native | --no-native] [--framing black|crop|blurred] "
               "[--shape auto|portrait|landscape|square] [--date-stamp[=left|centre|right]] [--even-light] "
               "[--from YYYY-MM-DD] [--to YYYY-MM-DD] [-o FILE]",
               runMontageCommand},
};

// The program's own options; everything after the command name belongs to the command.
struct ProgramOptions {
    // usageText() reads names[0] and names[1] as the short and the long name, so each option here
    // needs exactly both, in that order.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this help")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("show the version")};
};

QString usageText()
{
    QString text = QStringLiteral("Usage: dayloom-cli COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const CliCommand& command : kCommands)
        text += QStringLiteral("  dayloom-cli ") + QLatin1String(command.usage) + QLatin1Char('\n');
    text += QStringLiteral("\nOptions:\n");
    const ProgramOptions options;
    for (const QCommandLineOption* option : {&options.help, &options.version}) {
        const QStringList names = option->names();
        // For help this gives "-h, --help", padded to 13 characters so the descriptions line up.
        const QString flags = QStringLiteral("-%1, --%2").arg(names[0], names[1]);
        text += QStringLiteral("  %1  %2\n").arg(flags.leftJustified(13), option->description());
    }
    text += QStringLiteral("\nCOMMAND --help shows the usage of one command.\n");
    return text;
}

// True when the command is asked for its usage; arguments after "--" are never options.
bool asksForHelp(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            return true;
    }
    return false;
}

// A date stamp is laid out with the fonts of a graphical application; one that draws offscreen
// needs no display. Every other command stays a plain console program.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    // The raw argv is scanned because the application must exist before Qt parses anything; any
    // argument starting with --date-stamp counts, whichever command it follows.
    const bool drawsText = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return QByteArrayView(argument).startsWith("--date-stamp");
    });
    if (!drawsText)
        return std::make_unique<QCoreApplication>(argc, argv);
    // The platform is chosen when QGuiApplication is built, so the variable has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

namespace dayloom::cli {

int usageError(const QString& message)
{
    QTextStream err(stderr);
    err << "dayloom-cli: " << message << "\n\n" << usageText();
    return kExitUsage;
}

}  // namespace dayloom::cli

int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dayloom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));
    // Standard output carries only the command's result, so it can be piped.
    dayloom::setLogStream(dayloom::LogStream::StandardError);

    const ProgramOptions options;
    QCommandLineParser parser;
    parser.addOptions({options.help, options.version});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("the command to run"),
                                 QStringLiteral("COMMAND [ARGUMENTS]"));
    // Without this mode, "dayloom-cli montage --fps 30" would have --fps taken as an unknown
    // program option instead of passed to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // parse(), unlike process(), does not exit on its own, so errors go through usageError() with
    // the tool's own message and status.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(options.version)) {
        QTextStream(stdout) << "dayloom-cli " << QCoreApplication::applicationVersion() << '\n';
        return kExitOk;
    }
    QStringList arguments = parser.positionalArguments();
    // "dayloom-cli help" is read as a request for the usage, even though help is not listed among
    // the commands.
    if (parser.isSet(options.help) || arguments.value(0) == QLatin1String("help")) {
        QTextStream(stdout) << usageText();
        return kExitOk;
    }
    if (arguments.isEmpty())
        return usageError(QStringLiteral("missing command"));
    const QString name = arguments.takeFirst();
    for (const CliCommand& command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        // Help is answered here before the command runs, so a command never has to handle -h or
        // --help itself; a "--" before them turns them into plain arguments.
        if (asksForHelp(arguments)) {
            QTextStream(stdout) << "Usage: dayloom-cli " << command.usage << '\n';
            return kExitOk;
        }
        return command.run(arguments);
    }
    // Reached only when no entry of kCommands has this name; names are compared exactly, case
    // included.
    return usageError(QStringLiteral("unknown command \"%1\"").arg(name));
}
