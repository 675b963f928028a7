#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace dayloom::test {

// Starts an asynchronous operation that reports through a callback and runs the event loop until
// it has (or `timeoutMs` passed). `start` receives a receiver object and the callback to pass on.
template <typename T>
std::optional<T> awaitResult(const std::function<void(QObject* receiver, std::function<void(T)> done)>& start,
                             int timeoutMs = 10000)
{
    QObject receiver;
    QEventLoop loop;
    std::optional<T> result;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    start(&receiver, [&](T value) {
        result = std::move(value);
        loop.quit();
    });
    if (!result)
        loop.exec();
    return result;
}

}  // namespace dayloom::test
