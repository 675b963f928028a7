#pragma once

#include "store/app_settings.h"
#include "store/photo.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace dayloom {

// photos_metadata.json: a compact array of {"id","date","filename"} objects in list order.
QByteArray encodePhotoList(const PhotoList& photos);
// The whole list, or none (with `error`) when any element is bad: never a partial list.
std::optional<PhotoList> decodePhotoList(const QByteArray& bytes, QString* error = nullptr);

// app_settings.json: a compact object; the optional members are written when set (the store
// sets them all), the old "privacyBlurGalleryPreviews" never. The reminder's two members follow
// the five of the original format, then the export's remembered choices, each only when set.
QByteArray encodeAppSettings(const AppSettings& settings);
std::optional<AppSettings> decodeAppSettings(const QByteArray& bytes, QString* error = nullptr);

}  // namespace dayloom
