#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace dayloom::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program crashed or did not finish
    QStringList out;    // standard output, line by line
    QString err;
};

// Runs `program` with the test's environment (its temporary HOME included) plus `extraEnvironment`.
ProcessResult runProgram(const QString& program, const QStringList& arguments,
                         const QHash<QString, QString>& extraEnvironment = {}, int timeoutMs = 180000);

// The same in two steps, for programs that must run at the same time: start it, then wait for it.
std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& arguments,
                                       const QHash<QString, QString>& extraEnvironment = {});
ProcessResult finishProgram(QProcess& process, int timeoutMs = 180000);

}  // namespace dayloom::test
