#include "store/thumbnail_cache.h"

#include <gtest/gtest.h>

using namespace dayloom;

TEST(ThumbnailCache, EvictsTheLeastRecentlyUsedBeyondEitherLimit)
{
    ThumbnailCache cache(3, 100);
    const QImage image(2, 2, QImage::Format_RGB32);
    cache.insert(QStringLiteral("a"), image, 10);
    cache.insert(QStringLiteral("b"), image, 10);
    cache.insert(QStringLiteral("c"), image, 10);
    ASSERT_TRUE(cache.object(QStringLiteral("a")).has_value());  // a is now the most recent
    cache.insert(QStringLiteral("d"), image, 10);                 // count limit: b goes
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_EQ(cache.count(), 3);

    cache.insert(QStringLiteral("e"), image, 85);  // cost limit: c, then a go
    EXPECT_FALSE(cache.contains(QStringLiteral("c")));
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));
    EXPECT_TRUE(cache.contains(QStringLiteral("d")));
    EXPECT_EQ(cache.totalCost(), 95);

    cache.insert(QStringLiteral("huge"), image, 101);  // never fits
    EXPECT_FALSE(cache.contains(QStringLiteral("huge")));

    cache.insert(QStringLiteral("d"), image, 5);  // replacing an entry updates its cost
    EXPECT_EQ(cache.totalCost(), 90);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}
