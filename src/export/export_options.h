#pragma once

#include "export/date_stamp.h"
#include "export/frame_framing.h"
#include "store/app_settings.h"
#include "store/photo_adjustments.h"
#include "store/photo.h"

#include <QDate>
#include <QSize>

#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace dayloom {

// The shape of the video: chosen from the photos, as always, or one of three fixed sizes.
enum class OutputShape { Automatic, Portrait, Landscape, Square };

// Which photos go into the video.
enum class PhotoRange { All, ThisYear, Last12Months, Custom };

// Everything the person chooses for one export, read once when it starts. The defaults make the
// video the export always made: every photo, the automatic shape, black edges, no date, the light
// as it was.
struct ExportOptions {
    int fps = 10;
    bool alignEyes = true;
    Framing framing = Framing::Black;
    bool dateStamp = false;
    StampPosition stampPosition = StampPosition::BottomRight;
    bool evenOutLight = false;
    OutputShape shape = OutputShape::Automatic;
    PhotoRange range = PhotoRange::All;
    // The first and last day of a Custom range, both included; an invalid day leaves that end
    // open.
    QDate customFrom;
    QDate customTo;
    // Photos the person chose to leave out (those a crop would cut heavily), by id.
    std::vector<QUuid> leftOutPhotos;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// The frame rates a custom rate may take.
inline constexpr int kMinCustomFPS = 1;
inline constexpr int kMaxCustomFPS = 60;

// The fixed size of a shape; none for Automatic, whose size the photos decide. Pure.
std::optional<QSize> outputSizeFor(OutputShape shape);

// The first and last day of the range on `today`, both included; an invalid day is an open end
// (All is open at both). Pure.
std::pair<QDate, QDate> rangeDays(const ExportOptions& options, QDate today);

// The day a photo was taken, on the person's own clock.
QDate localDay(const Photo& photo);

// The photos of `photos` that go into the video, in their order: taken on a day of the range,
// not left out of this export, and not left out of every time-lapse by the person's adjustments.
// Pure.
PhotoList photosToExport(const PhotoList& photos, const ExportOptions& options, const PhotoAdjustments& adjustments,
                         QDate today);

// The choices of `options` that the settings remember (framing, date stamp and its position, even
// light, shape), each set only when it differs from its default. Pure.
ExportChoices rememberedChoices(const ExportOptions& options);
// `options` with the remembered choices in place; a member that is not set, or whose text is
// unknown, leaves the default. Pure.
ExportOptions withRememberedChoices(ExportOptions options, const ExportChoices& remembered);

}  // namespace dayloom
