#include "platform/termination_signals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace dayloom;

// Each signal that would end the process at once reaches the main thread instead, as often as
// it comes; once the watcher is gone, the default handling is back.
TEST(TerminationSignals, EachEndingSignalIsToldOnTheMainThread)
{
    {
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isActive());
        QSignalSpy received(&watcher, &TerminationSignals::received);
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
            ASSERT_EQ(std::raise(signalNumber), 0);
            ASSERT_TRUE(received.wait(5000)) << signalNumber;
            EXPECT_EQ(received.takeLast().at(0).toInt(), signalNumber);
        }
        // Only one watcher at a time: a second one catches nothing and says so.
        TerminationSignals second;
        EXPECT_FALSE(second.isActive());
    }
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
