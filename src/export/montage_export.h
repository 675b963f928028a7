#pragma once

#include "export/export_options.h"
#include "export/eye_alignment.h"

#include <QDate>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace dayloom {

class AlbumFolders;

// A failure of the export; its message is what the user sees after "Failed to create video: ",
// and what() is the same text in UTF-8.
class ExportError : public std::exception {
public:
    explicit ExportError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    QString message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Thrown by the writer when it stopped because its export was cancelled; not a failure.
class ExportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The export was cancelled"; }
};

// A request to stop one export. Set on any thread (the main thread in practice); the writer
// looks at it before every step and every frame, so it stops within about one frame.
class ExportCancellation {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Throws ExportCancelled once cancel() has been called.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw ExportCancelled();
    }

private:
    std::atomic<bool> cancelled_{false};
};

// Thrown by the writer of a cropped montage, before it writes any frame, when the crop that every
// photo covers would be too small (see planCrop): some photos are turned or shifted too far. The
// person decides whether to leave those out or to fill the edges with a blur; a video enlarged
// more than twice is not written in their place.
class CropTooSmall : public std::exception {
public:
    explicit CropTooSmall(std::vector<std::size_t> heavilyCut) : heavilyCut_(std::move(heavilyCut)) {}
    // The frames (positions in the frame list) that cut the crop down the most, worst first.
    const std::vector<std::size_t>& heavilyCut() const { return heavilyCut_; }
    const char* what() const noexcept override { return "Some photos are turned or shifted too far to crop"; }

private:
    std::vector<std::size_t> heavilyCut_;
};

// One frame source of a montage.
struct ExportFrameRef {
    // The photo's JPEG in the storage folder, when that file existed as the export started.
    std::optional<QString> localPath;
    // The photo's `filename`, taken as an album path when the local file is missing.
    QString albumPath;
    // The day the photo was taken, on the person's clock, for the date stamp; invalid: none.
    QDate day = {};
    // The eyes or the face the person chose for this photo. Placed eyes without an image size are
    // in the photo's own pixels as it shows (after its EXIF orientation).
    EyeChoice eyeChoice = {};
};

// Why a photo is not in a finished video.
enum class LeftOutReason {
    Unreadable,  // its file or album photo is gone, does not decode, or is too large to decode
    NotDrawn,    // it decoded, but no frame could be made of it (memory ran out)
};

// A frame the writer left out of the video: its position in the frame list, and why.
struct LeftOutFrame {
    std::size_t index = 0;
    LeftOutReason reason = LeftOutReason::Unreadable;

    friend bool operator==(const LeftOutFrame&, const LeftOutFrame&) = default;
};

// Codec, bit rate and size of a montage.
struct MontageOutputFormat {
    bool useHEVC = false;
    qint64 averageBitRate = 8'000'000;
    double width = 1080;   // whole, even numbers
    double height = 1920;

    friend bool operator==(const MontageOutputFormat&, const MontageOutputFormat&) = default;
};

