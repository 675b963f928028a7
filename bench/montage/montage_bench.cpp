// The montage benchmark: phone-sized jittered face photos, exported aligned and unaligned by the
// export pipeline and encoded by the ffmpeg command line to the same size, profile, preset and bit
// rate, in H.264 (1920 × 1080) and in native-resolution HEVC. Each run is its own process, so its
// time and peak resident memory are its own. Then, in this process: where the time of an aligned
// export goes, stage by stage, and how still the eyes stay, measured against the known jitter of
// the generated photos (not by detecting landmarks again). The unaligned videos and ffmpeg's are
// compared, by SSIM and PSNR, with the same photos fitted losslessly.
//
//   dayloom-bench-montage [--count N] [--long N] [--repeat N] [--data DIR] [--no-hevc]
//
// DAYLOOM_BENCH_KEEP=1 keeps the exported videos in the temporary directory and names them;
// DAYLOOM_BENCH_TIMELINE=1 prints the export's steps with their times.
// --count: photos to generate and export (60); --long: frames of an extra aligned export that
// cycles through the photos, to show memory does not grow with length (365; 0 skips it);
// --repeat: interleaved rounds of the H.264 runs, of which the fastest counts (3).

#include "export/eye_alignment_registration.h"
#include "export/montage_export.h"
#include "support/face_jitter.h"
#include "platform/image_io.h"
#include "platform/video_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

using namespace dayloom;

constexpr QSize kLandscape(4032, 3024);
constexpr QSize kPortrait(3024, 4032);
constexpr int kFps = 10;

