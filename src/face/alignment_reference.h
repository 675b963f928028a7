#pragma once

// Which photo the diary's faces are lined up on: the oldest one (the first of equal dates in
// the list's order). An aligned montage puts every frame's eyes where this photo's eyes are, and
// the camera's eye guide shows the same eyes, so today's photo lands where the montage wants it.

#include "store/photo.h"

#include <optional>

namespace dayloom {

// None for an empty list. Pure.
std::optional<Photo> alignmentReferencePhoto(const PhotoList& photos);

}  // namespace dayloom
