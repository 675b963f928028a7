#pragma once

#include <QStringList>

namespace dayloom::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// One sub-command of dayloom-cli: its name, its one-line usage and its entry point, which gets
// the arguments after the command name and returns the exit status.
struct CliCommand {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& arguments);
};

int runListCommand(const QStringList& arguments);
int runImportCommand(const QStringList& arguments);
int runCamerasCommand(const QStringList& arguments);
int runEyesCommand(const QStringList& arguments);
int runMontageCommand(const QStringList& arguments);
int runAdjustCommand(const QStringList& arguments);

// Writes `message` and the usage text to stderr; returns kExitUsage.
int usageError(const QString& message);

}  // namespace dayloom::cli
