/*
 * Runs child programs for tests: startProgram launches one with the inherited environment plus
 * overrides, finishProgram waits for it and collects the results, and runProgram chains the two.
 */
#include "support/process_runner.h"

#include <gtest/gtest.h>

namespace dayloom::test {

std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& arguments,
                                       const QHash<QString, QString>& extraEnvironment)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    return process;
}

ProcessResult finishProgram(QProcess& process, int timeoutMs)
{
    // A timeout is recorded as a test failure, but the function still returns whatever output
    // exists.
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << process.program().toStdString();
    ProcessResult result;
    // A crash reports -1 instead of an exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Empty lines are dropped, so a trailing newline adds no empty entry. Standard error stays one
    // string.
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

ProcessResult runProgram(const QString& program, const QStringList& arguments,
                         const QHash<QString, QString>& extraEnvironment, int timeoutMs)
{
    const std::unique_ptr<QProcess> process = startProgram(program, arguments, extraEnvironment);
    return finishProgram(*process, timeoutMs);
}

}  // namespace dayloom::test
