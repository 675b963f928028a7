#include "face/alignment_reference.h"

#include <algorithm>

namespace dayloom {

std::optional<Photo> alignmentReferencePhoto(const PhotoList& photos)
{
    // min_element keeps the first of equals, as the montage's stable sort by date does.
    const auto oldest = std::min_element(photos.cbegin(), photos.cend(),
                                         [](const Photo& a, const Photo& b) { return a.date < b.date; });
    if (oldest == photos.cend())
        return std::nullopt;
    return *oldest;
}

}  // namespace dayloom
