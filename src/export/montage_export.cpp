#include "export/montage_export.h"

#include "export/eye_alignment.h"
#include "export/eye_alignment_registration.h"
#include "export/eye_analysis_cache.h"
#include "export/frame_finisher.h"
#include "export/frame_framing.h"
#include "platform/async.h"
#include "platform/atomic_file.h"
#include "face/face_landmarks.h"
#include "platform/image_io.h"
#include "platform/paths.h"
#include "platform/album_folders.h"
#include "platform/video_writer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <numeric>

namespace dayloom::montage {

MontageOutputFormat planOutputFormat(const std::vector<QSizeF>& frameSizes, bool useNativeResolution)
{
    MontageOutputFormat format;
    format.useHEVC = false;
    format.averageBitRate = kAverageBitRate;
    format.width = 1080;
    format.height = 1920;
    if (frameSizes.empty())
        return format;

    QSizeF largest = frameSizes.front();
    bool anyLandscape = false;
    bool anyUpright = false;
    for (const QSizeF& size : frameSizes) {
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
        if (size.width() > size.height())
            anyLandscape = true;
        else
            anyUpright = true;
    }

    if (!useNativeResolution) {
        format.width = anyLandscape ? 1920 : 1080;
        format.height = anyLandscape ? 1080 : 1920;
        return format;
    }

    double w = largest.width();
    double h = largest.height();
    if (anyLandscape && anyUpright) {
        const double longer = std::max(w, h);
        h = std::min(w, h);
        w = longer;
    }
    const double e = std::max(w, h);
    const double f = e > kMaxNativeSide ? kMaxNativeSide / e : 1.0;
    format.useHEVC = true;
    format.width = std::max(2.0, 2 * std::floor(w * f * 0.5));
    format.height = std::max(2.0, 2 * std::floor(h * f * 0.5));
    return format;
}

MontageOutputFormat planOutputFormat(const std::vector<QSizeF>& frameSizes, bool useNativeResolution,
                                     OutputShape shape)
{
    const std::optional<QSize> fixed = outputSizeFor(shape);
    if (!fixed)
        return planOutputFormat(frameSizes, useNativeResolution);
    MontageOutputFormat format;
    format.useHEVC = false;
    format.averageBitRate = kAverageBitRate;
    format.width = fixed->width();
    format.height = fixed->height();
    if (!useNativeResolution || frameSizes.empty())
        return format;
    // The photos' own plan says how many pixels the long side can have; the shape keeps its
    // proportions at that size.
    const MontageOutputFormat native = planOutputFormat(frameSizes, true);
    const double longSide = std::max(native.width, native.height);
    const double f = longSide / double(std::max(fixed->width(), fixed->height()));
    format.useHEVC = true;
    format.width = std::max(2.0, 2 * std::floor(fixed->width() * f * 0.5));
    format.height = std::max(2.0, 2 * std::floor(fixed->height() * f * 0.5));
    return format;
}

double estimatedMegabytes(std::size_t frameCount, int fps)
{
    if (fps <= 0)
        return 0;
    const double seconds = double(frameCount) / double(fps);
    return seconds * double(kAverageBitRate) / 8.0 / 1e6;
}

std::vector<QSizeF> decidingFrameSizes(const std::vector<std::optional<QSizeF>>& claimed, bool useNativeResolution,
                                       const std::function<bool(std::size_t)>& decodes)
{
    std::vector<std::size_t> inFrameOrder(claimed.size());
    std::iota(inFrameOrder.begin(), inFrameOrder.end(), std::size_t(0));
    std::vector<std::optional<bool>> answers(claimed.size());  // each frame is asked once
    const auto firstThatDecodes = [&](const std::vector<std::size_t>& order,
                                      const auto& counts) -> std::optional<std::size_t> {
        for (const std::size_t i : order) {
            if (!claimed[i] || !counts(*claimed[i]))
                continue;
            if (!answers[i])
                answers[i] = decodes(i);
            if (*answers[i])
                return i;
        }
        return std::nullopt;
    };
    const auto isLandscape = [](const QSizeF& size) { return size.width() > size.height(); };
    const auto isUpright = [](const QSizeF& size) { return size.height() >= size.width(); };

    std::vector<std::size_t> chosen;
    // The shape of an automatic video only asks whether some frame is landscape.
    if (const auto landscape = firstThatDecodes(inFrameOrder, isLandscape))
        chosen.push_back(*landscape);
    if (useNativeResolution) {
        // A native video also takes the largest frame (the earlier of equal areas), and turns it
        // when orientations mix.
        std::vector<std::size_t> byArea = inFrameOrder;
        const auto area = [&](std::size_t i) { return claimed[i] ? claimed[i]->width() * claimed[i]->height() : 0.0; };
        std::stable_sort(byArea.begin(), byArea.end(), [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
        if (const auto largest = firstThatDecodes(byArea, [](const QSizeF&) { return true; }))
            chosen.push_back(*largest);
        if (const auto upright = firstThatDecodes(inFrameOrder, isUpright))
            chosen.push_back(*upright);
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    std::vector<QSizeF> sizes;
    for (const std::size_t i : chosen)
        sizes.push_back(*claimed[i]);
    return sizes;
}

int frameDecodeLongSide(QSizeF photoSize, QSize canvas, const ExportOptions& options)
{
    const int canvasLongSide = std::max(canvas.width(), canvas.height());
    if (!(photoSize.width() > 0) || !(photoSize.height() > 0))
        return std::max(canvasLongSide, 64);
    // A crop enlarges every frame by up to twice, by an amount known only once every frame is
    // placed: its photos are decoded at the canvas's long side, as every frame once was.
    const QSizeF fitted = fittedRect(photoSize, QRectF(QPointF(0, 0), QSizeF(canvas))).size();
    double needed = options.framing == Framing::Crop ? double(canvasLongSide) : std::max(fitted.width(), fitted.height());
    // An aligned frame is scaled to the reference's eye distance: room for a face a fifth smaller.
    if (options.alignEyes && options.framing != Framing::Crop)
        needed *= kAlignedDecodeMargin;
    // Never more than the whole scale that holds the canvas's long side, as frames were decoded
    // before: a photo that fills the canvas keeps its size.
    const int wholeScale = wholeScaleLongSide(photoSize.toSize(), std::max(canvasLongSide, 1080));
    return std::min(eighthsScaleLongSide(photoSize.toSize(), std::max(64, int(std::ceil(needed)))), wholeScale);
}

std::optional<QSizeF> imagePixelSize(const QString& path)
{
    // The displayed size, as the frames are loaded with their orientation applied: a phone photo
    // stored sideways must count as the portrait it shows.
    const QSize size = dayloom::imagePixelSize(path);
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return QSizeF(size);
}

namespace {

int loadPixels(double maxPixelDimension)
{
    const double bounded = std::max(maxPixelDimension, 64.0);
    return bounded >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(std::ceil(bounded));
}

}  // namespace

QImage loadAlbumPhoto(const AlbumFolders* albums, const QString& albumPath, double maxPixelDimension, QImage recycled)
{
    if (!albums || albumPath.isEmpty())
        return {};
    const QByteArray data = albums->readPhotoData(albumPath);
    if (data.isEmpty())
        return {};
    return downsampledImageFromData(data, loadPixels(maxPixelDimension), DownsampleMode::LongSideAtMost,
                                    std::move(recycled));
}

QString shortestDoubleText(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    QString string = QString::fromLatin1(text, int(result.ptr - text));
    if (std::isfinite(value) && !string.contains(QLatin1Char('.')) && !string.contains(QLatin1Char('e')))
        string += QStringLiteral(".0");
    return string;
}

namespace {

// Private temporary folders of exports are named after this prefix.
constexpr auto kTemporaryFolderPrefix = QLatin1String("Dayloom-");

bool isPrivateTemporaryFolder(const QFileInfo& folder)
{
    return folder.fileName().startsWith(kTemporaryFolderPrefix) &&
           QFileInfo(folder.absolutePath()).canonicalFilePath() == QFileInfo(temporaryDirectory()).canonicalFilePath();
}

// Removes the video's private folder when it is one and is empty.
void removeEmptyTemporaryFolder(const QString& videoPath)
{
    const QFileInfo folder(QFileInfo(videoPath).absolutePath());
    if (isPrivateTemporaryFolder(folder))
        QDir().rmdir(folder.absoluteFilePath());
}

}  // namespace

int removeAbandonedTemporaryVideos()
{
    int removed = 0;
    const QFileInfoList folders = QDir(temporaryDirectory()).entryInfoList({kTemporaryFolderPrefix + QLatin1Char('*')},
                                                                           QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        // A private folder named without a pid may belong to an export still running.
        if (folder.isSymLink() || !folder.isWritable()
            || !namedWriterIsGone(folder.fileName(), kTemporaryFolderPrefix.size()).value_or(false))
            continue;
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    const QString exports = QDir(documentsDirectory()).filePath(QStringLiteral("Exports"));
    return removed + removeAbandonedStagingFiles(exports);
}

QString createTemporaryVideoPath()
{
    QTemporaryDir folder(QDir(temporaryDirectory())
                             .filePath(kTemporaryFolderPrefix + QString::number(QCoreApplication::applicationPid())
                                       + QStringLiteral("-XXXXXX")));
    if (!folder.isValid())
        throw ExportError(QStringLiteral("Cannot create a temporary folder in %1: %2")
                              .arg(temporaryDirectory(), folder.errorString()));
    folder.setAutoRemove(false);
    using namespace std::chrono;
    const double seconds =
        double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1'000'000.0;
    return folder.filePath(QStringLiteral("Dayloom_") + shortestDoubleText(seconds) + QStringLiteral(".mp4"));
}

void removeTemporaryVideo(const QString& path)
{
    QFile::remove(path);
    removeEmptyTemporaryFolder(path);
}

namespace {

QString frameText(const char* verb, std::size_t i, std::size_t n)
{
    return QStringLiteral("%1 frame %2 of %3").arg(QLatin1String(verb)).arg(i + 1).arg(n);
}

// Only a regular file is read: a FIFO or a device in its place would block the export for ever.
bool isRegularFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

QImage loadFrame(const ExportFrameRef& frame, int pixels, const AlbumFolders* albums, QImage recycled = {})
{
    // A local file that fails to decode is not looked up in the album: it was the photo's file.
    if (frame.localPath)
        return isRegularFile(*frame.localPath)
                   ? downsampledImage(*frame.localPath, pixels, DownsampleMode::LongSideAtMost, std::move(recycled))
                   : QImage();
    return loadAlbumPhoto(albums, frame.albumPath, pixels, std::move(recycled));
}

// The size a photo that claims `claimed` (as displayed) decodes to with its long side at most
// `longSide`, as downsampledImage() scales it; invalid when unknown.
QSize expectedDecodeSize(const std::optional<QSizeF>& claimed, int longSide)
{
    if (!claimed || !(claimed->width() > 0) || !(claimed->height() > 0))
        return {};
    const double longest = std::max(claimed->width(), claimed->height());
    if (longest <= longSide)
        return claimed->toSize();
    const double factor = longSide / longest;
    return QSize(std::max(1, int(std::lround(claimed->width() * factor))),
                 std::max(1, int(std::lround(claimed->height() * factor))));
}

// Photos the writer has drawn, kept for the next frames to be decoded into: a montage's photos
// mostly share one size, and fresh memory for each would cost the kernel thousands of page
// faults a frame. Any thread.
class SpareImages {
public:
    void giveBack(QImage image)
    {
        // An image that is still shared would be copied on the decoder's first write.
        if (!image.isDetached())
            return;
        std::lock_guard lock(mutex_);
        if (spares_.size() < kKept)
            spares_.push_back(std::move(image));
    }
    // A spare of `size` when there is one (a decode only goes into an image of its own size), else
    // the one given back last; none when there are none.
    QImage take(QSize size = {})
    {
        std::lock_guard lock(mutex_);
        if (spares_.empty())
            return {};
        auto chosen = std::find_if(spares_.rbegin(), spares_.rend(), [&](const QImage& image) { return image.size() == size; });
        if (chosen == spares_.rend())
            chosen = spares_.rbegin();
        QImage image = std::move(*chosen);
        spares_.erase(std::next(chosen).base());
        return image;
    }

private:
    // The writer gives one back for each frame a worker takes: a couple cover the jitter, for each
    // of the two sizes that photos of both orientations (or a phone's and a webcam's) decode to.
    static constexpr std::size_t kKept = 4;
    std::mutex mutex_;
    std::vector<QImage> spares_;
};

// A frame that claims more pixels than this (20000 × 20000, beyond any camera) is not decoded.
constexpr double kMaxFramePixels = 400e6;
// Decoding at this size shows that a frame's file really holds an image, cheaply.
constexpr int kProbePixels = 64;

// The size the frame's file or album photo states, orientation applied; none when unknown.
std::optional<QSizeF> claimedSize(const ExportFrameRef& frame, const AlbumFolders* albums)
{
    std::optional<QSizeF> size;
    if (frame.localPath && isRegularFile(*frame.localPath))
        size = imagePixelSize(*frame.localPath);
    if (!size && albums && !frame.albumPath.isEmpty()) {
        if (const std::optional<AlbumPhoto> photo = albums->photo(frame.albumPath); photo && !photo->pixelSize.isEmpty())
            size = QSizeF(photo->pixelSize);
    }
    return size;
}

// One frame made ready for drawing: loaded, normalised, placed, and (when drawn ahead of the
// writer) drawn.
struct AnalysedFrame {
    QImage image;  // null when the frame is skipped, and once it has been drawn
    QRectF drawRect;
    // None for a frame drawn fitted: no aligner, or no trustworthy eyes.
    std::optional<AffineTransform> transform;
    bool loaded = false;
    // The drawn frame; none when it could not be drawn (or is not drawn yet).
    std::optional<PixelBuffer> drawn;
};

// Loading and eye analysis take most of an export's time and depend on nothing but the frame, so
// they run on `depth` worker threads, a few frames ahead of the writer, while it draws and
// encodes. The frames are handed out in order. Besides the frame being drawn, `depth` are in
// work and one more is queued, so a worker that finishes goes straight on to the next frame
// instead of idling while the writer draws; memory stays bounded however long the montage. A pool
// of its own, not the global one: the writer itself may run on a global pool thread, and must
// never wait for work queued behind it.
class FrameLookAhead {
public:
    FrameLookAhead(std::size_t count, int depth, std::function<AnalysedFrame(std::size_t)> analyse)
        : count_(count),
          depth_(std::size_t(std::max(depth, 1))),
          analyse_(std::move(analyse)),
          pool_(depth, QStringLiteral("Dayloom frame analysis"))
    {
    }
    FrameLookAhead(const FrameLookAhead&) = delete;
    FrameLookAhead& operator=(const FrameLookAhead&) = delete;

    // Starts the analysis of the first frames before any is asked for.
    void prefetch() { submitBefore(taken_ + depth_ + 1); }

    // Frame `index`, which must be the frame after the last one taken; rethrows its analysis'
    // exception.
    AnalysedFrame take(std::size_t index)
    {
        Q_ASSERT(index == taken_);
        ++taken_;
        submitBefore(taken_ + depth_);
        std::future<AnalysedFrame> next = std::move(pending_.front());
        pending_.pop_front();
        return next.get();
    }

private:
    // Submits every frame before frame `end`.
    void submitBefore(std::size_t end)
    {
        while (submitted_ < count_ && submitted_ < end)
            submit(submitted_++);
    }
    void submit(std::size_t index)
    {
        auto task = std::make_shared<std::packaged_task<AnalysedFrame()>>([this, index] { return analyse_(index); });
        pending_.push_back(task->get_future());
        runInBackground(pool_, TaskPriority::UserInitiated, [task] { (*task)(); });
    }

    const std::size_t count_;
    const std::size_t depth_;
    const std::function<AnalysedFrame(std::size_t)> analyse_;
    std::deque<std::future<AnalysedFrame>> pending_;
    std::size_t submitted_ = 0;
    std::size_t taken_ = 0;
    // Last, so that it is gone before what its work uses: it waits for the frames still in flight.
    WorkerPool pool_;
};

// Frames analysed ahead of the one being encoded; each holds a decoded photo or a drawn frame, so
// few.
constexpr int kLookAheadFrames = 2;

// The part of the frame phase that a cropped montage's first pass (finding every frame's place)
// takes; its second pass draws and encodes in the rest.
constexpr double kCropAnalysisShare = 0.5;

void writeMontage(const QString& temporaryPath, const std::vector<ExportFrameRef>& frames,
                  const ExportOptions& options, bool useNativeResolution, const ProgressCallback& progress,
                  const AlbumFolders* albums, const ExportCancellation* cancellation,
                  std::vector<LeftOutFrame>& leftOut)
{
    const auto stopIfCancelled = [cancellation] {
        if (cancellation)
            cancellation->throwIfCancelled();
    };
    const auto isCancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
    const int fps = options.fps;
    const bool alignEyes = options.alignEyes;
    const bool cropped = options.framing == Framing::Crop;
    if (fps <= 0)
        throw ExportError(QStringLiteral("Invalid frame rate"));
    if (frames.empty())
        throw ExportError(QStringLiteral("No frames to export"));
    // Text is laid out with the fonts of a graphical application; without one Qt ends the process.
    if (options.dateStamp && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ExportError(QStringLiteral("A date stamp can only be drawn by the application"));
    progress(QStringLiteral("Analyzing photos…"), 0.02);
    const LargeImageMemoryScope largeImageMemory;
    // Reading the landmark model takes a few tenths of a second: it overlaps the planning below
    // and the reference's face scans, and the first landmark pass waits for it.
    WorkerPool modelRead(1, QStringLiteral("Dayloom model read"), WorkerPool::Queued::FinishedAtEnd);
    if (alignEyes)
        runInBackground(modelRead, TaskPriority::UserInitiated, [] { DlibFaceLandmarkDetector::shared().preload(); });

    // What each frame claims to be. A header is not a size: a frame only has a say in the
    // video's shape once it has shown that it decodes, and one that claims more than any camera
    // makes is not decoded at all.
    std::vector<std::optional<QSizeF>> claimed;
    std::vector<bool> tooLarge;
    for (const ExportFrameRef& frame : frames) {
        stopIfCancelled();
        std::optional<QSizeF> size = claimedSize(frame, albums);
        tooLarge.push_back(size && size->width() * size->height() > kMaxFramePixels);
        claimed.push_back(tooLarge.back() ? std::nullopt : size);
    }
    // A fixed 1080p shape needs no photo's size.
    const bool sizesMatter = options.shape == OutputShape::Automatic || useNativeResolution;
    const std::vector<QSizeF> frameSizes =
        !sizesMatter ? std::vector<QSizeF>{}
                     : decidingFrameSizes(claimed, useNativeResolution, [&](std::size_t i) {
                           stopIfCancelled();
                           return !loadFrame(frames[i], kProbePixels, albums).isNull();
                       });
    const MontageOutputFormat format = planOutputFormat(frameSizes, useNativeResolution, options.shape);
    const int width = int(format.width);
    const int height = int(format.height);
    const QSize canvas(width, height);
    const int longSide = std::max(width, height);
    const int loadDimension = std::max(useNativeResolution ? std::min(std::max(longSide, 1920), 3840)
                                                           : std::max(longSide, 1080),
                                       64);
    // Each frame is decoded at the reduced size its JPEG gives straight out of the DCT that still
    // holds what the frame needs (see frameDecodeLongSide): no smoothing pass after the decode.
    const auto decodeDimension = [&](std::size_t i) {
        return claimed[i] ? frameDecodeLongSide(*claimed[i], canvas, options) : loadDimension;
    };
    // Eyes placed by hand are in the photo's own pixels: carried onto its decoded copy through the
    // size it shows at.
    const auto eyeChoiceOf = [&](std::size_t i) {
        EyeChoice choice = frames[i].eyeChoice;
        if (choice.placedEyes && choice.placedEyes->imageSize.isEmpty())
            choice.placedEyes->imageSize = claimed[i].value_or(QSizeF());
        return choice;
    };
    progress(QStringLiteral("Preparing video…"), 0.05);
    stopIfCancelled();

    QString error;
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(temporaryPath, &error);
    if (!writer)
        throw ExportError(error);
    VideoWriterSettings settings;
    settings.path = temporaryPath;
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.codec = format.useHEVC ? VideoCodec::HEVC : VideoCodec::H264;
    settings.averageBitRate = format.averageBitRate;
    if (!writer->addVideoInput(settings, &error))
        throw ExportError(QStringLiteral("Cannot add video input: ") + error);
    if (!writer->startWriting(&error))
        throw ExportError(QStringLiteral("Cannot start writing: ") + error);

    // The first photo of an aligned montage is loaded once: it is the reference and the first
    // frame.
    const QImage first = !alignEyes || tooLarge.front()
                             ? QImage()
                             : normalizedBitmapImage(loadFrame(frames.front(), decodeDimension(0), albums));
    stopIfCancelled();
    // `image` normalised (a no-op for the first photo, normalised above).
    const auto placed = [&](const QImage& image) {
        AnalysedFrame frame;
        frame.image = normalizedBitmapImage(image);
        frame.drawRect = fittedRect(QSizeF(frame.image.size()), QRectF(QPointF(0, 0), QSizeF(canvas)));
        frame.loaded = true;
        return frame;
    };
    SpareImages spares;
    // Frame i loaded and placed; a null image when it cannot be.
    const auto load = [&](std::size_t i) {
        if (i == 0 && alignEyes)
            return first.isNull() ? AnalysedFrame() : placed(first);
        if (tooLarge[i] || isCancelled())
            return AnalysedFrame();
        const int longSide = decodeDimension(i);
        const QImage image = loadFrame(frames[i], longSide, albums, spares.take(expectedDecodeSize(claimed[i], longSide)));
        return image.isNull() ? AnalysedFrame() : placed(image);
    };

    // Finding each frame's eyes does not need the reference, so the look-ahead starts on it while
    // the reference is analysed here; only the last step of each frame waits for it. The
    // finisher, which needs the reference's eyes and (with a crop) every frame's place, is made
    // before the frames are drawn.
    std::optional<MontageAligner> aligner;
    std::optional<FrameFinisher> finisher;
    std::shared_future<const MontageAligner*> reference;
    // Frame i loaded and placed by its eyes.
    const auto analyse = [&](std::size_t i) {
        AnalysedFrame frame = load(i);
        // The reference's eyes are the first frame's own: it stays where it is, fitted.
        if (frame.image.isNull() || !alignEyes || i == 0 || isCancelled())
            return frame;
        const EyeChoice choice = eyeChoiceOf(i);
        // The review before the export may have analysed this photo already.
        const EyeDetectionResult eyes = EyeAnalysisCache::shared().eyes(
            frames[i].localPath ? FileIdentity::of(*frames[i].localPath) : std::nullopt, choice, frame.image);
        // A frame without trustworthy eyes, or without a reference, is drawn fitted.
        if (const MontageAligner* alignment = reference.get())
            frame.transform = alignment->transformFor(frame.image, frame.drawRect, eyes, choice.placedEyes.has_value());
        return frame;
    };
    // The frame drawn by the finisher; the photo goes back for the next frames to be decoded into.
    const auto draw = [&](AnalysedFrame frame) {
        if (frame.image.isNull() || isCancelled())
            return frame;
        // The finisher is made before the reference is announced; a broken promise (the writer
        // failed before) throws here rather than draw without it.
        reference.get();
        frame.drawn = finisher->render(frame.image, frame.transform.value_or(AffineTransform{}), frame.drawRect);
        spares.giveBack(std::move(frame.image));
        frame.image = QImage();
        return frame;
    };
    const auto finisherFor = [&](const FramingPlan& framing) {
        std::optional<EyePair> referenceEyes;
        if (aligner)
            referenceEyes = aligner->referenceEyes();
        finisher.emplace(options, framing, referenceEyes);
    };

    const std::size_t n = frames.size();
    // Frames drawn and encoded in order, between `phaseStart` and the end of the frame phase.
    const auto encodeFrames = [&](FrameLookAhead& lookAhead, double phaseStart, double phaseShare,
                                  bool prefetched) {
        if (!prefetched)
            lookAhead.prefetch();
        int written = 0;
        // The first failure of the encoder or the file, told with the export's own failure.
        QString writeError;
        for (std::size_t i = 0; i < n; ++i) {
            stopIfCancelled();
            progress(frameText("Loading", i, n), phaseStart + (double(i) + 0.25) * phaseShare / double(n));
            AnalysedFrame frame = lookAhead.take(i);
            if (frame.loaded && !frame.drawn && !frame.image.isNull())
                frame = draw(std::move(frame));
            stopIfCancelled();
            if (!frame.loaded) {
                leftOut.push_back({i, LeftOutReason::Unreadable});
                progress(frameText("Skipped", i, n), phaseStart + double(i + 1) * phaseShare / double(n));
                continue;
            }
            if (frame.drawn) {
                finisher->finishInOrder(*frame.drawn, frames[i].day);
                // The frame counts as written either way; a failed encoder shows in the end result.
                if (!writer->appendFrame(frame.drawn->pixels, &error) && writeError.isEmpty())
                    writeError = error;
                ++written;
            } else {
                leftOut.push_back({i, LeftOutReason::NotDrawn});
            }
            progress(frameText("Processing", i, n), phaseStart + double(i + 1) * phaseShare / double(n));
        }
        stopIfCancelled();
        if (written == 0)
            throw ExportError(QStringLiteral("Could not encode any frames"));
        return writeError;
    };

    QString writeError;
    if (!cropped) {
        // One pass: each frame is found, placed and drawn ahead of the writer, by the workers.
        // The writer's own thread is the one the encoder waits on: what it does besides handing
        // frames over (drawing, scaling a photo to the canvas) would lengthen every frame's turn,
        // while the workers have time beside the encoder's threads. A drawn frame holds about as
        // much memory as the photo it replaces, which goes back to be decoded into. The first
        // frame is drawn by the writer: its worker goes on to the next frames at once instead of
        // waiting for the reference, which is being analysed meanwhile.
        FrameLookAhead lookAhead(n, kLookAheadFrames, [&](std::size_t i) {
            return i == 0 ? analyse(i) : draw(analyse(i));
        });
        {
            // Declared after the look-ahead so that, on the way out, frames still waiting for the
            // reference are released (by a broken promise) before the look-ahead waits for them.
            std::promise<const MontageAligner*> referenceFound;
            reference = referenceFound.get_future().share();
            lookAhead.prefetch();
            if (alignEyes && !first.isNull())
                aligner = MontageAligner::fromReference(first, canvas, eyeChoiceOf(0));
            finisherFor(uncroppedFraming(options.framing, canvas));
            referenceFound.set_value(aligner ? &*aligner : nullptr);
        }
        writeError = encodeFrames(lookAhead, kFramePhaseStart, kFramePhaseShare, true);
    } else {
        // A crop must fit every frame, so every frame is placed before the first is drawn: the
        // first pass keeps each frame's place (its eyes are found once), the second decodes the
        // photos again and draws them there.
        struct Placement {
            std::optional<AffineTransform> transform;
        };
        std::vector<std::optional<Placement>> placements(n);
        std::vector<FrameGeometry> geometry;
        std::vector<std::size_t> geometryFrames;  // the frame of each geometry entry
        const double analysisShare = kFramePhaseShare * kCropAnalysisShare;
        {
            FrameLookAhead lookAhead(n, kLookAheadFrames, analyse);
            std::promise<const MontageAligner*> referenceFound;
            reference = referenceFound.get_future().share();
            lookAhead.prefetch();
            if (alignEyes && !first.isNull())
                aligner = MontageAligner::fromReference(first, canvas, eyeChoiceOf(0));
            referenceFound.set_value(aligner ? &*aligner : nullptr);
            for (std::size_t i = 0; i < n; ++i) {
                stopIfCancelled();
                AnalysedFrame frame = lookAhead.take(i);
                if (frame.loaded) {
                    const AffineTransform placement = frame.transform.value_or(AffineTransform{});
                    geometry.push_back(
                        {QSizeF(frame.image.size()), photoToCanvas(QSizeF(frame.image.size()), frame.drawRect, placement)});
                    geometryFrames.push_back(i);
                    placements[i] = Placement{frame.transform};
                    spares.giveBack(std::move(frame.image));
                }
                progress(frameText("Analyzing", i, n), kFramePhaseStart + double(i + 1) * analysisShare / double(n));
            }
        }
        stopIfCancelled();
        if (geometry.empty())
            throw ExportError(QStringLiteral("Could not encode any frames"));
        const QPointF anchor = aligner ? (aligner->referenceEyes().left + aligner->referenceEyes().right) / 2
                                       : QPointF(canvas.width() / 2.0, canvas.height() / 2.0);
        const CropPlan crop = planCrop(geometry, canvas, canvas, anchor);
        if (crop.tooSmall) {
            if (crop.cutHeavily.empty())
                throw ExportError(QStringLiteral("The photos have too little in common to crop"));
            std::vector<std::size_t> heavilyCut;
            for (const std::size_t g : crop.cutHeavily)
                heavilyCut.push_back(geometryFrames[g]);
            throw CropTooSmall(std::move(heavilyCut));
        }
        finisherFor(croppedFraming(crop, canvas));
        FrameLookAhead lookAhead(n, kLookAheadFrames, [&](std::size_t i) {
            if (!placements[i])
                return AnalysedFrame();
            AnalysedFrame frame = load(i);
            frame.transform = placements[i]->transform;
            return draw(std::move(frame));
        });
        writeError = encodeFrames(lookAhead, kFramePhaseStart + analysisShare, kFramePhaseShare - analysisShare,
                                  false);
    }

    progress(QStringLiteral("Writing video…"), 0.99);
    if (!writer->finish(&error) && writeError.isEmpty())
        writeError = error;
    if (!writeError.isEmpty())
        throw ExportError(QStringLiteral("Video writing failed: ") + writeError);
    stopIfCancelled();
    progress(QStringLiteral("Finishing up…"), 1.0);
}

}  // namespace

QString writeMontageVideo(const std::vector<ExportFrameRef>& frames, const ExportOptions& options,
                          bool useNativeResolution, const ProgressCallback& progress, const AlbumFolders* albums,
                          const ExportCancellation* cancellation, std::vector<LeftOutFrame>* leftOut)
{
    const QString temporaryPath = createTemporaryVideoPath();
    std::vector<LeftOutFrame> skipped;
    try {
        writeMontage(temporaryPath, frames, options, useNativeResolution, progress, albums, cancellation, skipped);
    } catch (...) {
        // The writer is closed by now; an unfinished video is of no use to anyone.
        removeTemporaryVideo(temporaryPath);
        throw;
    }
    if (leftOut)
        *leftOut = std::move(skipped);
    return temporaryPath;
}

QString moveToExportsFolder(const QString& temporaryPath)
{
    const QString folder = QDir(documentsDirectory()).filePath(QStringLiteral("Exports"));
    if (!QDir().mkpath(folder))
        throw ExportError(QStringLiteral("The folder “%1” could not be created.").arg(folder));
    const QString destination = QDir(folder).filePath(QFileInfo(temporaryPath).fileName());
    // On one file system the finished video takes its name in one step. Across file systems it is
    // copied into a hidden file of Exports, checked, and named only once whole: a failed copy
    // leaves nothing there that looks like a video.
    if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(destination).constData()) != 0) {
        if (errno != EXDEV)
            throw ExportError(fileErrorText(errno));
        QString error;
        if (!copyFileAtomically(temporaryPath, destination, &error))
            throw ExportError(error);
        QFile::remove(temporaryPath);
    }
    removeEmptyTemporaryFolder(temporaryPath);
    return destination;
}

}  // namespace dayloom::montage
