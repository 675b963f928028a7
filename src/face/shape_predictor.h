#pragma once

#include "platform/huge_page_memory.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>
#include <dlib/geometry/vector.h>
#include <dlib/image_processing/full_object_detection.h>
#include <dlib/matrix.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace dayloom {

// An 8-bit grey image read one pixel at a time, as the landmark model reads it: a few thousand of
// its pixels per face, so an image whose pixels are only worked out when read (see SampledChip)
// serves as well as a whole one.
struct GrayPixels {
    long rows = 0;
    long columns = 0;
    std::function<unsigned char(long x, long y)> at;  // inside the image only
};

// dlib's cascade of regression trees (the landmark model of dlib::shape_predictor) with its trees
// laid out flat: every leaf of every tree in one block of huge pages. dlib keeps each leaf, some
// 550 bytes, in an allocation of its own; the 68-point model is 120,000 of them, which cost its
// reading 17,000 page faults and cost each prediction a TLB miss on nearly every leaf it adds.
// Predictions are dlib's, bit for bit. Nothing changes after construction, so any number of
// threads may predict at once.
class ShapePredictor {
public:
    // Tree nodes compare two feature pixels of their cascade: first − second > threshold goes left.
    struct Split {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        float threshold = 0;
    };
    // A binary tree: its splits in breadth-first order in `splits`, and its leaves, one more than
    // its splits, each a vector of the mean shape's size, in `leafValues`. A walk down from the
    // first split by index (children of n at 2n + 1 and 2n + 2) ends on one of them in any case.
    struct Tree {
        std::size_t firstSplit = 0;
        std::size_t splitCount = 0;
        std::size_t firstLeafValue = 0;
    };
    // The feature pixels of a cascade, each an offset from a point of the mean shape, and its trees.
    struct Cascade {
        std::vector<unsigned long> anchors;
        std::vector<dlib::vector<float, 2>> offsets;
        std::vector<Tree> trees;
    };
    struct Parts {
        dlib::matrix<float, 0, 1> meanShape;  // x, y of each point, in the face box's unit square
        std::vector<Cascade> cascades;
        std::vector<Split> splits;
        std::unique_ptr<HugePageMemory> leafValues;  // floats
        std::size_t leafValueCount = 0;
    };

    // Takes parts that fit together: every index inside what it indexes, every leaf of the mean
    // shape's size. Throws std::invalid_argument naming what does not fit; predicting with such
    // parts would read outside them.
    explicit ShapePredictor(Parts parts);

    unsigned long pointCount() const { return static_cast<unsigned long>(meanShape_.size() / 2); }

    // The points of the face in `box` of `image`, as dlib::shape_predictor gives them.
    dlib::full_object_detection operator()(const GrayPixels& image, const dlib::rectangle& box) const;
    dlib::full_object_detection operator()(const dlib::array2d<unsigned char>& image, const dlib::rectangle& box) const;

private:
    std::span<const float> leafValues() const;

    dlib::matrix<float, 0, 1> meanShape_;
    std::vector<Cascade> cascades_;
    std::vector<Split> splits_;
    std::unique_ptr<HugePageMemory> leafMemory_;
    std::size_t leafValueCount_ = 0;
};

}  // namespace dayloom