QString photoPath(const QString& dir, int i)
{
    return QDir(dir).filePath(QStringLiteral("face_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
}

constexpr int kEnlarge = 10;

// How photo i shows the fixture (of `faceSize`) enlarged kEnlarge times: framed as a selfie, the
// face mid-frame, turned by up to ±12°, scaled by up to ±15 %, shifted by up to 6 %.
test::Jitter photoJitter(int i, QSize faceSize)
{
    // Where the fixture's face is, relative to its centre.
    const QPointF faceOffset(225 - faceSize.width() / 2.0, 110 - faceSize.height() / 2.0);
    const QSize size = i % 3 == 2 ? kPortrait : kLandscape;
    test::Jitter jitter = test::randomJitters(1, size, 12, 0.15, 0.06, 1000u + unsigned(i)).front();
    jitter.shift -= faceOffset * kEnlarge * jitter.scale;
    return jitter;
}

// Phone-sized photos of the fixture face framed as a daily selfie (the face box about 30% of the
// short side), turned by up to ±12°, scaled by up to ±15% and shifted; two in three are landscape.
void generatePhotos(const QString& dir, int count)
{
    QDir().mkpath(dir);
    const QImage face(QStringLiteral(DAYLOOM_FIXTURE_FACE));
    if (face.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", DAYLOOM_FIXTURE_FACE);
        std::exit(1);
    }
    const QImage large = face.scaled(face.size() * kEnlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = photoPath(dir, i);
        if (QFile::exists(path))
            continue;
        const test::JitteredImage photo = test::makeJitteredImage(large, photoJitter(i, face.size()));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(92);
        if (!writer.write(photo.image)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        ++made;
    }
    if (made)
        std::fprintf(stderr, "generated %d photos in %s\n", made, qPrintable(dir));
}

QString exportedVideoName(bool native)
{
    return native ? QStringLiteral("dayloom_unaligned_hevc.mp4") : QStringLiteral("dayloom_unaligned.mp4");
}

QString ffmpegVideoName(bool native)
{
    return native ? QStringLiteral("ffmpeg_reference_hevc.mp4") : QStringLiteral("ffmpeg_reference.mp4");
}

// Child mode: one export of `frames` frames cycling through `count` photos.
int runExport(const QString& dir, int count, int frames, bool align, bool native)
{
    std::vector<ExportFrameRef> refs;
    for (int i = 0; i < frames; ++i) {
        const QString path = photoPath(dir, i % count);
        refs.push_back({path, QFileInfo(path).fileName()});
    }
    try {
        // DAYLOOM_BENCH_TIMELINE=1 prints when each step of the export begins, to see where it waits.
        const bool timeline = qEnvironmentVariableIsSet("DAYLOOM_BENCH_TIMELINE");
        QElapsedTimer clock;
        clock.start();
        ExportOptions options;
        options.fps = kFps;
        options.alignEyes = align;
        const QString video = montage::writeMontageVideo(
            refs, options, native,
            [&](const QString& step, double) {
                if (timeline)
                    std::fprintf(stderr, "%8.1f ms  %s\n", clock.nsecsElapsed() / 1e6, qPrintable(step));
            },
            nullptr);
        // An unaligned video shows the same pictures as ffmpeg's and is kept to compare their
        // quality; others only on request, to look at.
        if (!align && frames == count) {
            const QString kept = QDir(dir).filePath(exportedVideoName(native));
            QFile::remove(kept);
            if (!QFile::copy(video, kept))
                std::fprintf(stderr, "cannot keep the video as %s\n", qPrintable(kept));
        }
        if (qEnvironmentVariableIsSet("DAYLOOM_BENCH_KEEP"))
            std::fprintf(stderr, "%s: %s\n", align ? "aligned" : "unaligned", qPrintable(video));
        else
            montage::removeTemporaryVideo(video);
        return 0;
    } catch (const ExportError& error) {
        std::fprintf(stderr, "export failed: %s\n", error.what());
        return 1;
    }
}

struct Measure {
    double seconds = 0;
    double peakMB = 0;
    int status = -1;
};

Measure runProcess(const QStringList& command)
{
    std::vector<QByteArray> bytes;
    for (const QString& part : command)
        bytes.push_back(part.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& part : bytes)
        argv.push_back(part.data());
    argv.push_back(nullptr);

    Measure measure;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return measure;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    measure.seconds = timer.nsecsElapsed() / 1e9;
    measure.peakMB = usage.ru_maxrss / 1024.0;
    measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}


// One ffmpeg run's standard error; none when it fails.
std::optional<QString> ffmpegOutput(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(ffmpeg.readAllStandardError());
}

// SSIM ("All") and PSNR ("average", dB) of `video` against the lossless reference frames.
QString qualityAgainst(const QString& video, const QString& referenceFrames)
{
    const QString log = ffmpegOutput({QStringLiteral("-hide_banner"), QStringLiteral("-i"), video, QStringLiteral("-i"),
                                      referenceFrames, QStringLiteral("-lavfi"),
                                      // In RGB, each video through its own colour matrix (ours is
                                      // BT.709, ffmpeg's BT.601), frames paired from the start.
                                      QStringLiteral("[0:v]setpts=PTS-STARTPTS,scale=in_color_matrix=auto:in_range=auto,"
                                                     "format=gbrp,split[a][b];[1:v]setpts=PTS-STARTPTS,split[c][d];"
                                                     "[a][c]ssim;[b][d]psnr"),
                                      QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")})
                            .value_or(QString());
    const QRegularExpressionMatch ssim = QRegularExpression(QStringLiteral("SSIM .*All:([0-9.]+)")).match(log);
    const QRegularExpressionMatch psnr = QRegularExpression(QStringLiteral("PSNR .*average:([0-9.inf]+)")).match(log);
    if (!ssim.hasMatch() || !psnr.hasMatch())
        return QStringLiteral("not measured");
    return QStringLiteral("SSIM %1   PSNR %2 dB").arg(ssim.captured(1), psnr.captured(1));
}

// The quality of the unaligned export and of ffmpeg's video, both against the same frames: the
// photos fitted on the canvas by a Lanczos filter, kept losslessly in RGB.
void reportQuality(QTextStream& out, const QString& dir, int count, bool native)
{
    const QSize canvas = native ? QSize(3840, 2880) : QSize(1920, 1080);
    const QString frames = QDir(dir).filePath(native ? QStringLiteral("reference_frames_hevc.mkv")
                                                     : QStringLiteral("reference_frames.mkv"));
    const bool made = ffmpegOutput(
        {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-framerate"),
         QString::number(kFps), QStringLiteral("-start_number"),
         QStringLiteral("0"), QStringLiteral("-i"), QDir(dir).filePath(QStringLiteral("face_%03d.jpg")),
         QStringLiteral("-frames:v"), QString::number(count), QStringLiteral("-vf"),
         QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease:flags=lanczos,pad=%1:%2:(ow-iw)/2:(oh-ih)/2,"
                        "format=gbrp")
             .arg(canvas.width())
             .arg(canvas.height()),
         QStringLiteral("-c:v"), QStringLiteral("ffv1"), frames})
                          .has_value();
    out << "quality against the same lossless frames, " << (native ? "HEVC native" : "H.264") << ":\n";
    if (!made) {
        out << "  the reference frames could not be made\n";
        return;
    }
    out << "  ffmpeg command line                " << qualityAgainst(QDir(dir).filePath(ffmpegVideoName(native)), frames)
        << '\n';
    out << "  unaligned export                   " << qualityAgainst(QDir(dir).filePath(exportedVideoName(native)), frames)
        << '\n';
    out.flush();
    QFile::remove(frames);
}

// The canvas and load size of an automatic (H.264) export of the benchmark photos.
constexpr QSize kCanvas(1920, 1080);
constexpr int kLoadPixels = 1920;

// CPU seconds used so far by this process (CLOCK_PROCESS_CPUTIME_ID) or this thread alone
// (CLOCK_THREAD_CPUTIME_ID).
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// Where the time of an aligned H.264 export goes, frame by frame in this one thread: decoding
// (down-sampled, normalised), eye detection with registration, rendering, and the writer (colour
// conversion and handing the frame to the encoder). The encoder's own threads run beside; their
// CPU time is all the process spends outside this thread, less the reference analysis' helpers.
void reportStages(QTextStream& out, const QString& dir, int count)
{
    const LargeImageMemoryScope largeImageMemory;  // as the export does
    double decode = 0, detect = 0, render = 0, write = 0;
    double referenceHelpers = 0;
    const double processStart = processCpuSeconds(), threadStart = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer timer;
    const QString video = QDir(QDir::tempPath()).filePath(QStringLiteral("dayloom-bench-stages.mp4"));
    QString error;
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(video, &error);
    VideoWriterSettings settings;
    settings.width = kCanvas.width();
    settings.height = kCanvas.height();
    settings.fps = kFps;
    if (!writer || !writer->addVideoInput(settings, &error) || !writer->startWriting(&error)) {
        out << "stage breakdown: writer failed: " << error << '\n';
        return;
    }
    std::optional<MontageAligner> aligner;
    for (int i = 0; i < count; ++i) {
        timer.start();
        const QString photo = photoPath(dir, i);
        const QImage image = normalizedBitmapImage(
            downsampledImage(photo, wholeScaleLongSide(imagePixelSize(photo), kLoadPixels)));
        decode += timer.nsecsElapsed() / 1e9;
        timer.start();
        const QRectF drawRect = fittedRect(QSizeF(image.size()), QRectF(QPointF(0, 0), QSizeF(kCanvas)));
        if (i == 0) {
            const double process = processCpuSeconds(), thread = threadCpuSeconds();
            aligner = MontageAligner::fromReference(image, kCanvas);
            referenceHelpers = (processCpuSeconds() - process) - (threadCpuSeconds() - thread);
        }
        const std::optional<AffineTransform> transform = aligner ? aligner->transformFor(image, drawRect) : std::nullopt;
        detect += timer.nsecsElapsed() / 1e9;
        timer.start();
        const std::optional<PixelBuffer> buffer = transform ? renderAlignedFrame(image, *transform, drawRect, kCanvas)
                                                            : renderFittedFrame(image, drawRect, kCanvas);
        render += timer.nsecsElapsed() / 1e9;
        timer.start();
        if (buffer)
            writer->appendFrame(buffer->pixels, &error);
        write += timer.nsecsElapsed() / 1e9;
    }
    timer.start();
    writer->finish(&error);
    write += timer.nsecsElapsed() / 1e9;
    const double total = wall.nsecsElapsed() / 1e9;
    const double encoderThreads =
        (processCpuSeconds() - processStart) - (threadCpuSeconds() - threadStart) - referenceHelpers;
    QFile::remove(video);
    out << "stage breakdown, aligned H.264, one thread (" << count << " frames, " << QString::number(total, 'f', 2)
        << " s):\n";
    const auto stage = [&](const char* name, double seconds) {
        out << QStringLiteral("  %1 %2 s  %3 %  %4 ms/frame\n")
                   .arg(QLatin1String(name), -40)
                   .arg(seconds, 7, 'f', 2)
                   .arg(100 * seconds / total, 5, 'f', 1)
                   .arg(1000 * seconds / count, 6, 'f', 1);
    };
    stage("decode (down-sampled) and normalise", decode);
    stage("eye detection and registration", detect);
    stage("rendering", render);
    stage("colour conversion and hand-over (writer)", write);
    out << QStringLiteral("  encoding, the encoder's own threads beside: %1 CPU-s  %2 ms/frame\n")
               .arg(encoderThreads, 0, 'f', 2)
               .arg(1000 * encoderThreads / count, 0, 'f', 1);
    out.flush();
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - (share > 0 ? 1 : 0))];
}

// Residual eye motion of an aligned export of `photos` (each with the transform that carried the
// fixture onto it): the fixture's eyes carried through each frame's own transform onto the
// canvas, against the first frame's, in fractions of the eye distance.
struct Stillness {
    std::vector<double> aligned;
    std::vector<double> landmarksOnly;
};

Stillness measureStillness(const std::vector<test::JitteredImage>& photos, const EyePair& fixtureEyes)
{
    Stillness stillness;
    std::optional<MontageAligner> aligner;
    QPointF firstLeft, firstRight, firstLandmarkLeft, firstLandmarkRight;
    double eyeDistance = 0;
    for (size_t k = 0; k < photos.size(); ++k) {
        // Loaded as the export loads it.
        const QImage& photo = photos[k].image;
        const double loadScale = double(kLoadPixels) / std::max(photo.width(), photo.height());
        const QImage image = normalizedBitmapImage(photo.scaled(photo.size() * loadScale, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation));
        const QRectF drawRect = fittedRect(QSizeF(image.size()), QRectF(QPointF(0, 0), QSizeF(kCanvas)));
        if (k == 0)
            aligner = MontageAligner::fromReference(image, kCanvas);
        if (!aligner)
            return stillness;
        const std::optional<AffineTransform> transform = aligner->transformFor(image, drawRect);
        const EyeDetectionResult eyes = detectEyeLocations(image);
        if (!transform || !std::holds_alternative<EyeLocations>(eyes))
            continue;  // drawn fitted: not part of the stillness figures
        const QTransform toImage = photos[k].transform *
                                   QTransform::fromScale(double(image.width()) / photo.width(), double(image.height()) / photo.height()) *
                                   QTransform(drawRect.width() / image.width(), 0, 0, drawRect.height() / image.height(),
                                              drawRect.x(), drawRect.y());
        const QTransform toCanvas = toImage * transform->toQTransform();
        const QTransform landmarkOnly =
            toImage * alignmentTransform(eyesInRect(std::get<EyeLocations>(eyes), drawRect), aligner->referenceEyes()).toQTransform();
        const QPointF left = toCanvas.map(fixtureEyes.left), right = toCanvas.map(fixtureEyes.right);
        const QPointF landmarkLeft = landmarkOnly.map(fixtureEyes.left), landmarkRight = landmarkOnly.map(fixtureEyes.right);
        if (k == 0) {
            firstLeft = left;
            firstRight = right;
            firstLandmarkLeft = landmarkLeft;
            firstLandmarkRight = landmarkRight;
            eyeDistance = std::hypot(left.x() - right.x(), left.y() - right.y());
            continue;
        }
        const auto moved = [&](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) / eyeDistance; };
        stillness.aligned.push_back(std::max(moved(left, firstLeft), moved(right, firstRight)));
        stillness.landmarksOnly.push_back(std::max(moved(landmarkLeft, firstLandmarkLeft), moved(landmarkRight, firstLandmarkRight)));
    }
    return stillness;
}

void reportStillness(QTextStream& out, const QString& dir, int count)
{
    const QImage face(QStringLiteral(DAYLOOM_FIXTURE_FACE));
    const EyeDetectionResult detected = detectEyeLocations(face);
    if (!std::holds_alternative<EyeLocations>(detected)) {
        out << "stillness: no eyes in the fixture\n";
        return;
    }
    const EyeLocations eyes = std::get<EyeLocations>(detected);
    const auto line = [&](const QString& name, const Stillness& s) {
        if (s.aligned.empty()) {
            out << "  " << name << ": no aligned frames\n";
            return;
        }
        out << QStringLiteral("  %1 frames %2  median %3 %  worst %4 %   (landmarks alone: median %5 %  worst %6 %)\n")
                   .arg(name, -34)
                   .arg(s.aligned.size() + 1)
                   .arg(percentile(s.aligned, 0.5) * 100, 0, 'f', 3)
                   .arg(percentile(s.aligned, 1.0) * 100, 0, 'f', 3)
                   .arg(percentile(s.landmarksOnly, 0.5) * 100, 0, 'f', 3)
                   .arg(percentile(s.landmarksOnly, 1.0) * 100, 0, 'f', 3);
        out.flush();
    };
    out << "stillness, against the known jitter (fraction of the eye distance; targets: median <= 0.2 %, worst <= 0.5 %):\n";
    // The benchmark's own photos: ±12°.
    {
        const QImage large = face.scaled(face.size() * kEnlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::vector<test::JitteredImage> photos;
        for (int i = 0; i < std::min(count, 16); ++i)
            photos.push_back({QImage(photoPath(dir, i)), test::jitterTransform(large.size(), photoJitter(i, face.size()))});
        line(QStringLiteral("phone photos, ±12°"), measureStillness(photos, {eyes.leftEye * kEnlarge, eyes.rightEye * kEnlarge}));
    }
    // Rolled heads: ±45°, ±15 % scale, ±8 % shift.
    {
        constexpr int kScale = 4;
        const QImage large = face.scaled(face.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::vector<test::JitteredImage> photos;
        for (const test::Jitter& jitter : test::randomJitters(16, large.size(), 45, 0.15, 0.08, 77u))
            photos.push_back(test::makeJitteredImage(large, jitter));
        line(QStringLiteral("rolled heads, ±45°"), measureStillness(photos, {eyes.leftEye * kScale, eyes.rightEye * kScale}));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    int count = 60;
    int longFrames = 365;
    int repeats = 3;
    QString dir = QStringLiteral(DAYLOOM_BENCH_DATA_DIR);
    QString childMode;
    bool hevc = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--count") && i + 1 < arguments.size())
            count = std::max(1, arguments[++i].toInt());
        else if (a == QLatin1String("--long") && i + 1 < arguments.size())
            longFrames = std::max(0, arguments[++i].toInt());
        else if (a == QLatin1String("--data") && i + 1 < arguments.size())
            dir = arguments[++i];
        else if (a == QLatin1String("--child") && i + 1 < arguments.size())
            childMode = arguments[++i];
        else if (a == QLatin1String("--repeat") && i + 1 < arguments.size())
            repeats = std::max(1, arguments[++i].toInt());
        else if (a == QLatin1String("--no-hevc"))
            hevc = false;
    }
    if (!childMode.isEmpty()) {
        const bool align = childMode.startsWith(QLatin1String("aligned"));
        const int frames = childMode.endsWith(QLatin1String("-long")) ? longFrames : count;
        return runExport(dir, count, frames, align, childMode.contains(QLatin1String("-native")));
    }

    generatePhotos(dir, count);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList common = {QStringLiteral("--count"), QString::number(count), QStringLiteral("--long"),
                                QString::number(longFrames), QStringLiteral("--data"), dir};
    // The same photos to the same canvas, aspect-fit on black, yuv420p, at the export's own
    // encoder settings: preset, profile, bit rate (and libx265's B-frame pyramid).
    const auto ffmpegCommand = [&](bool native) {
        const QSize canvas = native ? QSize(3840, 2880) : QSize(1920, 1080);
        QStringList command = {
            QStringLiteral("ffmpeg"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-framerate"), QString::number(kFps), QStringLiteral("-start_number"), QStringLiteral("0"),
            QStringLiteral("-i"), QDir(dir).filePath(QStringLiteral("face_%03d.jpg")), QStringLiteral("-frames:v"),
            QString::number(count), QStringLiteral("-vf"),
            QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease,pad=%1:%2:(ow-iw)/2:(oh-ih)/2,format=yuv420p")
                .arg(canvas.width())
                .arg(canvas.height()),
            QStringLiteral("-preset"), QLatin1String(kVideoEncoderPreset), QStringLiteral("-b:v"), QStringLiteral("8M")};
        if (native)
            command << QStringLiteral("-c:v") << QStringLiteral("libx265") << QStringLiteral("-x265-params")
                    << QStringLiteral("log-level=error:") + QLatin1String(kHevcEncoderParameters) << QStringLiteral("-tag:v")
                    << QStringLiteral("hvc1");
        else
            command << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-profile:v") << QStringLiteral("high");
        command << QStringLiteral("-movflags") << QStringLiteral("+faststart")
                << QDir(dir).filePath(ffmpegVideoName(native));
        return command;
    };
    const auto child = [&](const char* mode) {
        return runProcess(QStringList{self, QStringLiteral("--child"), QLatin1String(mode)} + common);
    };

    // The H.264 runs go in interleaved rounds, so that a machine whose speed drifts slows both
    // sides of a ratio alike; each side's fastest round counts, and its highest peak.
    Measure reference, aligned, unaligned;
    const auto keepBest = [](Measure& kept, const Measure& next) {
        if (kept.status == -1 && kept.seconds == 0) {
            kept = next;
            return;
        }
        kept.seconds = std::min(kept.seconds, next.seconds);
        kept.peakMB = std::max(kept.peakMB, next.peakMB);
        if (next.status != 0)
            kept.status = next.status;
    };
    for (int round = 0; round < repeats; ++round) {
        keepBest(reference, runProcess(ffmpegCommand(false)));
        keepBest(aligned, child("aligned"));
        keepBest(unaligned, child("unaligned"));
    }
    Measure longRun;
    if (longFrames > 0)
        longRun = child("aligned-long");
    Measure hevcReference, hevcAligned, hevcUnaligned;
    if (hevc) {
        hevcReference = runProcess(ffmpegCommand(true));
        hevcAligned = child("aligned-native");
        hevcUnaligned = child("unaligned-native");
    }

    QTextStream out(stdout);
    out << "montage benchmark: " << count << " photos of 4032×3024 / 3024×4032, " << kFps << " fps, preset "
        << kVideoEncoderPreset << ", 8 Mb/s, " << QThread::idealThreadCount() << " cores\n";
    out << "H.264 High 1920×1080 (fastest of " << repeats << " interleaved rounds):\n";
    const auto row = [&](const QString& name, const Measure& m, const Measure* against) {
        out << QStringLiteral("  %1 %2 s   peak %3 MB").arg(name, -34).arg(m.seconds, 7, 'f', 2).arg(m.peakMB, 6, 'f', 0);
        if (against && against->seconds > 0)
            out << QStringLiteral("   ratio to ffmpeg %1").arg(m.seconds / against->seconds, 0, 'f', 2);
        if (m.status != 0)
            out << "   FAILED (status " << m.status << ")";
        out << '\n';
    };
    row(QStringLiteral("ffmpeg command line"), reference, nullptr);
    row(QStringLiteral("aligned export"), aligned, &reference);
    row(QStringLiteral("unaligned export"), unaligned, &reference);
    if (longFrames > 0)
        row(QStringLiteral("aligned export, %1 frames").arg(longFrames), longRun, nullptr);
    if (hevc) {
        out << "HEVC native 3840×2880:\n";
        row(QStringLiteral("ffmpeg command line (libx265)"), hevcReference, nullptr);
        row(QStringLiteral("aligned export"), hevcAligned, &hevcReference);
        row(QStringLiteral("unaligned export"), hevcUnaligned, &hevcReference);
    }
    out << "targets: aligned ratio <= 0.9, unaligned ratio <= 0.6, peak memory < 600 MB and flat with length\n";
    out.flush();

    reportQuality(out, dir, count, false);
    if (hevc)
        reportQuality(out, dir, count, true);
    reportStages(out, dir, count);
    reportStillness(out, dir, count);

    const bool hevcOk = !hevc || (hevcReference.status == 0 && hevcAligned.status == 0 && hevcUnaligned.status == 0);
    return (reference.status == 0 && aligned.status == 0 && unaligned.status == 0 && longRun.status <= 0 && hevcOk) ? 0 : 1;
}
