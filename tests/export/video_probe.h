#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace dayloom::test {

// What a test needs to know about a written video, read back with FFmpeg's demuxer and decoder
// (the same facts ffprobe shows).
struct VideoProbe {
    bool opened = false;
    QString codecName;            // "h264" or "hevc"
    int profile = -1;             // FF_PROFILE_* value
    QString codecTag;             // four-character tag, such as "avc1" or "hvc1"
    int width = 0;
    int height = 0;
    QString pixelFormat;          // such as "yuv420p"
    int timeBaseNum = 0;
    int timeBaseDen = 0;
    std::vector<int64_t> presentationTimes;  // of every frame, in the stream's time base, sorted
    QStringList topLevelBoxes;    // the MP4 boxes in file order ("ftyp", "moov", "mdat", …)
    std::vector<QImage> frames;   // decoded frames in display order, RGB32 (when asked for)
    int audioStreams = 0;
};

VideoProbe probeVideo(const QString& path, bool decodeFrames = false);

}  // namespace dayloom::test
