#pragma once

#include "face/shape_predictor.h"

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
// what damaged counts claim.
//
// Damage that still reads as a model (one flipped bit of a number moves the points a little, and
// once moved an eye by five pixels) only shows in the bytes: a file of the size of the model
// that libdlib-data installs must be that model, its SHA-256 taken over the bytes as they are
// read. A file of another size may be another version of the model, as a distribution may ship
// one, and is held only to the checks above.
//
// A model read and accepted this way is kept flat in the user's cache folder, and a later read of
// the same, unchanged file (same path, size, times, inode) takes it from there in a few large
// reads, guarded by a CRC-32C, without parsing or hashing the original: for the 68-point model
// 22 ms of CPU instead of 186 ms (the read that makes the cache takes about 250 ms). See
// shape_predictor_cache.h; a cache that is missing, stale, damaged or cannot be written only
// costs that speed.
//
// Null with `error` describing why when the file cannot be read, and `damaged` (when given) true
// when it was read but is no working or no intact model. Any thread.
std::shared_ptr<const ShapePredictor> readShapePredictor(const QString& path, QString* error, bool* damaged = nullptr);

// The 68-point face landmark model of Debian's libdlib-data 19.24+dfsg-1, as installed at
// /usr/share/dlib/shape_predictor_68_face_landmarks.dat: its size in bytes and its SHA-256.
inline constexpr qint64 kLandmarkModelSize = 99693937;
inline constexpr char kLandmarkModelSha256[] = "fbdc2cb80eb9aa7a758672cbfdda32ba6300efe9b6e6c7a299ff7e736b11b92f";

}  // namespace dayloom
