#pragma once

#include "platform/log.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace dayloom::test {

// Collects the log lines written while it lives, noting which came from the main thread. Lines
// of one thread keep their order; lines of the main thread and of a worker may interleave
// either way, so tests compare each thread's lines on their own.
class ThreadLogCapture {
public:
    ThreadLogCapture()
        : redirect_([this](const QString& line) {
              const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
              QMutexLocker lock(&mutex_);
              entries_.append({line, main});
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
    void clear()
    {
        QMutexLocker lock(&mutex_);
        entries_.clear();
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
    QList<Entry> entries_;
    LogRedirect redirect_;
};

}  // namespace dayloom::test
