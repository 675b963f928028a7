#pragma once

#include <QString>

#include <memory>

namespace dlib {
class shape_predictor;
}

namespace dayloom {

// Reads a shape predictor file that dlib::serialize wrote and gives the very predictor that
// dlib::deserialize gives, about five times sooner: the file is mapped and decoded in one pass
// instead of number by number through a stream. A file in a form this reader does not take (the
// old text encoding of numbers, another version, pixel positions that the public constructor
// cannot reproduce exactly) is handed to dlib::deserialize, whose verdict then holds. A file that
// nothing could read (it ends too soon, a count larger than the rest of the file could hold) or
// whose parts do not fit together (a tree reading a pixel that does not exist, leaves of the wrong
// size) fails at once, without allocating what the damaged counts claim.
// Null with `error` describing why when the file cannot be read. Any thread.
std::shared_ptr<const dlib::shape_predictor> readShapePredictor(const QString& path, QString* error);

}  // namespace dayloom
