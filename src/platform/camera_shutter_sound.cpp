/*
 * Finds and plays the freedesktop "camera-shutter" sound. soundThemeDataDirs lists the XDG data
 * folders, locateShutterSound searches them in order, and systemShutterSound caches that search.
 * CameraShutterSound then plays the path it was given and makes its player only at the first
 * play().
 */
#include "platform/camera_shutter_sound.h"

#include "platform/log.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace dayloom {

QStringList soundThemeDataDirs()
{
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or empty XDG_DATA_HOME falls back to ~/.local/share.
    dirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    // Empty entries are skipped, so "a::b" gives two folders; a value made only of colons falls
    // back to the defaults.
    const QStringList systemDirs = system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dirs << (systemDirs.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                                  : systemDirs);
    return dirs;
}

QString locateShutterSound(const QStringList& dataDirs)
{
    for (const QString& dir : dataDirs) {
        // Folders outrank extensions: a .wav in the home folder wins over an .oga under
        // /usr/share.
        for (const char* extension : {"oga", "ogg", "wav"}) {
            const QString candidate = dir + QStringLiteral("/sounds/freedesktop/stereo/camera-shutter.")
                                    + QLatin1String(extension);
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    logLine(QStringLiteral("No camera-shutter sound in the freedesktop sound theme; the shutter stays silent"));
    return {};
}

QString systemShutterSound()
{
    // A function-local static, so the search and its log line happen once per process.
    static const QString path = locateShutterSound(soundThemeDataDirs());
    return path;
}

CameraShutterSound::CameraShutterSound(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

CameraShutterSound::~CameraShutterSound()
{
    if (player_)
        player_->stop();
}

void CameraShutterSound::play()
{
    if (path_.isEmpty())
        return;
    if (!player_) {
        // The output is made before the player and set on it before the source is, so the player
        // plays into it from the start.
        output_ = std::make_unique<QAudioOutput>();
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(output_.get());
        player_->setSource(QUrl::fromLocalFile(path_));
        connect(player_.get(), &QMediaPlayer::errorOccurred, this, [](QMediaPlayer::Error, const QString& error) {
            logLine(QStringLiteral("Shutter sound failed: ") + error);
        });
    }
    // A second photo soon after the first restarts the click.
    player_->setPosition(0);
    player_->play();
}

}  // namespace dayloom
