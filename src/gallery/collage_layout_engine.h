#pragma once

#include "store/photo.h"

#include <QHash>
#include <QUuid>

#include <vector>

namespace dayloom {

// Justified rows: tiles keep each photo's aspect ratio, share one height per row, and together
// fill the width exactly (a short last row keeps at most the target height instead).
// Pure functions, callable from any thread.
namespace GalleryCollageLayoutEngine {

struct Tile {
    QUuid id;  // the photo's id
    Photo photo;
    double width = 0;   // points
    double height = 0;  // points, the row's height
};

struct Row {
    int id = 0;  // position in one layout run
    std::vector<Tile> tiles;
    double height = 0;
};

// Width divided by height, keyed by photo id.
using AspectRatios = QHash<QUuid, double>;

// The ratio a photo is laid out with: 1 when unknown or not a finite positive number, else
// clamped to [0.45, 2.2].
double displayRatio(const Photo& photo, const AspectRatios& aspectRatios);

std::vector<Row> makeRows(const PhotoList& photos, const AspectRatios& aspectRatios, double containerWidth,
                          double spacing, double targetRowHeight, double minimumRowHeight);

}  // namespace GalleryCollageLayoutEngine

}  // namespace dayloom
