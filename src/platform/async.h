#pragma once

// The one convention for asynchronous work in Dayloom: work runs on a thread pool and hands back
// a value; the continuation runs on the main thread, and only while its receiver still exists
// (the receiver plays the part of a weakly held owner or a task bound to a view).

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

namespace dayloom {

// Thread-pool priorities for background work; higher runs first when the pool is busy.
enum class TaskPriority { Utility = 0, UserInitiated = 1 };

// Runs `fn` on the main thread at its next turn. Callable from any thread.
template <typename Fn>
void runOnMain(Fn&& fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn), Qt::QueuedConnection);
}

// Runs `fn` on the main thread at its next turn, if the guarded object still exists then.
// Build the guard on the main thread (where the object lives); copy it anywhere.
template <typename T, typename Fn>
void postToMain(QPointer<T> guard, Fn&& fn)
{
    runOnMain([guard, fn = std::forward<Fn>(fn)]() mutable {
        if (guard)
            fn();
    });
}

// The same for a receiver given by pointer; call it on the receiver's (main) thread.
template <typename Fn>
void postToMain(QObject* receiver, Fn&& fn)
{
    postToMain(QPointer<QObject>(receiver), std::forward<Fn>(fn));
}

// Wraps `fn` into a callback that may be called on any thread with `Args`; it forwards the call
// to the main thread and runs it there only while `receiver` lives. Create it on the main thread.
template <typename... Args, typename Fn>
auto mainThreadCallback(QObject* receiver, Fn fn)
{
    return [guard = QPointer<QObject>(receiver), fn = std::move(fn)](Args... args) {
        postToMain(guard, [fn, args...]() mutable { fn(std::move(args)...); });
    };
}

// Runs `work()` on `pool`, then `done(result)` on the main thread while `receiver` lives.
// `work` must only use what it captured by value.
template <typename Work, typename Done>
void runInBackground(QThreadPool& pool, TaskPriority priority, QObject* receiver, Work work, Done done)
{
    QPointer<QObject> guard(receiver);
    pool.start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            using Result = std::invoke_result_t<Work&>;
            Result result = work();
            postToMain(guard, [done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            });
        },
        int(priority));
}

// The same on the global pool.
template <typename Work, typename Done>
void runInBackground(TaskPriority priority, QObject* receiver, Work work, Done done)
{
    runInBackground(*QThreadPool::globalInstance(), priority, receiver, std::move(work), std::move(done));
}

}  // namespace dayloom
