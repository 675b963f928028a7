#pragma once

#include <QMap>
#include <QSize>
#include <QString>
#include <QTime>

#include <optional>

namespace dayloom {

// The export sheet's last choices of how a video looks, kept so that the next sheet starts from
// them. Each member is set only while it differs from its default (the video the export always
// made), so a file stays without them until a choice is made. The texts are the export's names
// of its choices: framing "black", "crop" or "blurred"; position "bottomLeft", "bottomCentre"
// or "bottomRight"; shape "automatic", "portrait", "landscape" or "square". An unknown text
// counts as the default.
struct ExportChoices {
    std::optional<QString> framing;
    std::optional<bool> dateStamp;
    std::optional<QString> dateStampPosition;
    std::optional<bool> evenLight;
    std::optional<QString> shape;

    friend bool operator==(const ExportChoices&, const ExportChoices&) = default;
};

// The persisted settings record, as app_settings.json holds it.
struct AppSettings {
    QString targetAlbum;
    double overlayOpacity = 0;
    std::optional<bool> useNativeResolution;
    std::optional<bool> hidePhotosInGallery;
    // Older name of hidePhotosInGallery: read as its fallback, never written.
    std::optional<bool> privacyBlurGalleryPreviews;
    std::optional<QString> defaultCameraPosition;
    // The daily reminder: on or off, and its time of day as 24-hour "HH:MM" text.
    std::optional<bool> dailyReminderEnabled = std::nullopt;
    std::optional<QString> dailyReminderTime = std::nullopt;
    // Written as "exportFraming", "exportDateStamp", "exportDateStampPosition",
    // "exportEvenLight" and "exportShape".
    ExportChoices exportChoices = {};
    // The camera's shutter timer in seconds, written only when one is set (not 0), and the
    // shutter sound, written only when it is turned off.
    std::optional<int> captureTimerSeconds = std::nullopt;
    std::optional<bool> shutterSoundEnabled = std::nullopt;
    // The resolution chosen for each camera, camera id → "WIDTHxHEIGHT", written only while some
    // camera has one (a camera without an entry runs at its automatic format). Entries that are
    // not text are dropped on reading; the text is judged by the store.
    std::optional<QMap<QString, QString>> cameraResolutions = std::nullopt;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Initial values of the published settings, used when no file exists or it cannot be read.
namespace defaults {
inline const QString targetAlbum = QStringLiteral("Dayloom");
inline constexpr double overlayOpacity = 0.4;
inline constexpr bool useNativeResolution = false;
inline constexpr bool hidePhotosInGallery = false;
inline const QString defaultCameraPosition = QStringLiteral("front");
inline constexpr bool dailyReminderEnabled = false;
inline const QTime dailyReminderTime(20, 0);
inline constexpr int captureTimerSeconds = 0;
inline constexpr bool shutterSoundEnabled = true;
}  // namespace defaults

// "HH:MM" (24-hour) of a reminder time, and back; none for any other text.
QString reminderTimeText(const QTime& time);
std::optional<QTime> parseReminderTime(const QString& text);

// "WIDTHxHEIGHT" of a camera resolution, and back; none for any other text or an empty size.
QString cameraResolutionText(const QSize& size);
std::optional<QSize> parseCameraResolution(const QString& text);

}  // namespace dayloom
