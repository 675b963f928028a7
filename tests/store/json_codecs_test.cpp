/*
 * Tests the JSON codecs for the photo list and the app settings. Encoding is checked byte for
 * byte: compact members in a fixed order, upper-case ids, and numbers that come back with the same
 * digits. Decoding accepts what other writers may produce, such as escaped slashes, extra members,
 * any member order and lower-case ids, but turns down the whole file for one bad element or
 * member, always with an error text. For settings, targetAlbum and overlayOpacity are required,
 * other members read as not set when absent or null, and export choices are written last and only
 * when set.
 */
#include "store/json_codecs.h"

#include <gtest/gtest.h>

using namespace dayloom;

namespace {

// Fixed ids, so encoded output can be matched against literal bytes.
const QUuid kId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid kOtherId = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));

}  // namespace

TEST(PhotoListFormat, WritesCompactMembersInOrderWithUpperCaseIds)
{
    const PhotoList photos{
        Photo{kId, 756000000, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg")},
        Photo{kOtherId, -31622400.25, QStringLiteral("Dayloom/Dayloom 2026-12-15 08.30.12.jpg")},
    };
    // Members go out as id, date, filename; a whole date is written without a fraction, and the
    // slash in a filename is not escaped.
    EXPECT_EQ(encodePhotoList(photos),
              QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":756000000,"
                         "\"filename\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg\"},"
                         "{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"date\":-31622400.25,"
                         "\"filename\":\"Dayloom/Dayloom 2026-12-15 08.30.12.jpg\"}]"));
    EXPECT_EQ(encodePhotoList({}), QByteArray("[]"));
}

