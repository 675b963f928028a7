// The montage benchmark: jittered photos of a real face (the astronaut fixture) as a person takes
// them every day, exported aligned and unaligned by the export pipeline and encoded by the ffmpeg
// command line to the same size, profile, preset and bit rate, in H.264 (1920 × 1080) and in
// native-resolution HEVC. Each run is its own process, so its time, CPU time and peak resident
// memory are its own. The photos: two in three portrait phone photos (3024 × 4032), one in three
// landscape webcam frames (1920 × 1080); the face box fills 45–65 % of the frame's short side, turned
// by up to ±8°, scaled by up to ±10 % and shifted by up to 4 % from day to day; the light changes
// every day (brightness 0.7–1.15, one day in four dim at 0.42–0.6, red and blue balance ±12 %) and
// carries sensor grain that grows as it dims. The geometry of each photo is known, so stillness is
// measured against it, not by detecting landmarks again.
//
// Rows: ffmpeg; the aligned export with default options; the aligned export with every finishing
// option on (Blurred, Date Stamp, Even Out Light); the unaligned export; the encoder alone, which
// encodes the unaligned export's frames, decoded and drawn into memory beforehand, through the
// same VideoWriter (only the encode is timed): the floor an unaligned export can reach.
// Then, in this process: where the time of an aligned export goes, stage by stage (default and all
// options), and how still the eyes stay, measured against the known jitter. The unaligned videos
// and ffmpeg's are compared, by SSIM and PSNR, with the same photos fitted losslessly.
//
//   dayloom-bench-montage [--count N] [--long N] [--repeat N] [--data DIR] [--no-hevc] [--no-all]
//                         [--content mixed|phone|webcam]
//
// DAYLOOM_BENCH_KEEP=1 keeps the exported videos in the temporary directory and names them (one
// export alone: `--child aligned[-crop|-blurred|-stamp|-light|-all] --count N`);
// DAYLOOM_BENCH_TIMELINE=1 prints the export's steps with their times.
// --count: photos to generate and export (60); --long: frames of an extra aligned export that
// cycles through the photos, to show memory does not grow with length (365; 0 skips it);
// --repeat: interleaved rounds of the H.264 runs, of which the fastest counts (3); --no-all skips
// the all-options row; --content: which photos (mixed, the default; or only phone photos or only
// webcam frames).

#include "export/eye_alignment_registration.h"
#include "export/frame_finisher.h"
#include "face/face_landmarks.h"
#include "export/montage_export.h"
#include "support/face_jitter.h"
#include "platform/image_io.h"
#include "platform/video_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFile>
#include <QColor>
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
#include <memory>
#include <optional>
#include <variant>
#include <vector>

extern char** environ;

namespace {

using namespace dayloom;

constexpr QSize kPhone(3024, 4032);
constexpr QSize kWebcam(1920, 1080);
constexpr int kFps = 10;

// Which photos the benchmark takes (--content).
enum class Content { Mixed, Phone, Webcam };
Content content = Content::Mixed;

QString contentName()
{
    switch (content) {
    case Content::Phone: return QStringLiteral("phone");
    case Content::Webcam: return QStringLiteral("webcam");
    case Content::Mixed: break;
    }
    return QStringLiteral("mixed");
}

bool isWebcamFrame(int i)
{
    return content == Content::Webcam || (content == Content::Mixed && i % 3 == 1);
}

// The photos of each content in a folder of their own under the data folder.
QString photoFolder(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("selfies-") + contentName());
}

QString photoPattern(const QString& dir)
{
    return QDir(photoFolder(dir)).filePath(QStringLiteral("selfie_%03d.jpg"));
}

