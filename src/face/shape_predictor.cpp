/*
 * Runs a cascade-of-regression-trees landmark model over flat arrays. The constructor checks that
 * every index in the parts stays inside what it indexes. Prediction starts from the mean shape and
 * works through the cascades in turn. Each cascade reads its feature pixels through GrayPixels and
 * adds one leaf vector per tree to the shape. The array2d overload wraps its image in a GrayPixels
 * reader and calls the same prediction.
 */
#include "face/shape_predictor.h"

#include <dlib/image_processing/shape_predictor.h>

#include <stdexcept>

namespace dayloom {

ShapePredictor::ShapePredictor(Parts parts)
    : meanShape_(std::move(parts.meanShape)),
      cascades_(std::move(parts.cascades)),
      splits_(std::move(parts.splits)),
      leafMemory_(std::move(parts.leafValues)),
      leafValueCount_(parts.leafValueCount)
{
    // Each failed check throws, so no predictor is ever built from parts that do not fit.
    const auto fail = [](const char* reason) { throw std::invalid_argument(reason); };
    const long shapeSize = meanShape_.size();
    // The mean shape stores an x and a y per point, so an odd size cannot be read as points.
    if (shapeSize == 0 || shapeSize % 2 != 0)
        fail("the mean shape has no points or half a point");
    // The memory size is in bytes, so it is divided by sizeof(float); a model with no leaves needs
    // no memory.
    if (leafValueCount_ > 0 && (!leafMemory_ || leafMemory_->size() / sizeof(float) < leafValueCount_))
        fail("the leaves lie outside their memory");
    const unsigned long points = pointCount();
    for (const Cascade& cascade : cascades_) {
        const std::size_t pixels = cascade.anchors.size();
        if (cascade.offsets.size() != pixels)
            fail("a pixel set has anchors and offsets of different numbers");
        for (unsigned long anchor : cascade.anchors) {
            if (anchor >= points)
                fail("a pixel is anchored to a point that does not exist");
        }
        for (const Tree& tree : cascade.trees) {
            // The second test uses a subtraction so that firstSplit + splitCount cannot overflow;
            // the first test keeps that subtraction from wrapping.
            if (tree.firstSplit > splits_.size() || tree.splitCount > splits_.size() - tree.firstSplit)
                fail("a tree's splits lie outside the splits");
            // A tree with n splits has n + 1 leaves of shapeSize floats each; for example, 15
            // splits and 136 values need 16 × 136 = 2176 floats.
            const std::size_t leafValues = (tree.splitCount + 1) * std::size_t(shapeSize);
            if (tree.firstLeafValue > leafValueCount_ || leafValues > leafValueCount_ - tree.firstLeafValue)
                fail("a tree's leaves lie outside the leaves");
            for (std::size_t i = 0; i < tree.splitCount; ++i) {
                const Split& split = splits_[tree.firstSplit + i];
                if (split.first >= pixels || split.second >= pixels)
                    fail("a tree compares a pixel that does not exist");
            }
        }
    }
}

std::span<const float> ShapePredictor::leafValues() const
{
    // With no leaves the memory may be null, so it is not dereferenced.
    if (leafValueCount_ == 0)
        return {};
    return {reinterpret_cast<const float*>(leafMemory_->data()), leafValueCount_};
}

dlib::full_object_detection ShapePredictor::operator()(const dlib::array2d<unsigned char>& image,
                                                       const dlib::rectangle& box) const
{
    return (*this)(GrayPixels{image.nr(), image.nc(), [&image](long x, long y) { return image[y][x]; }}, box);
}

dlib::full_object_detection ShapePredictor::operator()(const GrayPixels& image, const dlib::rectangle& box) const
{
    // dlib::shape_predictor::operator(), step for step and in the same float arithmetic.
    dlib::matrix<float, 0, 1> shape = meanShape_;
    const std::size_t shapeSize = std::size_t(shape.size());
    const std::span<const float> leaves = leafValues();
    const dlib::point_transform_affine boxToImage = dlib::impl::unnormalizing_tform(box);
    const dlib::rectangle area(0, 0, image.columns - 1, image.rows - 1);
    std::vector<float> features;
    for (const Cascade& cascade : cascades_) {
        // dlib::impl::extract_feature_pixel_values, reading only the pixels it needs.
        const dlib::matrix<float, 2, 2> tform =
            dlib::matrix_cast<float>(dlib::impl::find_tform_between_shapes(meanShape_, shape).get_m());
        features.resize(cascade.offsets.size());
        for (std::size_t i = 0; i < features.size(); ++i) {
            const dlib::point p =
                boxToImage(tform * cascade.offsets[i] + dlib::impl::location(shape, cascade.anchors[i]));
            // A feature that falls outside the image reads as 0.
            features[i] = area.contains(p) ? float(image.at(p.x(), p.y())) : 0.0f;
        }
        float* const values = &shape(0);
        for (const Tree& tree : cascade.trees) {
            const Split* const splits = splits_.data() + tree.firstSplit;
            std::size_t node = 0;
            while (node < tree.splitCount) {
                const Split& split = splits[node];
                // The walk stops once the node passes the splits. For example, with 3 splits,
                // nodes 0 to 2 are splits and nodes 3 to 6 are leaves 0 to 3.
                node = features[split.first] - features[split.second] > split.threshold ? 2 * node + 1 : 2 * node + 2;
            }
            const float* const leaf = leaves.data() + tree.firstLeafValue + (node - tree.splitCount) * shapeSize;
            for (std::size_t i = 0; i < shapeSize; ++i)
                values[i] += leaf[i];
        }
    }
    std::vector<dlib::point> points(shapeSize / 2);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = boxToImage(dlib::impl::location(shape, i));
    return dlib::full_object_detection(box, points);
}

}  // namespace dayloom
