/*
 * Runs a function in a forked child and gets back what it returned through a pipe. The child
 * writes its peak resident memory growth as a decimal line, followed by the report. The parent
 * reads until end of file and reaps the child. It turns the wait status and a missing header into
 * the death text.
 */
#include "child_process.h"

#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dayloom::test {
namespace {

long peakResidentKb()
{
    // On Linux ru_maxrss is the peak resident size in kilobytes.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeAll(int fd, const QByteArray& bytes)
{
    // Loops over short writes and retries on EINTR. On any other error it stops early, and the
    // parent then receives less.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}

}  // namespace

ChildRun runInChildProcess(const std::function<QByteArray()>& work)
{
    QThreadPool::globalInstance()->waitForDone();
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {std::string("no pipe: ") + std::strerror(errno), {}, 0};
    // Flushes stdio buffers so that text buffered before the fork is not copied into the child and
    // written again.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return {std::string("no fork: ") + std::strerror(errno), {}, 0};
    if (child == 0) {
        ::close(channel[0]);
        const long before = peakResidentKb();
        const QByteArray report = work();
        // For example, a peak of 50000 kB before and 62000 kB after sends "12000\n" and then the
        // report.
        writeAll(channel[1], QByteArray::number(qint64(peakResidentKb() - before)) + '\n' + report);
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray received;
    char buffer[4096];
    for (;;) {
        // End of file comes only once every write end is closed. The parent closed its own copy
        // above, so the loop ends when the child exits.
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(buffer, got);
    }
    ::close(channel[0]);
    int status = 0;
    // Retries the wait when a signal interrupts it, so the status is always read.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildRun run;
    // A child that exits 0 but never wrote the header line still counts as a death.
    if (WIFSIGNALED(status))
        run.death = "killed by signal " + std::to_string(WTERMSIG(status)) + ": " + ::strsignal(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received.contains('\n'))
        run.death = "exited with status " + std::to_string(WEXITSTATUS(status));
    const qsizetype line = received.indexOf('\n');
    run.peakGrowthKb = received.left(line).toLong();
    run.report = received.mid(line + 1);
    return run;
}

}  // namespace dayloom::test
