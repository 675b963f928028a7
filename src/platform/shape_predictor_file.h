#pragma once

#include "platform/shape_predictor.h"

#include <QString>

#include <memory>

namespace dayloom {

// Reads a shape predictor file that dlib::serialize wrote into a predictor that predicts what
// dlib::deserialize's does, in a fraction of the time: the file is decoded in one pass over large
// pieces instead of number by number through a stream, the leaves straight into their block. A
// file in a form this reader does not take (the old text encoding of numbers, another version, an
// integer of a size dlib does not write) is handed to dlib::deserialize, whose verdict then holds.
// A file that nothing could read (it ends too soon, a count larger than the rest of the file could
// hold) or whose parts do not fit together (a tree comparing a pixel that does not exist, leaves
// of the wrong size: dlib would read past them when predicting) fails at once, without allocating
// what damaged counts claim. Null with `error` describing why when the file cannot be read. Any
// thread.
std::shared_ptr<const ShapePredictor> readShapePredictor(const QString& path, QString* error);

}  // namespace dayloom
