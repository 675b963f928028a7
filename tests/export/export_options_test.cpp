/*
 * Checks the export's option logic without a window or an export run: the defaults, which choices
 * the settings keep and how they come back onto the defaults, the fixed size of each output shape,
 * and which photos each range keeps. The range test passes a fixed today to photosToExport, so
 * "this year" and "last 12 months" are measured from a known day and not from the clock. It also
 * checks how photos left out by id, or by an adjustment, combine with a range.
 */
#include "export/export_options.h"

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// Builds a record-only photo with a fresh id, dated at noon on `day` through referenceSecondsFrom
// and named after the ISO day, such as 2025-12-15.jpg, so only its date decides which range keeps
// it.
Photo photoOn(QDate day)
{
    Photo photo;
    photo.id = QUuid::createUuid();
    photo.date = referenceSecondsFrom(QDateTime(day, QTime(12, 0)));
    photo.filename = day.toString(Qt::ISODate) + QStringLiteral(".jpg");
    return photo;
}

TEST(ExportOptionsTest, TheDefaultsAreTheExportOfBefore)
{
    const ExportOptions options;
    EXPECT_EQ(options.fps, 10);
    EXPECT_TRUE(options.alignEyes);
    EXPECT_EQ(options.framing, Framing::Black);
    EXPECT_FALSE(options.dateStamp);
    EXPECT_FALSE(options.evenOutLight);
    EXPECT_EQ(options.shape, OutputShape::Automatic);
    EXPECT_EQ(options.range, PhotoRange::All);
}

// The settings keep a choice only while it differs from its default, and give back what they
// kept; a text the export does not know leaves the default.
TEST(ExportOptionsTest, RememberedChoicesAreThoseThatDifferAndComeBack)
{
    // Options equal to the defaults differ in nothing, so no choice is remembered.
    EXPECT_EQ(rememberedChoices(ExportOptions{}), ExportChoices{});
    // Starts from default options and applies one change, so each case differs from the defaults
    // only in what its lambda sets.
    const auto with = [](auto change) {
        ExportOptions options;
        change(options);
        return options;
    };
    // Read from the cases, ExportChoices holds framing, date stamp, stamp position, even light and
    // shape, in that order. The stamp position is kept even without a stamp, and fps and range are
    // never kept, so the last case remembers nothing.
    const struct {
        const char* name;
        ExportOptions options;
        ExportChoices remembered;
    } cases[] = {
        {"crop", with([](ExportOptions& o) { o.framing = Framing::Crop; }), {QStringLiteral("crop"), {}, {}, {}, {}}},
        {"blurred square", with([](ExportOptions& o) { o.framing = Framing::Blurred; o.shape = OutputShape::Square; }),
         {QStringLiteral("blurred"), {}, {}, {}, QStringLiteral("square")}},
        {"stamp bottom left, even light",
         with([](ExportOptions& o) {
             o.dateStamp = true;
             o.stampPosition = StampPosition::BottomLeft;
             o.evenOutLight = true;
         }),
         {{}, true, QStringLiteral("bottomLeft"), true, {}}},
        {"portrait, centred stamp position without a stamp",
         with([](ExportOptions& o) { o.shape = OutputShape::Portrait; o.stampPosition = StampPosition::BottomCentre; }),
         {{}, {}, QStringLiteral("bottomCentre"), {}, QStringLiteral("portrait")}},
        {"landscape", with([](ExportOptions& o) { o.shape = OutputShape::Landscape; }),
         {{}, {}, {}, {}, QStringLiteral("landscape")}},
        {"what is not remembered", with([](ExportOptions& o) { o.fps = 24; o.range = PhotoRange::ThisYear; }), {}},
    };
    // Each case goes both ways: options to choices, then those choices laid onto fresh defaults
    // must give back the five remembered fields. Fps and range are not compared because they are
    // not remembered.
    for (const auto& c : cases) {
        EXPECT_EQ(rememberedChoices(c.options), c.remembered) << c.name;
        const ExportOptions back = withRememberedChoices(ExportOptions{}, c.remembered);
        EXPECT_EQ(back.framing, c.options.framing) << c.name;
        EXPECT_EQ(back.dateStamp, c.options.dateStamp) << c.name;
        EXPECT_EQ(back.stampPosition, c.options.stampPosition) << c.name;
        EXPECT_EQ(back.evenOutLight, c.options.evenOutLight) << c.name;
        EXPECT_EQ(back.shape, c.options.shape) << c.name;
    }
    // "sepia", "top" and "round" match no known text, so every field keeps its default and the
    // whole options equal the defaults.
    const ExportOptions unknown =
        withRememberedChoices(ExportOptions{}, {QStringLiteral("sepia"), {}, QStringLiteral("top"), {}, QStringLiteral("round")});
    EXPECT_EQ(unknown, ExportOptions{});
}

