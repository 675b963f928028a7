#include "face/sampled_chip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace dayloom {
namespace {

// Grain over gradients: neighbouring pixels differ, so a sample taken one pixel off, from the
// wrong pyramid level or with other rounding shows.
dlib::array2d<unsigned char> texturedImage(long rows, long columns)
{
    dlib::array2d<unsigned char> image(rows, columns);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(0, 60);
    for (long y = 0; y < rows; ++y)
        for (long x = 0; x < columns; ++x)
            image[y][x] = static_cast<unsigned char>((x * 3 + y * 2) % 190 + grain(random));
    return image;
}

struct ChipCase {
    const char* name;
    dlib::drectangle rect;
    unsigned long side;
    double angle;
};

// Chips cut straight, turned, shrunk through one and two pyramid levels, enlarged, and reaching
// past the image's edges: every pixel as dlib::extract_image_chip cuts it.
TEST(SampledChip, EveryPixelIsDlibsChipPixel)
{
    const dlib::array2d<unsigned char> image = texturedImage(300, 420);
    const ChipCase cases[] = {
        {"plain copy", dlib::drectangle(10, 20, 49, 59), 40, 0},
        {"upright, shrunk a little", dlib::drectangle(30.5, 40.25, 150.5, 160.25), 100, 0},
        {"turned", dlib::drectangle(100, 60, 260, 220), 120, 0.35},
        {"turned the other way, through a pyramid level", dlib::drectangle(40, 20, 330, 290), 120, -0.8},
        {"two pyramid levels down", dlib::drectangle(0, 0, 400, 290), 60, 1.2},
        {"enlarged", dlib::drectangle(200, 100, 230, 130), 90, 0.1},
        {"past the edges", dlib::drectangle(-60, -40, 120, 140), 100, 0.5},
        {"quarter turn past the right edge", dlib::drectangle(330, 150, 470, 290), 70, M_PI / 2},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const dlib::chip_details details(c.rect, dlib::chip_dims(c.side, c.side), c.angle);
        dlib::array2d<unsigned char> expected;
        dlib::extract_image_chip(image, details, expected);
        const SampledChip<dlib::array2d<unsigned char>> sampled(image, details);
        ASSERT_EQ(sampled.rows(), expected.nr());
        ASSERT_EQ(sampled.columns(), expected.nc());
        const GrayPixels pixels = sampled.pixels();
        long differing = 0;
        for (long y = 0; y < expected.nr(); ++y)
            for (long x = 0; x < expected.nc(); ++x)
                differing += pixels.at(x, y) != expected[y][x];
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
}  // namespace dayloom
