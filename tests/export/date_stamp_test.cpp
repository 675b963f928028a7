/*
 * Checks DateStamp, which draws a date in white text with a darkening shadow near the bottom of a
 * frame. The placement tests stamp a copy of a synthetic face image and compare it with the
 * untouched original. They then check the bounding box of the changed pixels for horizontal band,
 * vertical band and height, and count white and darkened pixels inside it. Separate tests cover
 * the locale's date text from the static dateText. They also check that one DateStamp lays out
 * each distinct date once, counted by renderedCount.
 */
#include "export/date_stamp.h"
#include "frame_finishing_fixture.h"

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// One placement case: the output size, the stamp position, and the horizontal band it must stay
// in, as fractions of the output width.
struct StampCase {
    const char* name;
    QSize output;
    StampPosition position;
    // The share of the width where the stamp must lie, from and to.
    double from;
    double to;
};

class DateStampPlacement : public ::testing::TestWithParam<StampCase> {};

TEST_P(DateStampPlacement, TheStampIsInItsCornerAndNowhereElse)
{
    const StampCase& c = GetParam();
    // The untouched image is kept so that differenceBounds can isolate exactly the pixels the
    // stamp changed.
    const QImage plain = test::faceLikeImage(c.output);
    QImage stamped = plain;
    DateStamp stamp(c.output, c.position, QLocale(QLocale::English, QLocale::UnitedKingdom));
    stamp.draw(stamped, QDate(2026, 12, 15));
    test::keepForLooking(stamped, QStringLiteral("stamp-%1").arg(QLatin1String(c.name)));

    // An empty rectangle means nothing was drawn, so the test stops here rather than checking
    // bounds of an empty rectangle.
    const QRect changed = test::differenceBounds(plain, stamped);
    ASSERT_FALSE(changed.isEmpty());
    const double w = c.output.width();
    const double h = c.output.height();
    // For portrait-right, with a width of 360, the changed area must start at x ≥ 90 and end at x
    // ≤ 360.
    EXPECT_GE(changed.left(), w * c.from) << c.name;
    EXPECT_LE(changed.right(), w * c.to) << c.name;
    // In the bottom band, clear of the very edge.
    EXPECT_GE(changed.top(), h * 0.85) << c.name;
    // For a 640-pixel-tall output, the changed rows must lie between 544 and 637.
    EXPECT_LT(changed.bottom(), h - 2) << c.name;
    // Tall enough to read once the video is scaled down to a phone.
    EXPECT_GE(changed.height(), std::min(w, h) * 0.04) << c.name;
    // White text: some pixels are white, and the shadow darkens others.
    int white = 0;
    int darkened = 0;
    // Only the changed rectangle is scanned. A pixel counts as white if all three channels exceed
    // 245, and as darkened if its grey value is more than 10 below the same pixel in the plain
    // image.
    for (int y = changed.top(); y <= changed.bottom(); ++y)
        for (int x = changed.left(); x <= changed.right(); ++x) {
            const QRgb p = stamped.pixel(x, y);
            white += qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245 ? 1 : 0;
            darkened += qGray(p) < qGray(plain.pixel(x, y)) - 10 ? 1 : 0;
        }
    EXPECT_GT(white, 50) << c.name;
    EXPECT_GT(darkened, 50) << c.name;
}

// Test parameter names may only hold letters, digits and underscores, so the generator turns
// "portrait-left" into "portrait_left".
INSTANTIATE_TEST_SUITE_P(
    Corners, DateStampPlacement,
    ::testing::Values(StampCase{"portrait-left", QSize(360, 640), StampPosition::BottomLeft, 0.0, 0.75},
                      StampCase{"portrait-centre", QSize(360, 640), StampPosition::BottomCentre, 0.1, 0.9},
                      StampCase{"portrait-right", QSize(360, 640), StampPosition::BottomRight, 0.25, 1.0},
                      StampCase{"landscape-left", QSize(640, 360), StampPosition::BottomLeft, 0.0, 0.5},
                      StampCase{"landscape-centre", QSize(640, 360), StampPosition::BottomCentre, 0.25, 0.75},
                      StampCase{"landscape-right", QSize(640, 360), StampPosition::BottomRight, 0.5, 1.0}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// At a width of 640, the centred stamp's middle must be within 3 pixels of x = 320. The left stamp
// must start at x ≥ 5 and the right stamp must end at x ≤ 634.
TEST(DateStampTest, CentredStampsAreCentredAndSidesKeepAMargin)
{
    const QSize output(640, 360);
    const QImage plain = test::faceLikeImage(output);
    const struct {
        StampPosition position;
    } cases[] = {{StampPosition::BottomLeft}, {StampPosition::BottomCentre}, {StampPosition::BottomRight}};
    // Filled in the order of cases: 0 is left, 1 is centre and 2 is right.
    QRect bounds[3];
    for (int i = 0; i < 3; ++i) {
        QImage stamped = plain;
        DateStamp(output, cases[i].position, QLocale(QLocale::English, QLocale::UnitedStates))
            .draw(stamped, QDate(2026, 3, 4));
        bounds[i] = test::differenceBounds(plain, stamped);
    }
    EXPECT_NEAR(bounds[1].center().x(), output.width() / 2.0, 3);
    EXPECT_GE(bounds[0].left(), 5);
    EXPECT_LE(bounds[2].right(), output.width() - 6);
    // The same text, so the same width wherever it goes.
    EXPECT_NEAR(bounds[0].width(), bounds[2].width(), 1);
}

TEST(DateStampTest, TheDateIsTheLocalesLongFormatWithoutTheWeekday)
{
    const QDate date(2026, 12, 15);
    const struct {
        QLocale locale;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "15 December 2026"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "December 15, 2026"},
        {QLocale(QLocale::German, QLocale::Germany), "15. Dezember 2026"},
        {QLocale(QLocale::French, QLocale::France), "15 décembre 2026"},
    };
    // dateText is static, so formatting is checked without drawing anything.
    for (const auto& c : cases)
        EXPECT_EQ(DateStamp::dateText(date, c.locale), QString::fromUtf8(c.text)) << c.locale.name().toStdString();
}

TEST(DateStampTest, EachDifferentDateIsLaidOutOnce)
{
    const QSize output(320, 180);
    DateStamp stamp(output, StampPosition::BottomRight, QLocale(QLocale::English, QLocale::UnitedKingdom));
    QImage first = test::faceLikeImage(output);
    QImage again = first;
    QImage other = first;
    stamp.draw(first, QDate(2026, 1, 1));
    stamp.draw(again, QDate(2026, 1, 1));
    // The second draw of the same date must not lay the text out again, yet it must give identical
    // pixels.
    EXPECT_EQ(stamp.renderedCount(), 1u);
    EXPECT_EQ(first, again);
    stamp.draw(other, QDate(2026, 1, 2));
    EXPECT_EQ(stamp.renderedCount(), 2u);
    EXPECT_NE(first, other);
    // An invalid date draws nothing.
    QImage none = test::faceLikeImage(output);
    stamp.draw(none, QDate());
    // This relies on faceLikeImage giving the same pixels each time for the same size.
    EXPECT_EQ(none, test::faceLikeImage(output));
}

}  // namespace
}  // namespace dayloom