QString photoPath(const QString& dir, int i)
{
    return QDir(photoFolder(dir)).filePath(QStringLiteral("selfie_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
}

// The day each photo was taken: one a day.
QDate photoDay(int i) { return QDate(2025, 3, 1).addDays(i); }

// The fixture's face box (largest face), in its own pixels.
QRectF fixtureFaceBox(const QImage& face)
{
    const FaceAnalysisResult result = DlibFaceLandmarkDetector::shared().analyze(face);
    if (const auto* faces = std::get_if<std::vector<FaceLandmarks>>(&result); faces && !faces->empty())
        return faces->front().boundingBox;
    std::fprintf(stderr, "no face in the fixture\n");
    std::exit(1);
}

// How photo i shows the fixture face: a phone photo's face box is 58 % of its short side, a
// webcam frame's 50 %, each scaled by up to ±10 %, turned by up to ±8° and shifted by up to 4 %
// of the frame from where the face sits (centred, its box centre at 42 % of a phone photo's height
// and 46 % of a webcam frame's). The transform carries the fixture's pixels onto the photo.
QTransform photoTransform(int i, QSize faceSize, const QRectF& faceBox)
{
    const bool webcam = isWebcamFrame(i);
    const QSize size = webcam ? kWebcam : kPhone;
    const double fill = webcam ? 0.50 : 0.58;
    test::Jitter jitter = test::randomJitters(1, size, 8, 0.10, 0.04, 2000u + unsigned(i)).front();
    const QPointF randomShift = jitter.shift;
    jitter.scale *= fill * std::min(size.width(), size.height()) / faceBox.height();
    jitter.shift = QPointF();
    const QPointF faceNow = test::jitterTransform(faceSize, jitter).map(faceBox.center());
    const QPointF target(size.width() * 0.5, size.height() * (webcam ? 0.46 : 0.42));
    jitter.shift = target + randomShift - faceNow;
    return test::jitterTransform(faceSize, jitter);
}

// Each day's light: brightness, colour balance and grain.
test::Light photoLight(int i)
{
    return test::randomLights(1, 0.12, 3.0, 3000u + unsigned(i)).front();
}

// The photos, made once: the fixture drawn smoothly through photoTransform on mid-grey (what the
// face photo does not cover), its light changed as photoLight says, saved as JPEG at quality 92.
void generatePhotos(const QString& dir, int count)
{
    QDir().mkpath(photoFolder(dir));
    const QImage face(QStringLiteral(DAYLOOM_FIXTURE_FACE));
    if (face.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", DAYLOOM_FIXTURE_FACE);
        std::exit(1);
    }
    std::optional<QRectF> faceBox;
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = photoPath(dir, i);
        if (QFile::exists(path))
            continue;
        if (!faceBox)
            faceBox = fixtureFaceBox(face);
        QImage photo(isWebcamFrame(i) ? kWebcam : kPhone, QImage::Format_RGB32);
        photo.fill(QColor(128, 128, 128));
        {
            QPainter painter(&photo);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(photoTransform(i, face.size(), *faceBox));
            painter.drawImage(QPointF(0, 0), face);
        }
        test::applyLight(photo, photoLight(i), 4000u + unsigned(i));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(92);
        if (!writer.write(photo)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        ++made;
    }
    if (made)
        std::fprintf(stderr, "generated %d photos in %s\n", made, qPrintable(photoFolder(dir)));
}

QString exportedVideoName(bool native)
{
    return native ? QStringLiteral("dayloom_unaligned_hevc.mp4") : QStringLiteral("dayloom_unaligned.mp4");
}

QString ffmpegVideoName(bool native)
{
    return native ? QStringLiteral("ffmpeg_reference_hevc.mp4") : QStringLiteral("ffmpeg_reference.mp4");
}

// Every finishing option on: Blurred framing, the date stamp, Even Out Light.
ExportOptions allOptions(ExportOptions options)
{
    options.framing = Framing::Blurred;
    options.dateStamp = true;
    options.evenOutLight = true;
    return options;
}

// Child mode: one export of `frames` frames cycling through `count` photos.
int runExport(const QString& dir, int count, int frames, bool align, const QString& mode, bool native)
{
    const bool everyOption = mode.contains(QLatin1String("-all"));
    std::vector<ExportFrameRef> refs;
    for (int i = 0; i < frames; ++i) {
        const QString path = photoPath(dir, i % count);
        refs.push_back({path, QFileInfo(path).fileName(), photoDay(i)});
    }
    try {
        // DAYLOOM_BENCH_TIMELINE=1 prints when each step of the export begins, to see where it waits.
        const bool timeline = qEnvironmentVariableIsSet("DAYLOOM_BENCH_TIMELINE");
        QElapsedTimer clock;
        clock.start();
        ExportOptions options;
        options.fps = kFps;
        options.alignEyes = align;
        if (everyOption)
            options = allOptions(options);
        // One option at a time, to look at (with DAYLOOM_BENCH_KEEP=1): -crop, -blurred, -stamp,
        // -light.
        if (mode.contains(QLatin1String("-crop")))
            options.framing = Framing::Crop;
        if (mode.contains(QLatin1String("-blurred")))
            options.framing = Framing::Blurred;
        if (mode.contains(QLatin1String("-stamp")))
            options.dateStamp = true;
        if (mode.contains(QLatin1String("-light")))
            options.evenOutLight = true;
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
            std::fprintf(stderr, "%s: %s\n", qPrintable(mode), qPrintable(video));
        else
            montage::removeTemporaryVideo(video);
        return 0;
    } catch (const ExportError& error) {
        std::fprintf(stderr, "export failed: %s\n", error.what());
        return 1;
    } catch (const CropTooSmall& tooSmall) {
        // Photos of both orientations on one canvas leave little that all of them cover.
        std::fprintf(stderr, "export failed: %s (%zu photos)\n", tooSmall.what(), tooSmall.heavilyCut().size());
        return 1;
    }
}

// The canvas of an export of the benchmark photos, H.264 (automatic shape) or native HEVC, as the
// export plans it.
QSize outputCanvas(bool native)
{
    std::vector<QSizeF> sizes;
    if (content != Content::Webcam)
        sizes.push_back(QSizeF(kPhone));
    if (content != Content::Phone)
        sizes.push_back(QSizeF(kWebcam));
    const MontageOutputFormat format = montage::planOutputFormat(sizes, native);
    return QSize(int(format.width), int(format.height));
}
// The load size of an automatic (H.264) export of generated (not file) photos: the canvas's long
// side.
constexpr int kLoadPixels = 1920;

// CPU seconds used so far by this process (CLOCK_PROCESS_CPUTIME_ID) or this thread alone
// (CLOCK_THREAD_CPUTIME_ID).
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A writer with the export's encoder settings for `canvas`, started; none, with the reason in
// *error, when it cannot be.
std::unique_ptr<VideoWriter> startedWriter(const QString& path, QSize canvas, QString* error)
{
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(path, error);
    VideoWriterSettings settings;
    settings.path = path;
    settings.width = canvas.width();
    settings.height = canvas.height();
    settings.fps = kFps;
    settings.averageBitRate = montage::kAverageBitRate;
    if (!writer || !writer->addVideoInput(settings, error) || !writer->startWriting(error))
        return nullptr;
    return writer;
}
double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

QString encoderAloneFile(const QString& dir) { return QDir(dir).filePath(QStringLiteral("encoder_alone.txt")); }

// Child mode: the encoder alone. The unaligned export's frames (each photo decoded as the export
// decodes it and drawn fitted on the canvas) are all made in memory first; then only their
// encoding through the same VideoWriter, at the same settings, is timed. Its wall and CPU seconds
// go to encoderAloneFile() for the parent to read.
int runEncoderAlone(const QString& dir, int count)
{
    const QSize canvas = outputCanvas(false);
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        const QString path = photoPath(dir, i);
        ExportOptions unalignedOptions;
        unalignedOptions.alignEyes = false;
        const QImage image = normalizedBitmapImage(downsampledImage(
            path, montage::frameDecodeLongSide(QSizeF(dayloom::imagePixelSize(path)), canvas, unalignedOptions)));
        const std::optional<PixelBuffer> buffer =
            renderFittedFrame(image, fittedRect(QSizeF(image.size()), QRectF(QPointF(0, 0), QSizeF(canvas))), canvas);
        if (!buffer) {
            std::fprintf(stderr, "cannot draw %s\n", qPrintable(path));
            return 1;
        }
        frames.push_back(buffer->pixels);
    }
    const QString video = QDir(QDir::tempPath()).filePath(QStringLiteral("dayloom-bench-encoder-alone.mp4"));
    QElapsedTimer wall;
    const double cpuStart = processCpuSeconds();
    wall.start();
    QString error;
    std::unique_ptr<VideoWriter> writer = startedWriter(video, canvas, &error);
    bool ok = writer != nullptr;
    for (const QImage& frame : frames)
        ok = ok && writer->appendFrame(frame, &error);
    ok = ok && writer->finish(&error);
    const double seconds = wall.nsecsElapsed() / 1e9, cpu = processCpuSeconds() - cpuStart;
    QFile::remove(video);
    if (!ok) {
        std::fprintf(stderr, "encoder alone failed: %s\n", qPrintable(error));
        return 1;
    }
    QFile file(encoderAloneFile(dir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    file.write(QByteArray::number(seconds, 'f', 4) + ' ' + QByteArray::number(cpu, 'f', 4) + '\n');
    return 0;
}

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system, all threads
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
    measure.cpuSeconds = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
                         usage.ru_stime.tv_usec / 1e6;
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
    const QSize canvas = outputCanvas(native);
    const QString frames = QDir(dir).filePath(native ? QStringLiteral("reference_frames_hevc.mkv")
                                                     : QStringLiteral("reference_frames.mkv"));
    const bool made = ffmpegOutput(
        {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-framerate"),
         QString::number(kFps), QStringLiteral("-start_number"),
         QStringLiteral("0"), QStringLiteral("-i"), photoPattern(dir),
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


// Where the time of an aligned H.264 export with `options` goes, frame by frame in this one
// thread: decoding (down-sampled, normalised), eye detection, registration (the transform from the
// eyes), rendering (with the framing), finishing in order (even light, date stamp), and the writer
// (colour conversion and handing the frame to the encoder). The encoder's own threads run beside;
// their CPU time is all the process spends outside this thread, less the reference analysis'
// helpers.
void reportStages(QTextStream& out, const QString& dir, int count, const ExportOptions& options, const QString& name)
{
    const LargeImageMemoryScope largeImageMemory;  // as the export does
    const QSize canvas = outputCanvas(false);
    double decode = 0, detect = 0, registration = 0, render = 0, finish = 0, write = 0;
    double referenceHelpers = 0;
    const double processStart = processCpuSeconds(), threadStart = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Each stage's CPU time in this thread: a machine busy with other work slows the stages'
    // wall time, not what they cost.
    double mark = threadCpuSeconds();
    const auto lap = [&mark] {
        const double now = threadCpuSeconds(), elapsed = now - mark;
        mark = now;
        return elapsed;
    };
    const QString video = QDir(QDir::tempPath()).filePath(QStringLiteral("dayloom-bench-stages.mp4"));
    QString error;
    std::unique_ptr<VideoWriter> writer = startedWriter(video, canvas, &error);
    if (!writer) {
        out << "stage breakdown: writer failed: " << error << '\n';
        return;
    }
    std::optional<MontageAligner> aligner;
    std::optional<FrameFinisher> finisher;
    for (int i = 0; i < count; ++i) {
        lap();
        const QString photo = photoPath(dir, i);
        const QImage image = normalizedBitmapImage(
            downsampledImage(photo, montage::frameDecodeLongSide(QSizeF(imagePixelSize(photo)), canvas, options)));
        decode += lap();
        lap();
        const QRectF drawRect = fittedRect(QSizeF(image.size()), QRectF(QPointF(0, 0), QSizeF(canvas)));
        if (i == 0) {
            const double process = processCpuSeconds(), thread = threadCpuSeconds();
            aligner = MontageAligner::fromReference(image, canvas);
            referenceHelpers = (processCpuSeconds() - process) - (threadCpuSeconds() - thread);
            finisher.emplace(options, uncroppedFraming(options.framing, canvas),
                             aligner ? std::optional<EyePair>(aligner->referenceEyes()) : std::nullopt);
        }
        const EyeDetectionResult eyes = i > 0 ? detectFrameEyes(image) : EyeDetectionResult(EyeDetectionFailure(EyeDetectionError::noFaceDetected));
        detect += lap();
        lap();
        const std::optional<AffineTransform> transform =
            aligner && i > 0 ? aligner->transformFor(image, drawRect, eyes) : std::nullopt;
        registration += lap();
        lap();
        std::optional<PixelBuffer> buffer = finisher->render(image, transform.value_or(AffineTransform{}), drawRect);
        render += lap();
        lap();
        if (buffer)
            finisher->finishInOrder(*buffer, photoDay(i));
        finish += lap();
        lap();
        if (buffer)
            writer->appendFrame(buffer->pixels, &error);
        write += lap();
    }
    lap();
    writer->finish(&error);
    write += lap();
    const double wallSeconds = wall.nsecsElapsed() / 1e9;
    const double total = threadCpuSeconds() - threadStart;
    const double encoderThreads =
        (processCpuSeconds() - processStart) - (threadCpuSeconds() - threadStart) - referenceHelpers;
    QFile::remove(video);
    out << "stage breakdown, aligned H.264, " << name << ", one thread, CPU time (" << count << " frames, "
        << QString::number(total, 'f', 2) << " CPU-s in this thread, " << QString::number(wallSeconds, 'f', 2)
        << " s wall):\n";
    const auto stage = [&](const char* stageName, double seconds) {
        out << QStringLiteral("  %1 %2 s  %3 %  %4 ms/frame\n")
                   .arg(QLatin1String(stageName), -44)
                   .arg(seconds, 7, 'f', 2)
                   .arg(100 * seconds / total, 5, 'f', 1)
                   .arg(1000 * seconds / count, 6, 'f', 1);
    };
    stage("decode (down-sampled) and normalise", decode);
    stage("eye detection (reference analysis in frame 0)", detect);
    stage("landmark transform and registration", registration);
    stage("rendering and framing", render);
    stage("finishing in order (even light, date stamp)", finish);
    stage("colour conversion and hand-over (writer)", write);
    out << QStringLiteral("  encoding, the encoder's own threads beside: %1 CPU-s  %2 ms/frame\n")
               .arg(encoderThreads, 0, 'f', 2)
               .arg(1000 * encoderThreads / count, 0, 'f', 1);
    out.flush();
}

// Encodes a few seconds of changing frames at the benchmark's settings and throws the video away.
void warmUpEncoder()
{
    const QSize canvas = outputCanvas(false);
    const QString video = QDir(QDir::tempPath()).filePath(QStringLiteral("dayloom-bench-warm-up.mp4"));
    QString error;
    std::unique_ptr<VideoWriter> writer = startedWriter(video, canvas, &error);
    QImage frame(canvas, QImage::Format_RGB32);
    for (int i = 0; writer && i < 3 * kFps; ++i) {
        frame.fill(QColor::fromHsv(i * 12 % 360, 120, 200));
        writer->appendFrame(frame, &error);
    }
    if (writer)
        writer->finish(&error);
    QFile::remove(video);
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - (share > 0 ? 1 : 0))];
}

// Residual eye motion of an aligned export of `photos`, against the first frame's, in fractions
// of the eye distance: the fixture's eyes carried through each frame's own transform onto the
// canvas (the known transform onto the photo, the load's scale, then the export's alignment).
struct Stillness {
    std::vector<double> aligned;
    std::vector<double> landmarksOnly;
};

// One photo of a stillness sequence: loaded as the export loads it, the size of the photo it was
// loaded from, and the known transform of the fixture's pixels onto that photo.
struct StillnessPhoto {
    QImage loaded;
    QSize photoSize;
    QTransform fixtureToPhoto;
};

Stillness measureStillness(const std::vector<StillnessPhoto>& photos, const EyePair& fixtureEyes, QSize canvas)
{
    Stillness stillness;
    std::optional<MontageAligner> aligner;
    QPointF firstLeft, firstRight, firstLandmarkLeft, firstLandmarkRight;
    double eyeDistance = 0;
    for (size_t k = 0; k < photos.size(); ++k) {
        const QImage& image = photos[k].loaded;
        const QSize photo = photos[k].photoSize;
        const QRectF drawRect = fittedRect(QSizeF(image.size()), QRectF(QPointF(0, 0), QSizeF(canvas)));
        if (k == 0)
            aligner = MontageAligner::fromReference(image, canvas);
        if (!aligner)
            return stillness;
        const EyeDetectionResult eyes = detectFrameEyes(image);
        // The first frame is the reference, drawn where it is.
        const std::optional<AffineTransform> transform =
            k == 0 ? std::optional<AffineTransform>(AffineTransform{}) : aligner->transformFor(image, drawRect, eyes);
        if (!transform || !std::holds_alternative<EyeLocations>(eyes))
            continue;  // drawn fitted: not part of the stillness figures
        const QTransform toImage = photos[k].fixtureToPhoto *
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
            // The reference's landmark placement is the aligner's own reference eyes.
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
    Stillness overall, underChangingLight;
    const auto line = [&](const QString& name, const Stillness& s) {
        if (s.aligned.empty()) {
            out << "  " << name << ": no aligned frames\n";
            return;
        }
        out << QStringLiteral("  %1 frames %2  median %3 %  worst %4 %   (landmarks alone: median %5 %  worst %6 %)\n")
                   .arg(name, -40)
                   .arg(s.aligned.size() + 1, 3)
                   .arg(percentile(s.aligned, 0.5) * 100, 0, 'f', 3)
                   .arg(percentile(s.aligned, 1.0) * 100, 0, 'f', 3)
                   .arg(percentile(s.landmarksOnly, 0.5) * 100, 0, 'f', 3)
                   .arg(percentile(s.landmarksOnly, 1.0) * 100, 0, 'f', 3);
        out.flush();
    };
    const auto add = [](Stillness& to, const Stillness& from) {
        to.aligned.insert(to.aligned.end(), from.aligned.begin(), from.aligned.end());
        to.landmarksOnly.insert(to.landmarksOnly.end(), from.landmarksOnly.begin(), from.landmarksOnly.end());
    };
    out << "stillness, against the known jitter (fraction of the eye distance; targets: median <= 0.2 %, worst <= 0.5 %):\n";
    // The benchmark's own photos, under their changing light, loaded from their files as the
    // export loads them.
    {
        const QRectF faceBox = fixtureFaceBox(face);
        std::vector<StillnessPhoto> photos;
        for (int i = 0; i < std::min(count, 24); ++i) {
            const QString path = photoPath(dir, i);
            const QSize size = imagePixelSize(path);
            ExportOptions options;
            photos.push_back({normalizedBitmapImage(downsampledImage(
                                  path, montage::frameDecodeLongSide(QSizeF(size), outputCanvas(false), options))),
                              size, photoTransform(i, face.size(), faceBox)});
        }
        const Stillness s = measureStillness(photos, {eyes.leftEye, eyes.rightEye}, outputCanvas(false));
        line(QStringLiteral("benchmark photos, changing light, ±8°"), s);
        add(overall, s);
        add(underChangingLight, s);
    }
    // Rolled heads: ±45°, ±15 % scale, ±8 % shift, in steady and in changing light.
    for (const bool changing : {false, true}) {
        constexpr int kScale = 4;
        const QImage large = face.scaled(face.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::vector<test::Light> lights = test::randomLights(16, 0.12, 2.0, 91u);
        std::vector<StillnessPhoto> photos;
        int k = 0;
        for (const test::Jitter& jitter : test::randomJitters(16, large.size(), 45, 0.15, 0.08, 77u)) {
            test::JitteredImage photo = test::makeJitteredImage(large, jitter);
            if (changing)
                test::applyLight(photo.image, lights[k], 5000u + unsigned(k));
            ++k;
            const double loadScale = double(kLoadPixels) / std::max(photo.image.width(), photo.image.height());
            const QImage loaded = normalizedBitmapImage(
                photo.image.scaled(photo.image.size() * loadScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            // The fixture (not the enlarged copy) is what the transform starts from.
            photos.push_back({loaded, photo.image.size(), QTransform::fromScale(kScale, kScale) * photo.transform});
        }
        const Stillness s = measureStillness(photos, {eyes.leftEye, eyes.rightEye}, QSize(1920, 1080));
        line(changing ? QStringLiteral("rolled heads, ±45°, changing light") : QStringLiteral("rolled heads, ±45°, steady light"),
             s);
        add(overall, s);
        if (changing)
            add(underChangingLight, s);
    }
    line(QStringLiteral("under changing light (both above)"), underChangingLight);
    line(QStringLiteral("overall"), overall);
}

}  // namespace

int main(int argc, char** argv)
{
    // The date stamp of the all-options export lays text out with a graphical application's fonts;
    // the other exports run as the command line does, without one.
    QString childMode;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--child")
            childMode = QString::fromLocal8Bit(argv[i + 1]);
    const bool needsGui = childMode.isEmpty() || childMode.contains(QLatin1String("-all")) ||
                          childMode.contains(QLatin1String("-stamp"));
    if (needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        needsGui ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QStringList arguments = application->arguments();
    int count = 60;
    int longFrames = 365;
    int repeats = 3;
    QString dir = QStringLiteral(DAYLOOM_BENCH_DATA_DIR);
    bool hevc = true;
    bool everyOptionRow = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--count") && i + 1 < arguments.size())
            count = std::max(2, arguments[++i].toInt());
        else if (a == QLatin1String("--long") && i + 1 < arguments.size())
            longFrames = std::max(0, arguments[++i].toInt());
        else if (a == QLatin1String("--data") && i + 1 < arguments.size())
            dir = arguments[++i];
        else if (a == QLatin1String("--child") && i + 1 < arguments.size())
            ++i;
        else if (a == QLatin1String("--repeat") && i + 1 < arguments.size())
            repeats = std::max(1, arguments[++i].toInt());
        else if (a == QLatin1String("--no-hevc"))
            hevc = false;
        else if (a == QLatin1String("--no-all"))
            everyOptionRow = false;
        else if (a == QLatin1String("--content") && i + 1 < arguments.size()) {
            const QString c = arguments[++i];
            if (c == QLatin1String("phone"))
                content = Content::Phone;
            else if (c == QLatin1String("webcam"))
                content = Content::Webcam;
            else if (c == QLatin1String("mixed"))
                content = Content::Mixed;
            else {
                std::fprintf(stderr, "unknown content %s (mixed, phone or webcam)\n", qPrintable(c));
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    // A child started by hand may find no photos yet.
    if (!childMode.isEmpty())
        generatePhotos(dir, count);
    if (childMode == QLatin1String("encoder"))
        return runEncoderAlone(dir, count);
    if (!childMode.isEmpty()) {
        const bool align = childMode.startsWith(QLatin1String("aligned"));
        const int frames = childMode.endsWith(QLatin1String("-long")) ? longFrames : count;
        return runExport(dir, count, frames, align, childMode, childMode.contains(QLatin1String("-native")));
    }

    generatePhotos(dir, count);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList common = {QStringLiteral("--count"), QString::number(count), QStringLiteral("--long"),
                                QString::number(longFrames), QStringLiteral("--data"), dir,
                                QStringLiteral("--content"), contentName()};
    // The same photos to the same canvas, aspect-fit on black, yuv420p, at the export's own
    // encoder settings: preset, profile, bit rate (and libx265's B-frame pyramid).
    const auto ffmpegCommand = [&](bool native) {
        const QSize canvas = outputCanvas(native);
        QStringList command = {
            QStringLiteral("ffmpeg"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-framerate"), QString::number(kFps), QStringLiteral("-start_number"), QStringLiteral("0"),
            QStringLiteral("-i"), photoPattern(dir), QStringLiteral("-frames:v"),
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
    // The encoder alone: the process's own report of the encode, with the process's peak.
    const auto encoderChild = [&]() {
        QFile::remove(encoderAloneFile(dir));
        Measure m = child("encoder");
        QFile file(encoderAloneFile(dir));
        if (m.status == 0 && file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> parts = file.readAll().trimmed().split(' ');
            if (parts.size() == 2) {
                m.seconds = parts[0].toDouble();
                m.cpuSeconds = parts[1].toDouble();
                return m;
            }
        }
        m.status = m.status == 0 ? 1 : m.status;
        return m;
    };

    // The H.264 runs go in interleaved rounds, so that a machine whose speed drifts slows every
    // side of a ratio alike; each side's fastest round counts (its CPU time from that round), and
    // its highest peak.
    Measure reference, aligned, alignedAll, unaligned, encoderAlone;
    const auto keepBest = [](Measure& kept, const Measure& next) {
        if (kept.status == -1 && kept.seconds == 0) {
            kept = next;
            return;
        }
        const double peak = std::max(kept.peakMB, next.peakMB);
        const int status = next.status != 0 ? next.status : kept.status;
        if (next.seconds < kept.seconds)
            kept = next;
        kept.peakMB = peak;
        kept.status = status;
    };
    for (int round = 0; round < repeats; ++round) {
        keepBest(reference, runProcess(ffmpegCommand(false)));
        keepBest(aligned, child("aligned"));
        if (everyOptionRow)
            keepBest(alignedAll, child("aligned-all"));
        keepBest(unaligned, child("unaligned"));
        keepBest(encoderAlone, encoderChild());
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
    const QSize canvas = outputCanvas(false);
    out << "montage benchmark: " << count << " photos ("
        << (content == Content::Mixed    ? "2 in 3 phone 3024×4032, 1 in 3 webcam 1920×1080"
            : content == Content::Phone ? "phone 3024×4032"
                                        : "webcam 1920×1080")
        << ", the astronaut's face filling 45–65 % of the short side, changing light), " << kFps << " fps, preset "
        << kVideoEncoderPreset << ", 8 Mb/s, " << QThread::idealThreadCount() << " cores\n";
    out << "H.264 High " << canvas.width() << "×" << canvas.height() << " (fastest of " << repeats
        << " interleaved rounds; CPU: user + system of all threads):\n";
    const auto row = [&](const QString& name, const Measure& m, const Measure* against, const QString& againstName) {
        out << QStringLiteral("  %1 %2 s  CPU %3 s  peak %4 MB")
                   .arg(name, -44)
                   .arg(m.seconds, 7, 'f', 2)
                   .arg(m.cpuSeconds, 6, 'f', 2)
                   .arg(m.peakMB, 5, 'f', 0);
        if (against && against->seconds > 0 && m.seconds > 0)
            out << QStringLiteral("   %1 %2 (CPU %3)")
                       .arg(againstName)
                       .arg(m.seconds / against->seconds, 0, 'f', 2)
                       .arg(m.cpuSeconds / against->cpuSeconds, 0, 'f', 2);
        if (m.status != 0)
            out << "   FAILED (status " << m.status << ")";
        out << '\n';
    };
    const QString toFfmpeg = QStringLiteral("ratio to ffmpeg");
    row(QStringLiteral("ffmpeg command line"), reference, nullptr, {});
    row(QStringLiteral("aligned export, default options"), aligned, &reference, toFfmpeg);
    if (everyOptionRow)
        row(QStringLiteral("aligned export, all options"), alignedAll, &reference, toFfmpeg);
    row(QStringLiteral("unaligned export"), unaligned, &reference, toFfmpeg);
    row(QStringLiteral("encoder alone (frames decoded beforehand)"), encoderAlone, nullptr, {});
    row(QStringLiteral("unaligned export"), unaligned, &encoderAlone, QStringLiteral("ratio to encoder alone"));
    if (longFrames > 0)
        row(QStringLiteral("aligned export, %1 frames").arg(longFrames), longRun, nullptr, {});
    if (hevc) {
        const QSize nativeCanvas = outputCanvas(true);
        out << "HEVC native " << nativeCanvas.width() << "×" << nativeCanvas.height() << ":\n";
        row(QStringLiteral("ffmpeg command line (libx265)"), hevcReference, nullptr, {});
        row(QStringLiteral("aligned export"), hevcAligned, &hevcReference, toFfmpeg);
        row(QStringLiteral("unaligned export"), hevcUnaligned, &hevcReference, toFfmpeg);
    }
    out << "targets (2 cores): aligned default <= 0.9 × ffmpeg, all options (Blurred, Date Stamp, Even Out Light) "
           "<= 1.0 ×, unaligned <= 1.15 × encoder alone, peak memory < 600 MB and flat with length\n";
    out.flush();

    reportQuality(out, dir, count, false);
    if (hevc)
        reportQuality(out, dir, count, true);
    ExportOptions defaults;
    defaults.fps = kFps;
    // The encoder touches its buffers (some 200 MB) for the first time in the first encode of a
    // process, in the writer's thread; an encode beforehand, whose memory stays with the process,
    // lets both breakdowns count the same work.
    const LargeImageMemoryScope freedFramesStay;
    warmUpEncoder();
    reportStages(out, dir, count, defaults, QStringLiteral("default options"));
    if (everyOptionRow)
        reportStages(out, dir, count, allOptions(defaults), QStringLiteral("all options"));
    reportStillness(out, dir, count);

    const bool hevcOk = !hevc || (hevcReference.status == 0 && hevcAligned.status == 0 && hevcUnaligned.status == 0);
    const bool allOk = !everyOptionRow || alignedAll.status == 0;
    return (reference.status == 0 && aligned.status == 0 && allOk && unaligned.status == 0 && encoderAlone.status == 0 &&
            longRun.status <= 0 && hevcOk)
               ? 0
               : 1;
}
