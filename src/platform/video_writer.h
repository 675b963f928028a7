#pragma once

#include <QImage>
#include <QString>

#include <memory>

namespace dayloom {

enum class VideoCodec { H264, HEVC };

// The encoders' speed preset. Every frame of a montage is a new photo, so the bit rate, not the
// motion search, decides the quality; the slower presets cost twice the time for little gain.
inline constexpr const char* kVideoEncoderPreset = "faster";
// libx265's B-frame settings (those of its presets, set explicitly: the writer relies on them).
inline constexpr const char* kHevcEncoderParameters = "bframes=4:b-pyramid=1";

struct VideoWriterSettings {
    QString path;                 // the .mp4 file to write (replaced if present)
    int width = 0;                // even, in pixels
    int height = 0;               // even, in pixels
    int fps = 30;                 // frames per second; also the track's time scale
    VideoCodec codec = VideoCodec::H264;
    qint64 averageBitRate = 8'000'000;  // bits per second
};

// An MPEG-4 video writer over FFmpeg: H.264 High profile through libx264 or HEVC tagged `hvc1`
// through libx265, yuv420p (BT.709, limited range) converted from 32-bit frames, the index at the
// front of the file, time base 1/fps with frame k at k/fps. Frames go to the encoder one at a
// time and its packets are written as they come, so the encoder's own threads set the pace.
//
// The three set-up steps mirror how the export reports failures: opening the file, adding the
// video track with its encoder, and starting to write. One thread at a time; any thread.
class VideoWriter {
public:
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Creates the file. Null with `error` set (FFmpeg's description) when it cannot.
    static std::unique_ptr<VideoWriter> create(const QString& path, QString* error);

    // Sets up the encoder and the track; false when the codec, size or bit rate is unusable.
    bool addVideoInput(const VideoWriterSettings& settings, QString* error);
    // Writes the file header; false when that fails.
    bool startWriting(QString* error);

    // Encodes one frame of the configured size (32-bit, Format_RGB32 or either ARGB32 format,
    // alpha ignored) at the next frame time. False when the frame or the encoder fails.
    bool appendFrame(const QImage& frame, QString* error);
    int framesAppended() const;

    // Flushes the encoder and completes the file; false when that fails. An unfinished writer
    // that is destroyed leaves an incomplete file behind.
    bool finish(QString* error);

private:
    VideoWriter();
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace dayloom
