#pragma once

// QtTest's QTRY_ macros end a wait that runs out with a QtTest failure, which a GoogleTest run
// never sees: the test passed, with the rest of its body skipped. The same waits, failing the
// GoogleTest test instead. Include this rather than <QTest>.

#include <QTest>

#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(expr); }, timeout)) << "waited " << (timeout) << " ms for " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)               \
    do {                                                                 \
        QTest::qWaitFor([&] { return (expr) == (expected); }, timeout); \
        ASSERT_EQ(expr, expected) << "after waiting " << (timeout) << " ms"; \
    } while (false)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)
