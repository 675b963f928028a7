#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dayloom {

// A serial work queue: one worker thread runs the submitted blocks one at a time, in the order
// they were submitted. Thread-safe; blocks may submit further blocks.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Same as shutdown().
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // Queues `block` and returns at once. Any thread. After shutdown() blocks are dropped.
    void async(std::function<void()> block);

    // True on the queue's own worker thread.
    bool isCurrent() const;

    // Drops the blocks that have not started, waits for the running one to finish and ends the
    // worker. Must not be called from a block. Idempotent.
    void shutdown();

private:
    void run();

    const QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace dayloom
