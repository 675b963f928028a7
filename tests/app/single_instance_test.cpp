/*
 * Checks that a SingleInstance claiming a key refuses a second claim on that key and makes the
 * first one emit activationRequested. It also checks that an instance destroyed while holding its
 * claim leaves the key free for the next launch.
 */
#include "app/single_instance.h"

#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

using namespace dayloom;

TEST(SingleInstance, ASecondLaunchAsksTheFirstToComeForward)
{
    // A fresh UUID in the key keeps each run's claim apart from any other holder of a similar key.
    const QString key = QStringLiteral("dayloom-test-") + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    SingleInstance second(key);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(activated.wait(5000));
    EXPECT_EQ(activated.count(), 1);
}

TEST(SingleInstance, AStaleSocketDoesNotBlockTheNextLaunch)
{
    const QString key = QStringLiteral("dayloom-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        SingleInstance crashed(key);
        ASSERT_TRUE(crashed.claim());
    }
    SingleInstance next(key);
    EXPECT_TRUE(next.claim());
}
