/*
 * Maps each Section to its stored key, its display title and its symbolic icon name, and parses a
 * key back by matching it against every section's key.
 */
#include "app/section.h"

namespace dayloom {

QString rawValue(Section section)
{
    switch (section) {
    case Section::Library:
        return QStringLiteral("library");
    case Section::Camera:
        return QStringLiteral("camera");
    case Section::Settings:
        return QStringLiteral("settings");
    }
    // Reached only for a value outside the three enumerators; it yields an empty key, which parses
    // to no section.
    return {};
}

std::optional<Section> sectionFromRawValue(const QString& raw)
{
    // The keys are compared in sidebar order and case-sensitively, so "library" parses and
    // "Library" gives nullopt.
    for (Section section : kAllSections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

QString title(Section section)
{
    switch (section) {
    case Section::Library:
        return QStringLiteral("Library");
    case Section::Camera:
        return QStringLiteral("Camera");
    case Section::Settings:
        return QStringLiteral("Settings");
    }
    return {};
}

QString symbolName(Section section)
{
    switch (section) {
    case Section::Library:
        return QStringLiteral("photo.on.rectangle.angled");
    case Section::Camera:
        return QStringLiteral("camera.fill");
    case Section::Settings:
        return QStringLiteral("settings");
    }
    return {};
}

}  // namespace dayloom
