#pragma once

#include <QString>

#include <array>
#include <optional>

namespace dayloom {

// The main window's sidebar sections, in sidebar order.
enum class Section { Library, Camera, Settings };

inline constexpr std::array kAllSections{Section::Library, Section::Camera, Section::Settings};

QString rawValue(Section section);
// Exactly "library", "camera" or "settings"; none for anything else.
std::optional<Section> sectionFromRawValue(const QString& raw);
QString title(Section section);
QString symbolName(Section section);

}  // namespace dayloom
