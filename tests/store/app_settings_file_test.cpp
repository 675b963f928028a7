/*
 * Tests for AppSettingsFile against a settings file in a fresh temporary home. A missing file
 * loads as nothing and logs nothing, and saved settings load back equal. A file that is not JSON,
 * lacks a required member or has a member of the wrong type loads as nothing with one logged
 * error, and the next save sets its bytes aside under an "unreadable-" name. A save that cannot
 * write returns and logs its reason and leaves the existing file untouched.
 */
#include "store/app_settings_file.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

class AppSettingsFileTest : public TempHomeTest {
protected:
    QString path() const { return home.filePath(QStringLiteral("app_settings.json")); }
    // Gives an empty array when the file cannot be opened, so a test can compare it before
    // anything was saved.
    QByteArray contents() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Built from path() at construction; the base fixture's home already exists by then, since
    // bases are built before members.
    AppSettingsFile file{path()};
};

TEST_F(AppSettingsFileTest, AMissingFileIsNoSettingsAndNoError)
{
    LogCapture log;
    EXPECT_EQ(file.path(), path());
    EXPECT_FALSE(file.load().has_value());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AppSettingsFileTest, WhatIsSavedLoadsBackWhole)
{
    const AppSettings settings{QStringLiteral("Trips"), 0.25, true, false, std::nullopt, QStringLiteral("back"),
                               true, QStringLiteral("07:05")};
    QString error;
    ASSERT_TRUE(file.save(settings, &error)) << error.toStdString();
    EXPECT_EQ(file.load(), std::optional<AppSettings>(settings));
    // Pins the order of the first two members in the written JSON, not only that the values
    // round-trip.
    EXPECT_TRUE(contents().startsWith("{\"targetAlbum\":\"Trips\",\"overlayOpacity\":0.25,"));
}

TEST_F(AppSettingsFileTest, AFileThatDoesNotDecodeIsNoSettingsAndIsKeptBeforeItIsReplaced)
{
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "{garbage"},
        {"a required member missing", R"({"targetAlbum":"Trips"})"},
        {"a member of the wrong type", R"({"targetAlbum":7,"overlayOpacity":0.4})"},
    };
    for (const auto& c : cases) {
        // A home of its own per case, so the files set aside by earlier cases do not change the
        // count of one checked below.
        TempHome caseHome;
        AppSettingsFile broken(caseHome.filePath(QStringLiteral("app_settings.json")));
        writeBytes(broken.path(), c.bytes);
        LogCapture log;
        EXPECT_FALSE(broken.load().has_value()) << c.label;
        ASSERT_EQ(log.lines().size(), 1) << c.label;
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Error loading settings: "))) << c.label;

        ASSERT_TRUE(broken.save(AppSettings{QStringLiteral("Dayloom"), 0.4, false, false, std::nullopt, QStringLiteral("front")}))
            << c.label;
        const QStringList kept = QDir(caseHome.path()).entryList({QStringLiteral("app_settings.json.unreadable-*")});
        ASSERT_EQ(kept.size(), 1) << c.label;
        QFile keptFile(QDir(caseHome.path()).filePath(kept[0]));
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), c.bytes) << c.label;
        // Once the broken bytes are set aside and replaced, the same path decodes again.
        EXPECT_TRUE(broken.load().has_value()) << c.label;
    }
}

TEST_F(AppSettingsFileTest, AFailedSaveSaysWhyAndLeavesTheFileAsItWas)
{
    ASSERT_TRUE(file.save(AppSettings{QStringLiteral("Dayloom"), 0.4}));
    const QByteArray before = contents();
    // Its folder replaced by a file: nothing can be written there.
    AppSettingsFile blocked(home.filePath(QStringLiteral("app_settings.json/inside.json")));
    LogCapture log;
    QString error;
    EXPECT_FALSE(blocked.save(AppSettings{QStringLiteral("Trips"), 0.5}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Error saving settings: ") + error});
    // The earlier file keeps the bytes it had before the failed save.
    EXPECT_EQ(contents(), before);
}
