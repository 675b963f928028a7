#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace dayloom {

// postToMain() for callers on other threads: the guard was taken on the main thread, where the
// receiver lives, so no raw pointer to a possibly destroyed object is touched off that thread.
// `fn` runs on the main thread at its next turn, only if the receiver still exists then.
template <typename T, typename Fn>
void postToMainWhileAlive(const QPointer<T>& guard, Fn fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, fn = std::move(fn)]() mutable {
            if (guard)
                fn();
        },
        Qt::QueuedConnection);
}

}  // namespace dayloom
