#include "camera/serial_queue.h"

#include <pthread.h>

namespace dayloom {

SerialQueue::SerialQueue(QString label) : label_(std::move(label))
{
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    shutdown();
}

void SerialQueue::async(std::function<void()> block)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::shutdown()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(blocks_);
    }
    // Dropped outside the lock and before the join: their captures may own things whose
    // destructors take other locks or let the running block finish.
    dropped.clear();
    wake_.notify_one();
    if (worker_.joinable())
        worker_.join();
}

void SerialQueue::run()
{
    // Thread names are limited to 15 characters; the start of the label is enough to spot it.
    pthread_setname_np(pthread_self(), label_.left(15).toUtf8().constData());
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (stopping_)
                return;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
    }
}

}  // namespace dayloom
