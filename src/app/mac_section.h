#pragma once

#include <QString>

#include <array>
#include <optional>

namespace dayloom {

// The main window's sidebar sections, in sidebar order.
enum class MacSection { Library, Camera, Settings };

inline constexpr std::array kAllMacSections{MacSection::Library, MacSection::Camera, MacSection::Settings};

QString rawValue(MacSection section);
// Exactly "library", "camera" or "settings"; none for anything else.
std::optional<MacSection> macSectionFromRawValue(const QString& raw);
QString title(MacSection section);
QString symbolName(MacSection section);

}  // namespace dayloom
