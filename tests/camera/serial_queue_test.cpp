#include "camera/serial_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace dayloom {
namespace {

// Runs a callback when the last copy of it goes away: tells a test that a queued block was
// destroyed without being run.
struct OnRelease {
    std::function<void()> fn;
    ~OnRelease() { fn(); }
};

TEST(SerialQueueTest, RunsBlocksOneAtATimeInSubmissionOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("CameraControllerConfigQueue"));
    EXPECT_EQ(queue.label(), QStringLiteral("CameraControllerConfigQueue"));

    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    int running = 0;
    int maxRunning = 0;
    std::promise<void> done;
    constexpr int kBlocks = 200;
    // Blocks come from two threads; each thread's blocks must keep their order, and no two
    // blocks may overlap.
    auto submit = [&](int first) {
        for (int i = first; i < kBlocks; i += 2) {
            queue.async([&, i] {
                {
                    std::lock_guard lock(mutex);
                    maxRunning = std::max(maxRunning, ++running);
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                    EXPECT_TRUE(queue.isCurrent());
                }
                std::this_thread::yield();
                std::lock_guard lock(mutex);
                --running;
                if (order.size() == size_t(kBlocks))
                    done.set_value();
            });
        }
    };
    std::thread other(submit, 1);
    submit(0);
    other.join();
    done.get_future().wait();

    EXPECT_FALSE(queue.isCurrent());
    // The last block may still be leaving its lock; the worker must end before the locals go.
    queue.shutdown();
    EXPECT_EQ(maxRunning, 1);
    ASSERT_EQ(order.size(), size_t(kBlocks));
    for (int parity : {0, 1}) {
        int last = -1;
        for (int value : order) {
            if (value % 2 != parity)
                continue;
            EXPECT_GT(value, last);
            last = value;
        }
    }
    for (const std::thread::id& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(SerialQueueTest, ShutdownWaitsForTheRunningBlockAndDropsTheQueuedOnes)
{
    SerialQueue queue(QStringLiteral("test"));
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    bool runningBlockFinished = false;
    queue.async([&, gate] {
        started.set_value();
        gate.wait();
        runningBlockFinished = true;
    });
    started.get_future().wait();

    bool queuedBlockRan = false;
    // The queued block lets the running one finish when the queue drops it, so shutdown() can
    // only return if it dropped the block instead of running it.
    auto releaser = std::make_shared<OnRelease>();
    releaser->fn = [&] { release.set_value(); };
    queue.async([&, releaser] { queuedBlockRan = true; });
    releaser.reset();

    queue.shutdown();
    EXPECT_TRUE(runningBlockFinished);
    EXPECT_FALSE(queuedBlockRan);

    bool lateBlockRan = false;
    queue.async([&] { lateBlockRan = true; });
    queue.shutdown();
    EXPECT_FALSE(lateBlockRan);
}

}  // namespace
}  // namespace dayloom
