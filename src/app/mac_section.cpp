/*
 * Maps each MacSection to its stored key, its display title and the name of its symbolic icon, and
 * maps a key back to its section.
 */
#include "app/mac_section.h"

namespace dayloom {

QString rawValue(MacSection section)
{
    switch (section) {
    case MacSection::Library:
        return QStringLiteral("library");
    case MacSection::Camera:
        return QStringLiteral("camera");
    case MacSection::Settings:
        return QStringLiteral("settings");
    }
    // Reached only for a value outside the enum's three, such as one cast from an integer; it
    // gives an empty key, which no section matches.
    return {};
}

std::optional<MacSection> macSectionFromRawValue(const QString& raw)
{
    // Tries each section in sidebar order against its own rawValue, so a key parses exactly when
    // rawValue produces it; for example "Camera" with a capital finds nothing.
    for (MacSection section : kAllMacSections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

QString title(MacSection section)
{
    switch (section) {
    case MacSection::Library:
        return QStringLiteral("Library");
    case MacSection::Camera:
        return QStringLiteral("Camera");
    case MacSection::Settings:
        return QStringLiteral("Settings");
    }
    return {};
}

QString symbolName(MacSection section)
{
    switch (section) {
    case MacSection::Library:
        return QStringLiteral("photo.on.rectangle.angled");
    case MacSection::Camera:
        return QStringLiteral("camera.fill");
    case MacSection::Settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

}  // namespace dayloom
