/*
 * Tests how the shutter sound is found among data folders, and what happens when it is missing.
 * The fixture puts small files under a temporary home and records log lines. `locateShutterSound`
 * searches an ordered folder list for the freedesktop theme's stereo `camera-shutter` sound.
 * `soundThemeDataDirs` builds that list from the XDG variables.
 */
#include "platform/camera_shutter_sound.h"

#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

class ShutterSoundTest : public test::TempHomeTest {
protected:
    // Creates `relative` (under HOME) as a small file and returns its path.
    QString place(const QString& relative)
    {
        const QString path = home.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OggS");
        return path;
    }
    // Records what is logged during each test, so a test can check the lines and how many there
    // are.
    test::LogCapture log;
};

TEST_F(ShutterSoundTest, IsFoundInTheFirstDataFolderThatHasIt)
{
    const QString user = home.filePath(QStringLiteral("user"));
    const QString system = home.filePath(QStringLiteral("system"));
    const QString local = home.filePath(QStringLiteral("local"));
    place(QStringLiteral("system/sounds/freedesktop/stereo/camera-shutter.oga"));
    const QString wav = place(QStringLiteral("local/sounds/freedesktop/stereo/camera-shutter.wav"));
    // Another theme's or another sound's file does not count.
    place(QStringLiteral("user/sounds/oxygen/stereo/camera-shutter.oga"));
    place(QStringLiteral("user/sounds/freedesktop/stereo/bell.oga"));

    struct Case {
        QStringList dirs;
        QString expected;
    };
    const QString oga = home.filePath(QStringLiteral("system/sounds/freedesktop/stereo/camera-shutter.oga"));
    // Folder order alone decides: `user` has only another theme and another sound, so in the first
    // row `system`'s .oga beats `local`'s .wav, and in the second `local` comes first.
    for (const Case& row : {Case{{user, system, local}, oga}, Case{{user, local, system}, wav}, Case{{local}, wav}}) {
        SCOPED_TRACE(row.dirs.join(QLatin1Char(':')).toStdString());
        EXPECT_EQ(locateShutterSound(row.dirs), row.expected);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShutterSoundTest, MissingSoundIsOneLogLineAndASilentShutter)
{
    // Neither folder holds the sound, so the result is an empty path and exactly one log line.
    EXPECT_EQ(locateShutterSound({home.filePath(QStringLiteral("nothing")), home.path()}), QString());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "No camera-shutter sound in the freedesktop sound theme; the shutter stays silent")});
    CameraShutterSound silent{QString()};
    EXPECT_FALSE(silent.isAvailable());
    silent.play();
    // Playing with no sound adds no log line, so the count stays at 1.
    EXPECT_EQ(log.size(), 1);
}

TEST_F(ShutterSoundTest, DataFoldersFollowTheXdgVariables)
{
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", "/home/me/data");
    // The empty entry between the two colons is skipped, as the expected three-folder list shows.
    qputenv("XDG_DATA_DIRS", "/opt/share::/usr/share");
    EXPECT_EQ(soundThemeDataDirs(),
              (QStringList{QStringLiteral("/home/me/data"), QStringLiteral("/opt/share"), QStringLiteral("/usr/share")}));
    qunsetenv("XDG_DATA_DIRS");
    // With `XDG_DATA_DIRS` unset, the fallback folders are `/usr/local/share` then `/usr/share`;
    // `mid(1)` drops the data-home entry first.
    EXPECT_EQ(soundThemeDataDirs().mid(1), (QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}));
    qputenv("XDG_DATA_HOME", savedHome);
    if (savedDirs.isNull())
        qunsetenv("XDG_DATA_DIRS");
    else
        qputenv("XDG_DATA_DIRS", savedDirs);
}

}  // namespace
}  // namespace dayloom
