/*
 * Turns the photo list and the settings record into compact JSON text and back, and turns the
 * reminder time into text and back. Encoding builds the text directly, with members in a fixed
 * order and optional ones only when set. Decoding parses with nlohmann::json, then reads members
 * through small helpers that throw DecodeError naming the member. decodeWith() wraps each decoder
 * and catches those errors and the library's own. A caller therefore gets either the whole value,
 * or none with the reason in `error`.
 */
#include "store/json_codecs.h"

#include <algorithm>
#include <cstdint>

#include "platform/json_text.h"

#include <QRegularExpression>

namespace dayloom {
namespace {

using nlohmann::json;

// Reading fails with a description that names the member, like a typed decoder would.
struct DecodeError {
    // Thrown only by the readers in this file and caught only in decodeWith(), whose caller
    // receives this text as its error.
    QString description;
};

// Any JSON type passes here; the typed readers below check it. A missing member fails the whole
// decode instead of taking a default.
const json& requiredMember(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end())
        throw DecodeError{QStringLiteral("The data is missing the required member \"%1\".").arg(QLatin1String(name))};
    return *found;
}

QString stringMember(const json& object, const char* name)
{
    const json& value = requiredMember(object, name);
    if (!value.is_string())
        throw DecodeError{QStringLiteral("The member \"%1\" is not a string.").arg(QLatin1String(name))};
    return QString::fromStdString(value.get<std::string>());
}

double numberMember(const json& object, const char* name)
{
    const json& value = requiredMember(object, name);
    if (!value.is_number())
        throw DecodeError{QStringLiteral("The member \"%1\" is not a number.").arg(QLatin1String(name))};
    // Both integers and fractions pass is_number, so "date":5 reads as 5.0.
    return value.get<double>();
}

// Absent and null both mean "not set".
std::optional<bool> optionalBool(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    // A present value of another type, such as "yes" for a boolean, fails the whole decode instead
    // of counting as not set.
    if (!found->is_boolean())
        throw DecodeError{QStringLiteral("The member \"%1\" is not a boolean.").arg(QLatin1String(name))};
    return found->get<bool>();
}

std::optional<QString> optionalString(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw DecodeError{QStringLiteral("The member \"%1\" is not a string.").arg(QLatin1String(name))};
    return QString::fromStdString(found->get<std::string>());
}

std::optional<int> optionalInt(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    // Only integer JSON numbers pass: 5.0 and "5" both fail the decode.
    if (!found->is_number_integer())
        throw DecodeError{QStringLiteral("The member \"%1\" is not a whole number.").arg(QLatin1String(name))};
    // Values out of range are clamped, not refused: -5 reads as 0 and 7200 as 3600.
    return int(std::clamp<std::int64_t>(found->get<std::int64_t>(), 0, 3600));
}

// A member that should be an object of texts; absent, null or not an object is not set, and
// members that are not text are left out, so a bad entry costs only itself.
std::optional<QMap<QString, QString>> optionalTextMap(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_object())
        return std::nullopt;
    QMap<QString, QString> map;
    // An entry such as "cam1": 42 is skipped while its neighbours are kept. An empty object gives
    // an empty map, which counts as set, not as none.
    for (const auto& [key, value] : found->items()) {
        if (value.is_string())
            map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return map;
}

// Bare JSON literals that are spliced into the text the encoders build.
QByteArray boolText(bool value) { return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }

template <typename Decode>
auto decodeWith(const QByteArray& bytes, QString* error, Decode decode) -> std::optional<decltype(decode(json()))>
{
    QString parseError;
    const std::optional<json> document = parseJson(bytes, &parseError);
    // Text that does not parse fails before any decoding, with the parser's message after the
    // prefix.
    if (!document) {
        if (error)
            *error = QStringLiteral("The data is not valid JSON: ") + parseError;
        return std::nullopt;
    }
    try {
        // The first DecodeError ends the decoder, so a partly filled value is never returned.
        return decode(*document);
    } catch (const DecodeError& e) {
        if (error)
            *error = e.description;
    } catch (const json::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

}  // namespace

QString reminderTimeText(const QTime& time)
{
    // Hours are zero-padded and 24-hour, so 8:05 in the evening gives "20:05". An invalid QTime
    // gives empty text, which parseReminderTime refuses.
    return time.toString(QStringLiteral("HH:mm"));
}

std::optional<QTime> parseReminderTime(const QString& text)
{
    // Each side takes exactly two digits, 00–23 and 00–59: "20:00" parses, while "8:00", "24:00"
    // and "20:00:00" do not.
    static const QRegularExpression pattern(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}

QByteArray encodePhotoList(const PhotoList& photos)
{
    // Members are written in the order id, date, filename. An empty list gives "[]".
    QByteArray out("[");
    for (size_t i = 0; i < photos.size(); ++i) {
        const Photo& photo = photos[i];
        if (i > 0)
            out += ',';
        out += "{\"id\":" + jsonStringText(photo.idText()) + ",\"date\":" + jsonNumberText(photo.date)
            + ",\"filename\":" + jsonStringText(photo.filename) + '}';
    }
    out += ']';
    return out;
}

std::optional<PhotoList> decodePhotoList(const QByteArray& bytes, QString* error)
{
    return decodeWith(bytes, error, [](const json& document) {
        if (!document.is_array())
            throw DecodeError{QStringLiteral("Expected an array of photos.")};
        PhotoList photos;
        photos.reserve(document.size());
        // The first element that is not an object, or that lacks a valid id, date or filename,
        // fails the whole list.
        for (const json& element : document) {
            if (!element.is_object())
                throw DecodeError{QStringLiteral("Expected a photo object.")};
            const QString idText = stringMember(element, "id");
            const std::optional<QUuid> id = parseUuidText(idText);
            if (!id)
                throw DecodeError{QStringLiteral("Attempted to decode UUID from invalid UUID string.")};
            photos.push_back(Photo{*id, numberMember(element, "date"), stringMember(element, "filename")});
        }
        return photos;
    });
}

QByteArray encodeAppSettings(const AppSettings& settings)
{
    // targetAlbum and overlayOpacity are always written, because decodeAppSettings requires both.
    QByteArray out("{\"targetAlbum\":" + jsonStringText(settings.targetAlbum));
    out += ",\"overlayOpacity\":" + jsonNumberText(settings.overlayOpacity);
    if (settings.useNativeResolution)
        out += ",\"useNativeResolution\":" + boolText(*settings.useNativeResolution);
    if (settings.hidePhotosInGallery)
        out += ",\"hidePhotosInGallery\":" + boolText(*settings.hidePhotosInGallery);
    if (settings.defaultCameraPosition)
        out += ",\"defaultCameraPosition\":" + jsonStringText(*settings.defaultCameraPosition);
    if (settings.dailyReminderEnabled)
        out += ",\"dailyReminderEnabled\":" + boolText(*settings.dailyReminderEnabled);
    if (settings.dailyReminderTime)
        out += ",\"dailyReminderTime\":" + jsonStringText(*settings.dailyReminderTime);
    const ExportChoices& choices = settings.exportChoices;
    if (choices.framing)
        out += ",\"exportFraming\":" + jsonStringText(*choices.framing);
    if (choices.dateStamp)
        out += ",\"exportDateStamp\":" + boolText(*choices.dateStamp);
    if (choices.dateStampPosition)
        out += ",\"exportDateStampPosition\":" + jsonStringText(*choices.dateStampPosition);
    if (choices.evenLight)
        out += ",\"exportEvenLight\":" + boolText(*choices.evenLight);
    if (choices.shape)
        out += ",\"exportShape\":" + jsonStringText(*choices.shape);
    // The test is on the optional, not on its value, so a timer held as 0 is still written as 0.
    // Only an empty optional is left out.
    if (settings.captureTimerSeconds)
        out += ",\"captureTimerSeconds\":" + QByteArray::number(*settings.captureTimerSeconds);
    // Likewise, a false shutter sound that the optional holds is written as false.
    if (settings.shutterSoundEnabled)
        out += ",\"shutterSoundEnabled\":" + boolText(*settings.shutterSoundEnabled);
    // Entries come out in QMap's key order. A set but empty map is written as {}.
    if (settings.cameraResolutions) {
        out += ",\"cameraResolutions\":{";
        bool first = true;
        for (auto entry = settings.cameraResolutions->cbegin(); entry != settings.cameraResolutions->cend(); ++entry) {
            // exchange returns the old flag, so the comma is left out only before the first entry.
            if (!std::exchange(first, false))
                out += ',';
            out += jsonStringText(entry.key()) + ':' + jsonStringText(entry.value());
        }
        out += '}';
    }
    out += '}';
    return out;
}

std::optional<AppSettings> decodeAppSettings(const QByteArray& bytes, QString* error)
{
    return decodeWith(bytes, error, [](const json& document) {
        if (!document.is_object())
            throw DecodeError{QStringLiteral("Expected a settings object.")};
        AppSettings settings;
        // A file without either of these two required members fails as a whole.
        settings.targetAlbum = stringMember(document, "targetAlbum");
        settings.overlayOpacity = numberMember(document, "overlayOpacity");
        settings.useNativeResolution = optionalBool(document, "useNativeResolution");
        settings.hidePhotosInGallery = optionalBool(document, "hidePhotosInGallery");
        settings.privacyBlurGalleryPreviews = optionalBool(document, "privacyBlurGalleryPreviews");
        settings.defaultCameraPosition = optionalString(document, "defaultCameraPosition");
        settings.dailyReminderEnabled = optionalBool(document, "dailyReminderEnabled");
        settings.dailyReminderTime = optionalString(document, "dailyReminderTime");
        settings.exportChoices.framing = optionalString(document, "exportFraming");
        settings.exportChoices.dateStamp = optionalBool(document, "exportDateStamp");
        settings.exportChoices.dateStampPosition = optionalString(document, "exportDateStampPosition");
        settings.exportChoices.evenLight = optionalBool(document, "exportEvenLight");
        settings.exportChoices.shape = optionalString(document, "exportShape");
        settings.captureTimerSeconds = optionalInt(document, "captureTimerSeconds");
        settings.shutterSoundEnabled = optionalBool(document, "shutterSoundEnabled");
        // Unlike the other optional members, a cameraResolutions value of the wrong type is
        // treated as not set instead of failing the decode.
        settings.cameraResolutions = optionalTextMap(document, "cameraResolutions");
        return settings;
    });
}

}  // namespace dayloom
