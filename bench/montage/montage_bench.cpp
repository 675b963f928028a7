// The montage benchmark: phone-sized jittered face photos, exported aligned and unaligned by the
// export pipeline and encoded by the ffmpeg command line to the same size, profile and bit rate.
// Each run is its own process, so its time and peak resident memory are its own.
//
//   dayloom-bench-montage [--count N] [--long N] [--data DIR]
//
// DAYLOOM_BENCH_KEEP=1 keeps the exported videos in the temporary directory and names them.
// --count: photos to generate and export (60); --long: frames of an extra aligned export that
// cycles through the photos, to show memory does not grow with length (365; 0 skips it).

#include "export/montage_export.h"
#include "face_jitter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTextStream>
#include <QThread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
    constexpr int kEnlarge = 10;
    // Where the fixture's face is, relative to its centre: the selfie puts it mid-frame.
    const QPointF faceOffset(225 - face.width() / 2.0, 110 - face.height() / 2.0);
    const QImage large = face.scaled(face.size() * kEnlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = photoPath(dir, i);
        if (QFile::exists(path))
            continue;
        const QSize size = i % 3 == 2 ? kPortrait : kLandscape;
        const std::vector<test::Jitter> jitters = test::randomJitters(1, size, 12, 0.15, 0.06, 1000u + unsigned(i));
        test::Jitter jitter = jitters.front();
        jitter.shift -= faceOffset * kEnlarge * jitter.scale;
        const test::JitteredImage photo = test::makeJitteredImage(large, jitter);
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

// Child mode: one export of `frames` frames cycling through `count` photos.
int runExport(const QString& dir, int count, int frames, bool align)
{
    std::vector<ExportFrameRef> refs;
    for (int i = 0; i < frames; ++i) {
        const QString path = photoPath(dir, i % count);
        refs.push_back({path, QFileInfo(path).fileName()});
    }
    try {
        const QString video = montage::writeMontageVideo(refs, kFps, align, false, [](const QString&, double) {}, nullptr);
        // Kept only on request, to look at; the benchmark needs the time, not the file.
        if (qEnvironmentVariableIsSet("DAYLOOM_BENCH_KEEP"))
            std::fprintf(stderr, "%s: %s\n", align ? "aligned" : "unaligned", qPrintable(video));
        else
            QFile::remove(video);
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    int count = 60;
    int longFrames = 365;
    QString dir = QStringLiteral(DAYLOOM_BENCH_DATA_DIR);
    QString childMode;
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
    }
    if (!childMode.isEmpty()) {
        const bool align = childMode.startsWith(QLatin1String("aligned"));
        const int frames = childMode.endsWith(QLatin1String("-long")) ? longFrames : count;
        return runExport(dir, count, frames, align);
    }

    generatePhotos(dir, count);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList common = {QStringLiteral("--count"), QString::number(count), QStringLiteral("--long"),
                                QString::number(longFrames), QStringLiteral("--data"), dir};
    const QString ffmpegOut = QDir(dir).filePath(QStringLiteral("ffmpeg_reference.mp4"));
    // The same photos to the same canvas (any landscape photo makes it 1920 × 1080), aspect-fit on
    // black, H.264 High at 8 Mb/s, yuv420p.
    const QStringList ffmpeg = {
        QStringLiteral("ffmpeg"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-framerate"), QString::number(kFps), QStringLiteral("-start_number"), QStringLiteral("0"),
        QStringLiteral("-i"), QDir(dir).filePath(QStringLiteral("face_%03d.jpg")), QStringLiteral("-frames:v"),
        QString::number(count), QStringLiteral("-vf"),
        QStringLiteral("scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,format=yuv420p"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-profile:v"), QStringLiteral("high"),
        QStringLiteral("-b:v"), QStringLiteral("8M"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
        ffmpegOut};

    const Measure reference = runProcess(ffmpeg);
    const Measure aligned = runProcess(QStringList{self, QStringLiteral("--child"), QStringLiteral("aligned")} + common);
    const Measure unaligned = runProcess(QStringList{self, QStringLiteral("--child"), QStringLiteral("unaligned")} + common);
    Measure longRun;
    if (longFrames > 0)
        longRun = runProcess(QStringList{self, QStringLiteral("--child"), QStringLiteral("aligned-long")} + common);

    QTextStream out(stdout);
    out << "montage benchmark: " << count << " photos of 4032×3024 / 3024×4032, " << kFps
        << " fps, H.264 High 8 Mb/s 1920×1080, " << QThread::idealThreadCount() << " cores\n";
    const auto row = [&](const char* name, const Measure& m, bool ratio) {
        out << QStringLiteral("  %1 %2 s   peak %3 MB").arg(QLatin1String(name), -26).arg(m.seconds, 7, 'f', 2).arg(m.peakMB, 6, 'f', 0);
        if (ratio && reference.seconds > 0)
            out << QStringLiteral("   ratio to ffmpeg %1").arg(m.seconds / reference.seconds, 0, 'f', 2);
        if (m.status != 0)
            out << "   FAILED (status " << m.status << ")";
        out << '\n';
    };
    row("ffmpeg command line", reference, false);
    row("aligned export", aligned, true);
    row("unaligned export", unaligned, true);
    if (longFrames > 0)
        row(qPrintable(QStringLiteral("aligned export, %1 frames").arg(longFrames)), longRun, true);
    out << "targets: aligned ratio <= 1.0, unaligned ratio <= 0.7, peak memory < 600 MB and flat with length\n";
    return (reference.status == 0 && aligned.status == 0 && unaligned.status == 0 && longRun.status <= 0) ? 0 : 1;
}