namespace montage {

inline constexpr qint64 kAverageBitRate = 8'000'000;
inline constexpr int kMaxNativeSide = 3840;
// The share of the progress that the frames take: from 0.05 to 0.97.
inline constexpr double kFramePhaseStart = 0.05;
inline constexpr double kFramePhaseShare = 0.97 - 0.05;

using ProgressCallback = std::function<void(const QString& status, double progress)>;

// The video's format for photos of these pixel sizes. Pure.
MontageOutputFormat planOutputFormat(const std::vector<QSizeF>& frameSizes, bool useNativeResolution);
// The same with a chosen shape. Automatic is the plan above. A fixed shape without native
// resolution is its 1080p size in H.264. With native resolution the shape keeps its proportions
// and is scaled so that its long side is the long side the photos' own plan would have (the
// largest photo's, at most 3840) in HEVC: the person's choice of shape and of resolution both
// hold. Without sizes a fixed shape is its 1080p size in H.264, as an automatic plan falls back to
// 1080 × 1920. Pure.
MontageOutputFormat planOutputFormat(const std::vector<QSizeF>& frameSizes, bool useNativeResolution,
                                     OutputShape shape);

// Megabytes (10^6 bytes) of a montage of `frameCount` frames at `fps` at the encoder's average
// bit rate, the one planOutputFormat() gives every montage: what the export sheet estimates.
double estimatedMegabytes(std::size_t frameCount, int fps);

// The frame sizes that decide the video's format. `claimed` holds each frame's size as its file
// or album photo states it (none when unknown); `decodes(i)` says whether frame i really
// decodes. planOutputFormat() of the result equals planOutputFormat() of the claimed sizes of all
// frames that decode, but only frames that can change the result are asked about, in the order
// in which they would count: usually one to three. Any thread.
std::vector<QSizeF> decidingFrameSizes(const std::vector<std::optional<QSizeF>>& claimed, bool useNativeResolution,
                                       const std::function<bool(std::size_t)>& decodes);

// The long side to decode a photo of `photoSize` (as displayed) at for a canvas of `canvas`
// pixels: the smallest that libjpeg's DCT gives (see eighthsScaleLongSide) holding the long side
// of the photo fitted on the canvas, kAlignedDecodeMargin times that when its eyes are aligned
// (a frame whose face is smaller than the reference's is enlarged), the canvas's long side with
// Crop (which enlarges every frame); never more than the whole scale (1/8, 1/4, 1/2 or 1) that
// holds the canvas's long side. A portrait phone photo on a landscape 1080p canvas decodes at 3/8
// (1134 × 1512), not at 1/2. Pure.
inline constexpr double kAlignedDecodeMargin = 1.25;
int frameDecodeLongSide(QSizeF photoSize, QSize canvas, const ExportOptions& options);

// Pixel size of the image file as displayed (its orientation applied), read from the header;
// none when unreadable. Any thread.
std::optional<QSizeF> imagePixelSize(const QString& path);

// The album photo decoded with its long side at most max(maxPixelDimension, 64) and its
// orientation applied; none when there is no such photo or it cannot be read. Reads on the
// calling thread: never on the main thread. Decoded into `recycled` when it fits (see
// downsampledImage).
QImage loadAlbumPhoto(const AlbumFolders* albums, const QString& albumPath, double maxPixelDimension,
                      QImage recycled = {});

// Creates a private folder (readable by this user only) in the system's temporary directory and
// returns the path of a video in it named "Dayloom_" + the current time in seconds since 1970 in
// shortest round-trip form + ".mp4"; throws ExportError when the folder cannot be made. Nobody
// else can place or swap a file at that path. Any thread.
QString createTemporaryVideoPath();
// Removes a video made at createTemporaryVideoPath() together with its private folder.
void removeTemporaryVideo(const QString& path);
// Removes what exports of processes that no longer run left behind (they were killed): their
// temporary videos and any half-copied video in Exports. Returns how many were removed.
int removeAbandonedTemporaryVideos();
// Shortest decimal text that reads back as the same double, always with a fraction or exponent.
QString shortestDoubleText(double value);

// Writes the montage to a new temporary file (see createTemporaryVideoPath()) and returns its
// path; throws ExportError, having removed what it wrote. `progress` is called on the writer's
// thread. Runs for a long time: never on the main thread. When `cancellation` is set meanwhile,
// it removes what it wrote and throws ExportCancelled. A frame that cannot be loaded or drawn is
// skipped, and the next one takes its time; `leftOut`, when given, receives every skipped frame
// in frame order, so that a video with fewer frames than photos never passes for a whole one.
//
// `options` gives the frame rate, the alignment, the shape and how frames are finished (framing,
// even light, date stamp from each frame's `day`); the photo range and the photos left out are
// the caller's to apply to `frames`. With Crop the frames are analysed in a first pass and drawn
// in a second (their eyes found once); a crop too small throws CropTooSmall.
QString writeMontageVideo(const std::vector<ExportFrameRef>& frames, const ExportOptions& options,
                          bool useNativeResolution, const ProgressCallback& progress, const AlbumFolders* albums,
                          const ExportCancellation* cancellation = nullptr,
                          std::vector<LeftOutFrame>* leftOut = nullptr);

// Moves the finished file into Documents/Exports under its own name, replacing a file of that
// name, and removes the file's private temporary folder once empty; returns the new path; throws
// ExportError with the file system's description. Any thread.
QString moveToExportsFolder(const QString& temporaryPath);

}  // namespace montage
}  // namespace dayloom
