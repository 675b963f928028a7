#include "cli/cli_command.h"

#include <QCoreApplication>
#include <QTextStream>

#include <array>
#include <cstdio>

using namespace dayloom::cli;

namespace {

// Every sub-command; add new ones here.
const std::array kCommands = {
    CliCommand{"list", "list", runListCommand},
    CliCommand{"import", "import PATH...", runImportCommand},
    CliCommand{"cameras", "cameras", runCamerasCommand},
    CliCommand{"eyes", "eyes IMAGE...", runEyesCommand},
    CliCommand{"montage", "montage [--fps N] [--align | --no-align] [--native | --no-native] [-o FILE]", runMontageCommand},
};

QString usageText()
{
    QString text = QStringLiteral("Usage: dayloom-cli COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const CliCommand& command : kCommands)
        text += QStringLiteral("  dayloom-cli ") + QLatin1String(command.usage) + QLatin1Char('\n');
    text += QStringLiteral("\nOptions:\n  -h, --help  show this help\n");
    return text;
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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dayloom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usageError(QStringLiteral("missing command"));
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("-h") || name == QLatin1String("--help") || name == QLatin1String("help")) {
        QTextStream(stdout) << usageText();
        return kExitOk;
    }
    for (const CliCommand& command : kCommands) {
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    }
    return usageError(QStringLiteral("unknown command \"%1\"").arg(name));
}
