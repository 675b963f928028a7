#include "export/export_options.h"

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
    return std::nullopt;
}

std::pair<QDate, QDate> rangeDays(const ExportOptions& options, QDate today)
{
    switch (options.range) {
    case PhotoRange::All:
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

PhotoList photosInRange(const PhotoList& photos, const ExportOptions& options, QDate today)
{
    const auto [from, to] = rangeDays(options, today);
    if (!from.isValid() && !to.isValid() && options.leftOutPhotos.empty())
        return photos;
    const UuidSet leftOut(options.leftOutPhotos.begin(), options.leftOutPhotos.end());
    PhotoList kept;
    std::copy_if(photos.begin(), photos.end(), std::back_inserter(kept), [&, from = from, to = to](const Photo& p) {
        if (leftOut.contains(p.id))
            return false;
        if (!from.isValid() && !to.isValid())
            return true;
        const QDate day = localDay(p);
        return (!from.isValid() || day >= from) && (!to.isValid() || day <= to);
    });
    return kept;
}

}  // namespace dayloom
