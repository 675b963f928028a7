#pragma once

#include "face/shape_predictor.h"

#include <dlib/image_transforms.h>

#include <optional>
#include <vector>

namespace dayloom {

// The chip that dlib::extract_image_chip(image, details, chip) cuts with bilinear interpolation,
// each pixel worked out only when it is read. The landmark model reads some 6,000 pixels of a
// levelled face's 130,000 per pass, and cutting the whole chip cost as much as the model itself.
// A pixel holds the very value of dlib's chip: the same region around the turned rectangle, the
// same pyramid level beneath a large one and the same transform, worked out as dlib works them
// out. `image` must outlive the chip.
template <typename Image>
class SampledChip {
public:
    SampledChip(const Image& image, const dlib::chip_details& details)
        : rows_(long(details.rows)), columns_(long(details.cols))
    {
        // A chip of the rectangle's own size, upright, is a plain copy in dlib: copied here too.
        if (details.angle == 0 && details.rows == details.rect.height() && details.cols == details.rect.width()) {
            dlib::extract_image_chip(image, details, level_);
            source_ = Source::Copy;
            return;
        }
        // dlib::extract_image_chips for a single chip: how deep the pyramid goes, the part of the
        // image it is built over, the level the chip is cut from and the map onto that level.
        const dlib::pyramid_down<2> pyramid;
        long depth = 0;
        double grow = 2;
        dlib::drectangle shrunk = pyramid.rect_down(details.rect);
        while (shrunk.area() > details.size()) {
            shrunk = pyramid.rect_down(shrunk);
            ++depth;
            grow = grow * 2 + 2;
        }
        dlib::drectangle turned;
        const dlib::vector<double, 2> centre = dlib::center(details.rect);
        turned += dlib::rotate_point<double>(centre, details.rect.tl_corner(), details.angle);
        turned += dlib::rotate_point<double>(centre, details.rect.tr_corner(), details.angle);
        turned += dlib::rotate_point<double>(centre, details.rect.bl_corner(), details.angle);
        turned += dlib::rotate_point<double>(centre, details.rect.br_corner(), details.angle);
        dlib::rectangle bounds;
        bounds += dlib::grow_rect(turned, grow).intersect(dlib::get_rect(image));

        int level = -1;
        dlib::drectangle rect = dlib::translate_rect(details.rect, -bounds.tl_corner());
        while (pyramid.rect_down(rect).area() > details.size()) {
            ++level;
            rect = pyramid.rect_down(rect);
        }
        const dlib::rectangle chip(0, 0, columns_ - 1, rows_ - 1);
        const std::vector<dlib::vector<double, 2>> from = {chip.tl_corner(), chip.tr_corner(), chip.bl_corner()};
        const std::vector<dlib::vector<double, 2>> to = {
            dlib::rotate_point<double>(dlib::center(rect), rect.tl_corner(), details.angle),
            dlib::rotate_point<double>(dlib::center(rect), rect.tr_corner(), details.angle),
            dlib::rotate_point<double>(dlib::center(rect), rect.bl_corner(), details.angle)};
        toSource_ = dlib::find_affine_transform(from, to);

        if (level < 0) {
            region_ = dlib::const_image_view<dlib::const_sub_image_proxy<Image>>(dlib::sub_image(image, bounds));
            source_ = Source::Region;
            return;
        }
        dlib::array2d<unsigned char> next;
        pyramid(dlib::sub_image(image, bounds), level_);
        for (int l = 0; l < level; ++l) {
            pyramid(level_, next);
            dlib::swap(level_, next);
        }
        source_ = Source::Level;
    }

    long rows() const { return rows_; }
    long columns() const { return columns_; }

    // The chip's pixel at column `x`, row `y`, both inside the chip.
    unsigned char at(long x, long y) const
    {
        if (source_ == Source::Copy)
            return level_[y][x];
        const dlib::dpoint p = toSource_(dlib::vector<double, 2>(x, y));
        unsigned char value = 0;
        const dlib::interpolate_bilinear bilinear;
        const bool inside = source_ == Source::Region ? bilinear(*region_, p, value)
                                                      : bilinear(dlib::const_image_view<dlib::array2d<unsigned char>>(level_), p, value);
        if (!inside)
            dlib::assign_pixel(value, 0);
        return value;
    }

    // The chip as the landmark model reads it.
    GrayPixels pixels() const
    {
        return GrayPixels{rows_, columns_, [this](long x, long y) { return at(x, y); }};
    }

private:
    enum class Source { Copy, Region, Level };

    long rows_ = 0;
    long columns_ = 0;
    Source source_ = Source::Region;
    dlib::point_transform_affine toSource_;
    std::optional<dlib::const_image_view<dlib::const_sub_image_proxy<Image>>> region_;
    dlib::array2d<unsigned char> level_;  // the pyramid level cut from, or the copied chip
};

}  // namespace dayloom
