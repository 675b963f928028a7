#pragma once

// The one way Dayloom moves work between threads: work runs with QtConcurrent on a thread pool
// owned by the component it belongs to (a WorkerPool, which drops queued work and waits for the
// running work when its owner goes), and hands its result to the main thread, where it is used
// only while its receiver still exists.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace dayloom {

// Priorities of background work; higher runs first when the pool is busy.
enum class TaskPriority { Utility = 0, UserInitiated = 1 };

// A thread pool owned by one component. Declare it after everything its work uses, so that it is
// destroyed first: its destructor waits for the work running and, unless the owner asks for its
// queued work to be finished too (writes that must not be lost), drops the work not yet started.
class WorkerPool {
public:
    enum class Queued { DroppedAtEnd, FinishedAtEnd };

    explicit WorkerPool(int maxThreads = QThread::idealThreadCount(), const QString& name = {},
                        Queued queued = Queued::DroppedAtEnd)
        : queued_(queued)
    {
        pool_.setMaxThreadCount(std::max(1, maxThreads));
        if (!name.isEmpty())
            pool_.setObjectName(name);
    }
    ~WorkerPool()
    {
        if (queued_ == Queued::DroppedAtEnd)
            pool_.clear();
        pool_.waitForDone();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    QThreadPool& pool() { return pool_; }
    // Waits until all work given so far, queued or running, is done; the pool stays usable.
    void waitForDone() { pool_.waitForDone(); }

private:
    const Queued queued_;
    QThreadPool pool_;
};

// Runs `fn` on the thread of `receiver` (normally the main thread) at its next turn, if
// `receiver` still exists then. Build the guard on the receiver's thread; copy it anywhere.
template <typename T, typename Fn>
void postToMain(QPointer<T> guard, Fn&& fn)
{
    T* receiver = guard.data();
    if (!receiver)
        return;
    // The event is posted to the receiver itself, so Qt discards it if the receiver is destroyed
    // before it is delivered.
    QMetaObject::invokeMethod(
        receiver,
        [guard, fn = std::forward<Fn>(fn)]() mutable {
            if (guard)
                fn();
        },
        Qt::QueuedConnection);
}

// The same for a receiver given by pointer; call it on the receiver's thread, or from work that
// the receiver's own WorkerPool runs (which cannot outlive it).
template <typename Fn>
void postToMain(QObject* receiver, Fn&& fn)
{
    postToMain(QPointer<QObject>(receiver), std::forward<Fn>(fn));
}

// Runs `work()` on `pool`, then `done(result)` (or `done()` for work without a result) on the
// receiver's thread while `receiver` lives. `work` must only use what it captured by value or
// what outlives the pool.
template <typename Work, typename Done>
void runInBackground(WorkerPool& pool, TaskPriority priority, QObject* receiver, Work work, Done done)
{
    QtConcurrent::task([guard = QPointer<QObject>(receiver), work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            postToMain(guard, std::move(done));
        } else {
            auto result = work();
            postToMain(guard, [done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            });
        }
    })
        .onThreadPool(pool.pool())
        .withPriority(int(priority))
        .spawn(QtConcurrent::FutureResult::Ignore);
}

// Runs `work()` on `pool` with nothing to hand back.
template <typename Work>
void runInBackground(WorkerPool& pool, TaskPriority priority, Work work)
{
    QtConcurrent::task(std::move(work))
        .onThreadPool(pool.pool())
        .withPriority(int(priority))
        .spawn(QtConcurrent::FutureResult::Ignore);
}

}  // namespace dayloom
