// Camera benchmark: the tray panel's camera with the test camera at 1920 × 1080, 30 frames a
// second. It measures, in one run:
//   - the preview: frames delivered by the camera, frames painted, frames dropped;
//   - the main thread's busy time per painted preview frame (median, 95th percentile);
//   - the CPU use of the open panel, against the camera alone (its frames and a sink that only
//     counts frames) measured just before in the same run;
//   - from the shutter to the still painted on screen, and from "Use Photo" to the panel closed
//     with the photo in the store (the album copy may finish later);
//   - the preview again with the eye guide on (its eye search, three times a second, runs on the
//     screen's worker thread): the same main-thread and CPU figures, and the searches made.
// The camera sees a portrait (tests/data/astronaut.jpg on a 1920 × 1080 backdrop), so the eye
// guide has eyes to find.
// Run: build/bench/dayloom-bench-camera [seconds]   (offscreen unless QT_QPA_PLATFORM says else)
#include "app/tray_panel.h"
#include "camera/camera_preview_widget.h"
#include "camera/camera_view.h"
#include "face/eye_detection.h"
#include "platform/image_io.h"
#include "platform/pictures_album_folders.h"
#include "platform/paths.h"
#include "platform/test_camera_backend.h"
#include "store/photo_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QPainter>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using namespace dayloom;

namespace {

// Times every event the main thread handles and lets the benchmark look at each one after it.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool main = QThread::currentThread() == thread();
        if (!main)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        qint64 cpuStart = 0;
        if (depth_++ == 0) {
            timer.start();
            cpuStart = threadCpuNs();
        }
        const bool result = QApplication::notify(receiver, event);
        if (--depth_ == 0) {
            busyNs += timer.nsecsElapsed();
            busyCpuNs += threadCpuNs() - cpuStart;
        }
        if (afterEvent)
            afterEvent(receiver, event);
        return result;
    }

    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    // Wall time and CPU time of the main thread inside event handling.
    qint64 busyNs = 0;
    qint64 busyCpuNs = 0;
    std::function<void(QObject*, QEvent*)> afterEvent;

