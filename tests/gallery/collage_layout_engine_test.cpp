/*
 * Checks that makeRows breaks an ordered photo list into collage rows, taking each photo's aspect
 * ratio from a map keyed by photo id, and that displayRatio clamps ratios. photosWithRatios builds
 * each input. A parameterised suite compares whole layouts against expected row heights and tile
 * widths. The other tests cover widths that allow no layout, the fill and minimum-height rules
 * over many photos, and the clamp bounds.
 */
#include "gallery/collage_layout_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dayloom;
using namespace dayloom::GalleryCollageLayoutEngine;

namespace {

constexpr double kMissing = -1000;  // marks a photo without an entry in the ratio map
// A full row of n tiles shares 720 − (n − 1) units, so each expected height below is that width
// divided by the sum of the row's ratios.
constexpr double kWidth = 720, kSpacing = 1, kTarget = 168, kMinimum = 72;

struct Layout {
    PhotoList photos;
    AspectRatios ratios;
};

Layout photosWithRatios(const std::vector<double>& ratios)
{
    Layout layout;
    for (double ratio : ratios) {
        Photo photo{QUuid::createUuid(), double(layout.photos.size()), QString()};
        // kMissing leaves the photo out of the map; every other value, NaN, −1 and 0 included, is
        // inserted as given.
        if (ratio != kMissing)
            layout.ratios.insert(photo.id, ratio);
        layout.photos.push_back(photo);
    }
    return layout;
}

struct RowShape {
    double height;
    std::vector<double> widths;
};

// One parameter set: a name for the test and its failure output, the ratios, the layout width and
// the rows expected.
struct LayoutCase {
    const char* name;
    std::vector<double> ratios;
    double width;
    std::vector<RowShape> rows;
};

// Makes gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class MakeRows : public ::testing::TestWithParam<LayoutCase> {};

}  // namespace