TEST(ExportOptionsTest, ShapesHaveTheirSizes)
{
    // Automatic has no fixed size; the other three are built from 1080 and 1920.
    EXPECT_EQ(outputSizeFor(OutputShape::Automatic), std::nullopt);
    EXPECT_EQ(outputSizeFor(OutputShape::Portrait), QSize(1080, 1920));
    EXPECT_EQ(outputSizeFor(OutputShape::Landscape), QSize(1920, 1080));
    EXPECT_EQ(outputSizeFor(OutputShape::Square), QSize(1080, 1080));
}

TEST(ExportOptionsTest, RangesKeepThePhotosOfTheirDays)
{
    // The days sit on the edges of each range measured from 15 December 2026: 15 December 2025 is
    // exactly a year back and is not in the last 12 months, while the 16th is. 31 December 2025
    // and 1 January 2026 straddle the start of this year.
    const QDate today(2026, 12, 15);
    const std::vector<QDate> days = {QDate(2024, 6, 1),   QDate(2025, 12, 15), QDate(2025, 12, 16),
                                     QDate(2025, 12, 31), QDate(2026, 1, 1),   QDate(2026, 12, 15)};
    PhotoList photos;
    for (const QDate& day : days)
        photos.push_back(photoOn(day));
    const auto options = [](PhotoRange range, QDate from = {}, QDate to = {}) {
        ExportOptions o;
        o.range = range;
        o.customFrom = from;
        o.customTo = to;
        return o;
    };
    // Custom ranges include both end days. An invalid start leaves the start open, so 2024-06-01
    // and 2025-12-15 remain; a start after the end keeps nothing.
    const struct {
        const char* name;
        ExportOptions options;
        std::vector<int> kept;  // indexes into `days`
    } cases[] = {
        {"all", options(PhotoRange::All), {0, 1, 2, 3, 4, 5}},
        {"this year", options(PhotoRange::ThisYear), {4, 5}},
        {"last 12 months", options(PhotoRange::Last12Months), {2, 3, 4, 5}},
        {"custom, both ends included", options(PhotoRange::Custom, QDate(2025, 12, 15), QDate(2025, 12, 31)), {1, 2, 3}},
        {"custom, open start", options(PhotoRange::Custom, QDate(), QDate(2025, 12, 15)), {0, 1}},
        {"custom, backwards", options(PhotoRange::Custom, QDate(2026, 1, 1), QDate(2025, 1, 1)), {}},
    };
    for (const auto& c : cases) {
        // Each kept photo is mapped back to its index in `photos`, so the comparison checks both
        // which photos are kept and that their order is kept.
        const PhotoList kept = photosToExport(photos, c.options, {}, today);
        std::vector<int> indexes;
        for (const Photo& photo : kept)
            indexes.push_back(int(std::find(photos.begin(), photos.end(), photo) - photos.begin()));
        EXPECT_EQ(indexes, c.kept) << c.name;
    }
    // Photos left out stay out of every range.
    ExportOptions leavingOut = options(PhotoRange::All);
    // Photos 1 and 4 are left out by id, so All keeps 0, 2, 3 and 5.
    leavingOut.leftOutPhotos = {photos[1].id, photos[4].id};
    EXPECT_EQ(photosToExport(photos, leavingOut, {}, today), (PhotoList{photos[0], photos[2], photos[3], photos[5]}));
    // So do those the person left out of every time-lapse; other adjustments keep a photo in.
    PhotoAdjustments adjustments;
    // Only the adjustment whose last field is true takes photo 2 out. Photo 3's adjustment, with
    // points and false, keeps it, leaving 0, 3 and 5.
    adjustments[photos[2].id] = PhotoAdjustment{photos[2].id, {}, {}, {}, true};
    adjustments[photos[3].id] = PhotoAdjustment{photos[3].id, QPointF(1, 1), QPointF(9, 1), 1, false};
    EXPECT_EQ(photosToExport(photos, leavingOut, adjustments, today), (PhotoList{photos[0], photos[3], photos[5]}));
    // This year alone keeps 4 and 5; with photo 4 left out only 5 remains.
    leavingOut.range = PhotoRange::ThisYear;
    EXPECT_EQ(photosToExport(photos, leavingOut, {}, today), (PhotoList{photos[5]}));
}

}  // namespace
}  // namespace dayloom
