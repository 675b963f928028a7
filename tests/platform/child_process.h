#pragma once

#include <QByteArray>

#include <functional>
#include <string>

namespace dayloom::test {

// What became of work run by runInChildProcess().
struct ChildRun {
    // Empty when the child exited normally; else how it ended ("killed by signal 7: Bus error").
    std::string death;
    // What the work returned.
    QByteArray report;
    // How far the child's peak resident memory rose above what it held when it started, in kB.
    long peakGrowthKb = 0;
};

// Runs `work` in a child forked from this process, so that a fault that ends a process (a signal,
// the kernel killing it for its memory) fails the test instead of ending the test program, and so
// that the memory the work took can be told apart from what earlier tests took: a forked process's
// peak starts at what it holds. The fork copies only the calling thread, so the global thread pool
// is waited for first; the work may start threads of its own.
ChildRun runInChildProcess(const std::function<QByteArray()>& work);

}  // namespace dayloom::test
