#pragma once

// The click of the shutter: the freedesktop sound theme's "camera-shutter" sound, where the
// system has it. It is decoration: without the sound nothing plays (one log line says so).
//
// Played in-process with QMediaPlayer and QAudioOutput, which decode the theme's Ogg files
// through the platform's media framework and return at once, rather than through a helper
// program that may not be installed. QSoundEffect would be lighter but reads WAV only.
// Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace dayloom {

// The folders sound themes are looked up in, most important first: XDG_DATA_HOME (else
// ~/.local/share), then XDG_DATA_DIRS (else /usr/local/share and /usr/share).
QStringList soundThemeDataDirs();

// The first of `dataDirs`/sounds/freedesktop/stereo/camera-shutter.{oga,ogg,wav} that exists;
// empty, with one log line, when there is none.
QString locateShutterSound(const QStringList& dataDirs);

// locateShutterSound() over the system's folders, looked up (and logged) once per process.
QString systemShutterSound();

class CameraShutterSound : public QObject {
    Q_OBJECT

public:
    // `path` empty: a sound that never plays.
    explicit CameraShutterSound(QString path, QObject* parent = nullptr);
    ~CameraShutterSound() override;

    const QString& path() const { return path_; }
    bool isAvailable() const { return !path_.isEmpty(); }
    // Starts the sound from its beginning and returns at once; nothing without a sound.
    void play();

private:
    const QString path_;
    // Made at the first play, so a screen whose shutter is never pressed opens no audio device.
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
};

}  // namespace dayloom
