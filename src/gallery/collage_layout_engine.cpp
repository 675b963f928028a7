/*
 * Lays photos into justified rows. makeRows walks the list once, adding photos to the current row
 * while the height that would make them fill the container width is still above the target. It
 * then gives every tile of the row that height and a width of its display ratio times it.
 * fillingHeight and displayRatio feed both the row choice and the tile sizes, so tiles and rows
 * always agree.
 */
#include "gallery/collage_layout_engine.h"

#include <algorithm>
#include <cmath>

namespace dayloom::GalleryCollageLayoutEngine {
namespace {

constexpr double kNarrowestRatio = 0.45;
constexpr double kWidestRatio = 2.2;
// Last rows shorter than this many photos are capped at the target height.
constexpr size_t kUncappedLastRowLength = 4;

// The height at which photos [first, last) fill `width` exactly.
double fillingHeight(const PhotoList& photos, size_t first, size_t last, const AspectRatios& ratios, double width,
                     double spacing)
{
    double sum = 0;
    for (size_t i = first; i < last; ++i)
        sum += displayRatio(photos[i], ratios);
    // At height h the row is h times the summed ratios plus the gaps, so h = (width − gaps) / sum:
    // width 1000, spacing 10, ratios 1.5 and 1 give 990 / 2.5 = 396. Callers pass last > first,
    // and each ratio is at least 0.45, so the sum is never zero.
    return (width - double(last - first - 1) * spacing) / sum;
}

}  // namespace

double displayRatio(const Photo& photo, const AspectRatios& aspectRatios)
{
    const auto found = aspectRatios.constFind(photo.id);
    if (found == aspectRatios.constEnd() || !std::isfinite(*found) || *found <= 0)
        return 1.0;
    return std::clamp(*found, kNarrowestRatio, kWidestRatio);
}

std::vector<Row> makeRows(const PhotoList& photos, const AspectRatios& aspectRatios, double containerWidth,
                          double spacing, double targetRowHeight, double minimumRowHeight)
{
    std::vector<Row> rows;
    const size_t count = photos.size();
    // Written as !(x > 0) so that a NaN width also yields no rows.
    if (!(containerWidth > 0) || count == 0)
        return rows;
    size_t next = 0;
    int rowID = 0;
    while (next < count) {
        const size_t first = next;
        double height = 0;
        // With width 1000, no spacing, target 200 and square photos, the candidate heights are
        // 1000, 500, 333, 250 and 200. At the fifth the height reaches the target and the row
        // closes with five photos at 200.
        for (;;) {
            const double candidate = fillingHeight(photos, first, next + 1, aspectRatios, containerWidth, spacing);
            // A second photo that would push the row below the minimum starts the next row.
            if (next + 1 - first > 1 && minimumRowHeight > candidate)
                break;
            ++next;
            height = candidate;
            if (next >= count || targetRowHeight >= height)
                break;
        }
        const size_t length = next - first;
        const double filling = fillingHeight(photos, first, next, aspectRatios, containerWidth, spacing);
        const bool isLast = next == count;
        // A last row of fewer than four photos would blow up: two squares in width 1000 fill at
        // 500, so they stay at 200 and the row stops short of the width.
        const double rowHeight =
            isLast && length < kUncappedLastRowLength ? std::min(targetRowHeight, filling) : filling;
        Row row{rowID++, {}, rowHeight};
        row.tiles.reserve(length);
        for (size_t i = first; i < next; ++i)
            row.tiles.push_back(
                Tile{photos[i].id, photos[i], displayRatio(photos[i], aspectRatios) * rowHeight, rowHeight});
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace dayloom::GalleryCollageLayoutEngine