private:
    int depth_ = 0;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done()` or `timeoutMs`; false on timeout.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// CPU use of the camera alone: its frames feeding a sink that only counts frames.
double cameraOnlyCpuPercent(const TestCameraPicturePtr& picture, int seconds)
{
    CameraController controller(std::make_unique<TestCameraBackend>(picture));
    QVideoSink sink;
    std::atomic<int> frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&frames] { ++frames; }, Qt::DirectConnection);
    controller.setVideoSink(&sink);
    controller.startSession();
    runUntil([&] { return frames > 5; });
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double percent = 100 * (cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    controller.setVideoSink(nullptr);
    return percent;
}

// The portrait of the tests, at the backdrop's full height in the middle of a 1920 × 1080 frame.
QImage portraitScene()
{
    QImage scene(TestCameraBackend::kPatternSize, QImage::Format_RGB32);
    scene.fill(QColor(0x50, 0x55, 0x60));
    const QImage portrait = decodeImageFile(QStringLiteral(DAYLOOM_BENCH_PORTRAIT));
    if (portrait.isNull())
        return TestCameraBackend::makePicture()->still;
    const QImage fitted = portrait.scaledToHeight(scene.height(), Qt::SmoothTransformation);
    QPainter painter(&scene);
    painter.drawImage(QPointF((scene.width() - fitted.width()) / 2.0, 0), fitted);
    return scene;
}

struct PreviewFigures {
    double seconds = 0;
    int received = 0;
    int painted = 0;
    double cpuMedian = 0, cpuP95 = 0, wallMedian = 0, wallP95 = 0;
    double processCpuPercent = 0;
};

// Measures the open panel's preview for `seconds`.
PreviewFigures measurePreview(BenchApplication& app, CameraPreviewWidget* preview, int seconds)
{
    std::vector<double> perFrameMs;
    std::vector<double> perFrameCpuMs;
    qint64 busyAtLastFrame = app.busyNs;
    qint64 cpuAtLastFrame = app.busyCpuNs;
    int paintedSeen = preview->framesPainted();
    app.afterEvent = [&](QObject* receiver, QEvent* event) {
        if (receiver != preview || event->type() != QEvent::Paint || preview->framesPainted() == paintedSeen)
            return;
        paintedSeen = preview->framesPainted();
        perFrameMs.push_back(double(app.busyNs - busyAtLastFrame) / 1e6);
        perFrameCpuMs.push_back(double(app.busyCpuNs - cpuAtLastFrame) / 1e6);
        busyAtLastFrame = app.busyNs;
        cpuAtLastFrame = app.busyCpuNs;
    };
    const int received0 = preview->framesReceived();
    const int painted0 = preview->framesPainted();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    PreviewFigures figures;
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    figures.processCpuPercent = 100 * (cpuSeconds() - cpu0) / figures.seconds;
    figures.received = preview->framesReceived() - received0;
    figures.painted = preview->framesPainted() - painted0;
    app.afterEvent = nullptr;
    figures.cpuMedian = percentile(perFrameCpuMs, 0.5);
    figures.cpuP95 = percentile(perFrameCpuMs, 0.95);
    figures.wallMedian = percentile(perFrameMs, 0.5);
    figures.wallP95 = percentile(perFrameMs, 0.95);
    return figures;
}

void printPreview(const char* title, const PreviewFigures& figures, double cameraCpu)
{
    std::printf("\n%s over %.1f s (%d frames due at 30 fps)\n", title, figures.seconds, int(figures.seconds * 30));
    std::printf("  frames delivered by the camera %d, painted %d, dropped %d\n", figures.received, figures.painted,
                std::max(0, figures.received - figures.painted));
    std::printf("  main-thread CPU time per painted frame: median %.2f ms, p95 %.2f ms (target p95 < 4 ms)\n",
                figures.cpuMedian, figures.cpuP95);
    std::printf("  main-thread wall time per painted frame (includes waiting for a core): median %.2f ms, "
                "p95 %.2f ms\n",
                figures.wallMedian, figures.wallP95);
    std::printf("  CPU, whole process with the panel open: %.1f %% of one core\n", figures.processCpuPercent);
    std::printf("  CPU, the test camera alone (reference, same run): %.1f %% of one core\n", cameraCpu);
    std::printf("  CPU of the panel itself: %.1f %% of one core (target < 25 %%)\n", figures.processCpuPercent - cameraCpu);
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;

    const TestCameraPicturePtr picture = TestCameraBackend::makePicture(portraitScene());
    std::printf("Camera benchmark: %s at %dx%d, %d fps, %d s per measurement, platform %s\n",
                TestCameraBackend::kCameraName, picture->preview.width(), picture->preview.height(),
                TestCameraBackend::kFramesPerSecond, seconds, qPrintable(QGuiApplication::platformName()));

    const double cameraCpu = cameraOnlyCpuPercent(picture, seconds);

    PhotoStore store(std::make_shared<PicturesAlbumFolders>(picturesDirectory()));
    TrayPanel panel(store, TestCameraBackend::factory(picture));
    panel.popUp(QRect(1200, 0, 24, 24));
    if (!runUntil([&] { return panel.cameraView() && panel.cameraView()->preview()->framesPainted() > 5; })) {
        std::printf("The preview never showed a frame\n");
        return 1;
    }

    // Live preview.
    printPreview("Preview", measurePreview(app, panel.cameraView()->preview(), seconds), cameraCpu);

    // Shutter to still on screen, then "Use Photo" to the panel closed with the photo stored.
    std::vector<double> shutterMs;
    std::vector<double> deliveryMs;
    std::vector<double> saveMs;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        if (!panel.isVisible()) {
            panel.popUp(QRect(1200, 0, 24, 24));
            if (!runUntil([&] { return panel.cameraView() && panel.cameraView()->preview()->framesPainted() > 5; }))
                return 1;
        }
        CameraView* view = panel.cameraView();
        CameraPreviewWidget* shownPreview = view->preview();
        bool stillPainted = false;
        QElapsedTimer shutter;
        app.afterEvent = [&](QObject* receiver, QEvent* event) {
            if (receiver == shownPreview && event->type() == QEvent::Paint && view->model().showsReviewedStill()
                && !stillPainted) {
                stillPainted = true;
                shutterMs.push_back(double(shutter.nsecsElapsed()) / 1e6);
            }
        };
        const QMetaObject::Connection delivered =
            QObject::connect(&view->model(), &CameraScreenModel::capturedImageChanged, [&] {
                if (!view->model().capturedImage().isNull())
                    deliveryMs.push_back(double(shutter.nsecsElapsed()) / 1e6);
            });
        shutter.start();
        view->model().capture();
        if (!runUntil([&] { return stillPainted; }))
            return 1;
        app.afterEvent = nullptr;
        QObject::disconnect(delivered);

        const size_t before = store.photos().size();
        QElapsedTimer save;
        save.start();
        view->model().save();
        if (!runUntil([&] { return !panel.isVisible() && store.photos().size() > before; }))
            return 1;
        saveMs.push_back(double(save.nsecsElapsed()) / 1e6);
        runFor(300);  // the album copy and refresh settle between rounds
    }
    std::printf("\nShutter to still on screen (%d rounds): median %.1f ms, max %.1f ms (target < 150 ms)\n", rounds,
                percentile(shutterMs, 0.5), percentile(shutterMs, 1));
    std::printf("  of which the camera's delivery of the still to the screen's model: median %.1f ms\n",
                percentile(deliveryMs, 0.5));
    std::printf("\"Use Photo\" to panel closed with the photo stored (%d rounds): median %.1f ms, max %.1f ms "
                "(target < 300 ms)\n",
                rounds, percentile(saveMs, 0.5), percentile(saveMs, 1));
    // The preview again, with the eye guide on (the photos just taken are its reference).
    panel.popUp(QRect(1200, 0, 24, 24));
    if (!runUntil([&] { return panel.cameraView() && panel.cameraView()->preview()->framesPainted() > 5; }))
        return 1;
    CameraView* guided = panel.cameraView();
    // Shared with the worker thread, which may still be searching when the benchmark ends.
    struct SearchCounts {
        std::atomic<int> searches = 0;
        std::atomic<qint64> searchNs = 0;
        std::atomic<int> found = 0;
    };
    const auto counts = std::make_shared<SearchCounts>();
    auto& [searches, searchNs, found] = *counts;
    guided->model().setEyeDetector([counts](const QImage& image) {
        auto& [searches, searchNs, found] = *counts;
        QElapsedTimer timer;
        timer.start();
        EyeDetectionResult result = detectEyeLocations(image);
        searchNs += timer.nsecsElapsed();
        ++searches;
        if (std::holds_alternative<EyeLocations>(result))
            ++found;
        return result;
    });
    guided->model().setShowEyeGuide(true);
    if (!runUntil([&] { return guided->model().referenceEyes().has_value(); }, 30000)) {
        std::printf("\nThe eye guide found no eyes in the reference photo\n");
        return 1;
    }
    searches = 0;
    searchNs = 0;
    found = 0;
    printPreview("Preview with the eye guide on", measurePreview(app, guided->preview(), seconds), cameraCpu);
    std::printf("  eye searches of the live picture: %d (%.1f a second), eyes found in %d, %.1f ms each on the "
                "worker thread; marks %s\n",
                int(searches), searches / double(seconds), int(found),
                searches ? double(searchNs) / 1e6 / searches : 0.0,
                guided->model().eyeGuideAligned(QSizeF(guided->preview()->size())) ? "aligned" : "not aligned");
    guided->model().setEyeDetector([](const QImage& image) { return detectEyeLocations(image); });

    std::printf("\nThe machine is shared and busy: figures vary from run to run.\n");
    return 0;
}
