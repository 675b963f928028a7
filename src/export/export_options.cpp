/*
 * Turns export choices into concrete values: the fixed size of a shape, the first and last day of
 * a PhotoRange, and the filter that picks the photos for the video. It also converts between
 * ExportOptions and the remembered settings in both directions. Each enum is stored as text found
 * by its position in a fixed name list. Only choices that differ from ExportOptions' defaults are
 * stored, and unset or unknown text reads back as the default.
 */
#include "export/export_options.h"

#include <QStringList>

#include <algorithm>

namespace dayloom {

std::optional<QSize> outputSizeFor(OutputShape shape)
{
    switch (shape) {
    case OutputShape::Automatic:
        return std::nullopt;
    case OutputShape::Portrait:
        return QSize(1080, 1920);
    case OutputShape::Landscape:
        return QSize(1920, 1080);
    case OutputShape::Square:
        return QSize(1080, 1080);
    }
    // Reached only for a value outside the listed ones, which then behaves like Automatic.
    return std::nullopt;
}

std::pair<QDate, QDate> rangeDays(const ExportOptions& options, QDate today)
{
    switch (options.range) {
    case PhotoRange::All:
        // Two invalid days: open at both ends, which photosToExport takes as every day.
        return {};
    case PhotoRange::ThisYear:
        return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    case PhotoRange::Last12Months:
        // Today and the days after the same date a year ago.
        return {today.addYears(-1).addDays(1), today};
    case PhotoRange::Custom:
        return {options.customFrom, options.customTo};
    }
    return {};
}

QDate localDay(const Photo& photo)
{
    return dateTimeFromReferenceSeconds(photo.date).toLocalTime().date();
}

PhotoList photosToExport(const PhotoList& photos, const ExportOptions& options, const PhotoAdjustments& adjustments,
                         QDate today)
{
    const auto [from, to] = rangeDays(options, today);
    // A set, so each photo costs one lookup instead of a scan of the list.
    const UuidSet leftOut(options.leftOutPhotos.begin(), options.leftOutPhotos.end());
    PhotoList kept;
    std::copy_if(photos.begin(), photos.end(), std::back_inserter(kept), [&, from = from, to = to](const Photo& p) {
        if (leftOut.contains(p.id))
            return false;
        if (const auto adjustment = adjustments.find(p.id); adjustment != adjustments.end() && adjustment->second.excluded)
            return false;
        // With both ends open the day is never worked out, which skips the time zone conversion.
        if (!from.isValid() && !to.isValid())
            return true;
        const QDate day = localDay(p);
        // Each end is tested only when valid: with only customTo set, any day up to and including
        // it passes.
        return (!from.isValid() || day >= from) && (!to.isValid() || day <= to);
    });
    return kept;
}

namespace {

// The settings' texts of each choice, in the order of its values.
const QStringList& framingNames()
{
    static const QStringList names = {QStringLiteral("black"), QStringLiteral("crop"), QStringLiteral("blurred")};
    return names;
}
const QStringList& positionNames()
{
    static const QStringList names = {QStringLiteral("bottomLeft"), QStringLiteral("bottomCentre"),
                                      QStringLiteral("bottomRight")};
    return names;
}
const QStringList& shapeNames()
{
    static const QStringList names = {QStringLiteral("automatic"), QStringLiteral("portrait"),
                                      QStringLiteral("landscape"), QStringLiteral("square")};
    return names;
}

template <typename Enum>
std::optional<QString> nameIfChanged(const QStringList& names, Enum value, Enum defaultValue)
{
    if (value == defaultValue)
        return std::nullopt;
    // names.value gives an empty string for a position past the list rather than failing.
    return names.value(int(value));
}

template <typename Enum>
Enum valueNamed(const QStringList& names, const std::optional<QString>& name, Enum defaultValue)
{
    // An unset or unknown name gives -1 and so the default; a known name's position becomes the
    // enum value, so each list's order must match its enum's.
    const int index = name ? int(names.indexOf(*name)) : -1;
    return index < 0 ? defaultValue : Enum(index);
}

}  // namespace

ExportChoices rememberedChoices(const ExportOptions& options)
{
    const ExportOptions defaults;
    ExportChoices choices;
    choices.framing = nameIfChanged(framingNames(), options.framing, defaults.framing);
    // The bools follow the same rule as the enums: stored only when they differ from the default.
    if (options.dateStamp != defaults.dateStamp)
        choices.dateStamp = options.dateStamp;
    choices.dateStampPosition = nameIfChanged(positionNames(), options.stampPosition, defaults.stampPosition);
    if (options.evenOutLight != defaults.evenOutLight)
        choices.evenLight = options.evenOutLight;
    choices.shape = nameIfChanged(shapeNames(), options.shape, defaults.shape);
    return choices;
}

ExportOptions withRememberedChoices(ExportOptions options, const ExportChoices& remembered)
{
    const ExportOptions defaults;
    // Each of the five remembered fields is overwritten, with its default where nothing is
    // remembered, so what options held for them is discarded; fps, range and the other fields pass
    // through unchanged.
    options.framing = valueNamed(framingNames(), remembered.framing, defaults.framing);
    options.dateStamp = remembered.dateStamp.value_or(defaults.dateStamp);
    options.stampPosition = valueNamed(positionNames(), remembered.dateStampPosition, defaults.stampPosition);
    options.evenOutLight = remembered.evenLight.value_or(defaults.evenOutLight);
    options.shape = valueNamed(shapeNames(), remembered.shape, defaults.shape);
    return options;
}

}  // namespace dayloom
