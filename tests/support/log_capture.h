#pragma once

#include "platform/log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

namespace dayloom::test {

// Collects the log lines written while it lives, from any thread, noting which came from the
// main thread. Lines of one thread keep their order; lines of the main thread and of a worker
// may interleave either way, so tests that care compare each thread's lines on their own.
class LogCapture {
public:
    LogCapture()
        : redirect_([this](const QString& line) {
              const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
              QMutexLocker lock(&mutex_);
              entries_.append({line, main});
              added_.wakeAll();
          })
    {
    }

    qsizetype size() const
    {
        QMutexLocker lock(&mutex_);
        return entries_.size();
    }
    // All lines from index `from` on.
    QStringList lines(qsizetype from = 0) const { return select(from, [](bool) { return true; }); }
    QStringList mainLines(qsizetype from = 0) const { return select(from, [](bool main) { return main; }); }
    QStringList workerLines(qsizetype from = 0) const { return select(from, [](bool main) { return !main; }); }
    bool contains(const QString& line) const { return lines().contains(line); }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        entries_.clear();
    }

    // Blocks until at least `count` lines have been written (from other threads), or the timeout.
    bool waitForLines(qsizetype count, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&mutex_);
        while (entries_.size() < count) {
            if (!added_.wait(&mutex_, deadline))
                return false;
        }
        return true;
    }

private:
    struct Entry {
        QString line;
        bool main;
    };
    template <typename Keep>
    QStringList select(qsizetype from, Keep keep) const
    {
        QMutexLocker lock(&mutex_);
        QStringList out;
        for (qsizetype i = from; i < entries_.size(); ++i) {
            if (keep(entries_[i].main))
                out << entries_[i].line;
        }
        return out;
    }

    mutable QMutex mutex_;
    QWaitCondition added_;
    QList<Entry> entries_;
    LogRedirect redirect_;
};

}  // namespace dayloom::test
