#pragma once

#include "platform/log.h"

#include <QMutex>
#include <QStringList>

namespace dayloom::test {

// Collects the log lines written while it lives (from any thread).
class LogCapture {
public:
    LogCapture() : redirect_([this](const QString& line) { QMutexLocker lock(&mutex_); lines_ << line; }) {}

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
    QStringList lines_;
    LogRedirect redirect_;
};

}  // namespace dayloom::test
