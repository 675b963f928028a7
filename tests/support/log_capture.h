#pragma once

#include "platform/log.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QStringList>

namespace dayloom::test {

// Collects the log lines written while it lives (from any thread).
class LogCapture {
public:
    LogCapture()
        : redirect_([this](const QString& line) {
              QMutexLocker lock(&mutex_);
              lines_ << line;
              added_.wakeAll();
          })
    {
    }

    // Blocks until at least `count` lines have been written (from other threads), or the timeout.
    bool waitForLines(int count, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&mutex_);
        while (lines_.size() < count) {
            if (!added_.wait(&mutex_, deadline))
                return false;
        }
        return true;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    bool contains(const QString& line) const { return lines().contains(line); }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }

private:
    mutable QMutex mutex_;
    QWaitCondition added_;
    QStringList lines_;
    LogRedirect redirect_;
};

}  // namespace dayloom::test