TEST(PhotoListFormat, ReadsWhatOtherWritersProduce)
{
    const struct {
        const char* name;
        const char* json;
        PhotoList expected;
    } cases[] = {
        {"escaped slashes, extra members, any order, lower-case id, spacing",
         R"([ {"filename":"Dayloom\/a.jpg", "extra":{"x":[1,2]}, "date": 819012617.766, "id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"} ])",
         {Photo{kId, 819012617.766, QStringLiteral("Dayloom/a.jpg")}}},
        {"integer and negative and exponent dates",
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":756000000,"filename":"a"},)"
         R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","date":-1.5e3,"filename":"b"}])",
         {Photo{kId, 756000000, QStringLiteral("a")}, Photo{kOtherId, -1500, QStringLiteral("b")}}},
        {"empty list", "[]", {}},
    };
    for (const auto& c : cases) {
        QString error;
        // On failure the error text says why, and it is printed with the case's name.
        const std::optional<PhotoList> photos = decodePhotoList(QByteArray(c.json), &error);
        ASSERT_TRUE(photos.has_value()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(*photos, c.expected) << c.name;
    }
}

TEST(PhotoListFormat, RejectsTheWholeFileForOneBadElement)
{
    // One rule per case: a bad id in the second element after a good one, an id in braces, no
    // date, a date as text, a null filename, an unclosed array, an object instead of an array, a
    // number as element, and no input at all.
    const char* bad[] = {
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1,"filename":"a"},{"id":"not-a-uuid","date":1,"filename":"b"}])",
        R"([{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","date":1,"filename":"a"}])",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a"}])",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":"1","filename":"a"}])",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1,"filename":null}])",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1,"filename":"a"})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1,"filename":"a"})",
        R"([1])",
        "",
    };
    for (const char* json : bad) {
        QString error;
        EXPECT_FALSE(decodePhotoList(QByteArray(json), &error).has_value()) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

TEST(PhotoListFormat, RoundTripsByteForByte)
{
    // Dates such as 0.30000000000000004 must come back with exactly these digits, and the escaped
    // quotes in the second filename must be escaped the same way again.
    const QByteArray file(
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":819012617.7663441,\"filename\":\"A.jpg\"},"
        "{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"date\":0.30000000000000004,\"filename\":\"\\\"q\\\"\"}]");
    const std::optional<PhotoList> photos = decodePhotoList(file);
    ASSERT_TRUE(photos.has_value());
    EXPECT_EQ(encodePhotoList(*photos), file);
}

TEST(SettingsFormat, WritesTheFiveMembersInOrder)
{
    // Values in field order; the encoded bytes hold five members in a fixed order.
    const AppSettings settings{QStringLiteral("Dayloom"), 0.4, false, false, true, QStringLiteral("front")};
    EXPECT_EQ(encodeAppSettings(settings),
              QByteArray("{\"targetAlbum\":\"Dayloom\",\"overlayOpacity\":0.4,\"useNativeResolution\":false,"
                         "\"hidePhotosInGallery\":false,\"defaultCameraPosition\":\"front\"}"));
}

TEST(SettingsFormat, ReadsOptionalMembersAsNotSetWhenAbsentOrNull)
{
    // The unknown member x is ignored, a null defaultCameraPosition reads as not set, and an
    // opacity of 3.5 is kept as it is rather than refused.
    const auto settings = decodeAppSettings(
        R"({"defaultCameraPosition":null,"overlayOpacity":3.5,"targetAlbum":"Trips","privacyBlurGalleryPreviews":true,"x":1})");
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(*settings, (AppSettings{QStringLiteral("Trips"), 3.5, std::nullopt, std::nullopt, true, std::nullopt}));
}

// The export's remembered choices follow the reminder, each only when set, and read back as
// they were; a file without them reads as none set.
TEST(SettingsFormat, ExportChoicesAreWrittenAfterTheOthersOnlyWhenSet)
{
    AppSettings settings{QStringLiteral("Dayloom"), 0.4, false, false, std::nullopt, QStringLiteral("front")};
    // Without any export choice set, no export member is written and reading back gives default
    // ExportChoices.
    const QByteArray plain = encodeAppSettings(settings);
    EXPECT_FALSE(plain.contains("export"));
    EXPECT_EQ(decodeAppSettings(plain)->exportChoices, ExportChoices{});

    const struct {
        const char* name;
        ExportChoices choices;
        const char* members;
    } cases[] = {
        {"framing only", {QStringLiteral("crop"), {}, {}, {}, {}}, R"(,"exportFraming":"crop")"},
        {"stamp and light", {{}, true, QStringLiteral("bottomLeft"), true, {}},
         R"(,"exportDateStamp":true,"exportDateStampPosition":"bottomLeft","exportEvenLight":true)"},
        {"all", {QStringLiteral("blurred"), false, QStringLiteral("bottomCentre"), false, QStringLiteral("square")},
         R"(,"exportFraming":"blurred","exportDateStamp":false,"exportDateStampPosition":"bottomCentre",)"
         R"("exportEvenLight":false,"exportShape":"square")"},
    };
    for (const auto& c : cases) {
        // The reminder is set so the check can pin the export members right after
        // dailyReminderTime, in the order framing, date stamp, its position, even light, shape.
        settings.dailyReminderEnabled = true;
        settings.dailyReminderTime = QStringLiteral("07:30");
        settings.exportChoices = c.choices;
        const QByteArray encoded = encodeAppSettings(settings);
        EXPECT_TRUE(encoded.endsWith(QByteArray(R"("dailyReminderTime":"07:30")") + c.members + "}"))
            << c.name << ": " << encoded.toStdString();
        const std::optional<AppSettings> decoded = decodeAppSettings(encoded);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(*decoded, settings) << c.name;
    }
    // One export member of the wrong type turns down the whole settings, not just that choice.
    EXPECT_FALSE(decodeAppSettings(R"({"targetAlbum":"Trips","overlayOpacity":0.4,"exportEvenLight":"yes"})"));
}

TEST(SettingsFormat, RejectsMissingRequiredMembersAndWrongTypes)
{
    // Missing opacity, missing album, opacity as text, a boolean given as 1, a camera position
    // given as false, a top-level array, and an unclosed object.
    const char* bad[] = {
        R"({"targetAlbum":"Trips"})",
        R"({"overlayOpacity":0.4})",
        R"({"targetAlbum":"Trips","overlayOpacity":"0.4"})",
        R"({"targetAlbum":"Trips","overlayOpacity":0.4,"hidePhotosInGallery":1})",
        R"({"targetAlbum":"Trips","overlayOpacity":0.4,"defaultCameraPosition":false})",
        R"(["targetAlbum"])",
        "{",
    };
    for (const char* json : bad) {
        QString error;
        EXPECT_FALSE(decodeAppSettings(QByteArray(json), &error).has_value()) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}