TEST_P(MakeRows, BuildsTheRowsOfTheRule)
{
    const LayoutCase& c = GetParam();
    const Layout input = photosWithRatios(c.ratios);
    const std::vector<Row> rows = makeRows(input.photos, input.ratios, c.width, kSpacing, kTarget, kMinimum);
    ASSERT_EQ(rows.size(), c.rows.size());
    // A running index over all tiles checks that no photo is dropped, repeated or reordered.
    size_t photo = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        EXPECT_EQ(rows[r].id, int(r));
        EXPECT_NEAR(rows[r].height, c.rows[r].height, 1e-3);
        ASSERT_EQ(rows[r].tiles.size(), c.rows[r].widths.size());
        for (size_t t = 0; t < rows[r].tiles.size(); ++t) {
            const Tile& tile = rows[r].tiles[t];
            EXPECT_NEAR(tile.width, c.rows[r].widths[t], 1e-3);
            EXPECT_DOUBLE_EQ(tile.height, rows[r].height);
            // Order is kept across and within rows.
            EXPECT_EQ(tile.id, input.photos[photo].id);
            EXPECT_EQ(tile.photo, input.photos[photo]);
            ++photo;
        }
    }
    EXPECT_EQ(photo, input.photos.size());
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, MakeRows,
    ::testing::Values(
        LayoutCase{"sevenUnknown", std::vector<double>(7, kMissing), kWidth,
                   {{143.2, std::vector<double>(5, 143.2)}, {168, {168, 168}}}},
        LayoutCase{"nineUnknown", std::vector<double>(9, kMissing), kWidth,
                   {{143.2, std::vector<double>(5, 143.2)}, {179.25, std::vector<double>(4, 179.25)}}},
        LayoutCase{"mixedRatios", {1.5, 1.5, 0.75, 1.0, 1.0, 1.0}, kWidth,
                   {{717 / 4.75, {1.5 * 717 / 4.75, 1.5 * 717 / 4.75, 0.75 * 717 / 4.75, 717 / 4.75}},
                    {168, {168, 168}}}},
        LayoutCase{"clampedAndInvalidRatios",
                   {0.3, 5.0, kMissing, std::numeric_limits<double>::quiet_NaN(), -1, 0}, kWidth,
                   // 0.45 + 2.2 + 1 + 1 = 4.65 fills 717 at ≈154.19; the last two are squares.
                   {{717 / 4.65, {0.45 * 717 / 4.65, 2.2 * 717 / 4.65, 717 / 4.65, 717 / 4.65}},
                    {168, {168, 168}}}},
        LayoutCase{"singleSquare", {1.0}, kWidth, {{168, {168}}}},
        LayoutCase{"singleWide", {2.2}, kWidth, {{168, {2.2 * 168}}}},
        LayoutCase{"singleOnNarrowWidth", {2.0}, 100, {{50, {100}}}},
        LayoutCase{"fourSquaresUncapped", std::vector<double>(4, 1.0), kWidth,
                   {{179.25, std::vector<double>(4, 179.25)}}},
        LayoutCase{"narrowWidthSinglePhotoRows", {0.45, 2.2, 1, 1}, 100,
                   {{100 / 0.45, {100}}, {100 / 2.2, {100}}, {100, {100}}, {100, {100}}}},
        LayoutCase{"infiniteRatioIsSquare", {std::numeric_limits<double>::infinity()}, kWidth, {{168, {168}}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(MakeRowsInput, NothingToLayOut)
{
    const Layout some = photosWithRatios({1, 1});
    // No rows come back for an empty list, nor for a zero, negative or NaN width, even when the
    // photos have ratios.
    EXPECT_TRUE(makeRows({}, {}, kWidth, kSpacing, kTarget, kMinimum).empty());
    EXPECT_TRUE(makeRows(some.photos, some.ratios, 0, kSpacing, kTarget, kMinimum).empty());
    EXPECT_TRUE(makeRows(some.photos, some.ratios, -5, kSpacing, kTarget, kMinimum).empty());
    EXPECT_TRUE(makeRows(some.photos, some.ratios, std::numeric_limits<double>::quiet_NaN(), kSpacing, kTarget,
                         kMinimum)
                    .empty());
}

TEST(MakeRowsInput, FullRowsFillTheWidthAndRespectTheMinimum)
{
    std::vector<double> ratios;
    // 37 is coprime to 23, so every 23 photos cover each offset 0..22. The ratios therefore run
    // from 0.3 to 2.5, with some beyond the clamp at both ends.
    for (int i = 0; i < 200; ++i)
        ratios.push_back(0.3 + (i * 37 % 23) / 10.0);
    const Layout input = photosWithRatios(ratios);
    for (double width : {100.0, 333.3, 720.0, 1500.0}) {
        const std::vector<Row> rows = makeRows(input.photos, input.ratios, width, kSpacing, kTarget, kMinimum);
        ASSERT_FALSE(rows.empty());
        for (size_t r = 0; r + 1 < rows.size(); ++r) {
            double used = double(rows[r].tiles.size() - 1) * kSpacing;
            for (const Tile& tile : rows[r].tiles)
                used += tile.width;
            EXPECT_NEAR(used, width, 1e-6) << "width " << width << " row " << r;
            // Only rows of several tiles must reach kMinimum; a lone wide photo on a narrow width
            // can be lower.
            if (rows[r].tiles.size() > 1) {
                EXPECT_GE(rows[r].height, kMinimum);
            }
        }
    }
}

TEST(DisplayRatio, ClampsAtBothEnds)
{
    // 0.4500001 is just inside the lower bound and is kept; 2.2000001 is just above the upper
    // bound and is cut to 2.2.
    const Layout input = photosWithRatios({0.45, 0.4500001, 2.2, 2.2000001, 1.3});
    EXPECT_DOUBLE_EQ(displayRatio(input.photos[0], input.ratios), 0.45);
    EXPECT_DOUBLE_EQ(displayRatio(input.photos[1], input.ratios), 0.4500001);
    EXPECT_DOUBLE_EQ(displayRatio(input.photos[2], input.ratios), 2.2);
    EXPECT_DOUBLE_EQ(displayRatio(input.photos[3], input.ratios), 2.2);
    EXPECT_DOUBLE_EQ(displayRatio(input.photos[4], input.ratios), 1.3);
}
