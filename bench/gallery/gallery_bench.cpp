// Library screen benchmark over a diary of 3,650 daily photos (photo-like JPEGs generated once):
//   - from show() to the first painted frame (thumbnails still loading);
//   - the time until every thumbnail on screen is shown after a jump, cold (nothing decoded yet)
//     and from the freedesktop disk cache (memory cache emptied);
//   - the paint time of a frame while stepping from top to bottom one screen at a time, once the
//     screen's thumbnails are in;
//   - resident memory after scrolling the whole library, and the same for the library doubled
//     (run in a second process).
// It also times one 12-megapixel phone photo decoded for a tile against a full decode, and reports
// which JPEG DCT scale the tile requests used. Run: build/bench/dayloom-bench-gallery
#include "gallery/gallery_collage_widget.h"
#include "gallery/gallery_view.h"
#include "platform/pictures_album_folders.h"
#include "platform/image_io.h"
#include "store/photo_store.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <vector>

using namespace dayloom;

namespace {

constexpr int kDays = 3650;
const QSize kPhotoSize(1600, 1200);

// A photo-like picture: a lit background with soft shapes and a face-like oval in a palette of its
// own, drawn at a quarter of the size and scaled up smoothly, then sensor grain at full size, so
// JPEG sizes and decode costs are those of real photos.
QImage photoLike(int index, QSize size)
{
    QRandomGenerator random(quint32(index * 7919 + 17));
    const QSize small(size.width() / 4, size.height() / 4);
    QImage base(small, QImage::Format_RGB32);
    const double hue = random.bounded(360.0);
    const QColor tint = QColor::fromHsvF(float(hue / 360.0), 0.35f, 0.75f);
    const double fx = 15 + random.bounded(20.0), fy = 12 + random.bounded(22.0);
    const double cx = small.width() * (0.4 + random.bounded(0.2)), cy = small.height() * (0.45 + random.bounded(0.1));
    const double rx = small.width() * 0.16, ry = small.height() * 0.3;
    for (int y = 0; y < small.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(base.scanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            const double wave = 35 * std::sin(x / fx) * std::cos(y / fy);
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            const double face = dx * dx + dy * dy < 1 ? 45 * (1 - dx * dx - dy * dy) : 0;
            line[x] = qRgb(std::clamp(int(tint.red() * (0.6 + 0.4 * y / small.height()) + wave + face), 0, 255),
                           std::clamp(int(tint.green() + wave / 2 + face * 0.7), 0, 255),
                           std::clamp(int(tint.blue() - wave + face * 0.5), 0, 255));
        }
    }
    QImage image = base.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    quint32 state = quint32(index) * 2654435761u + 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            const int grain = int(state & 7);
            const QRgb p = line[x];
            line[x] = qRgb(std::min(255, qRed(p) + grain), std::min(255, qGreen(p) + grain), std::min(255, qBlue(p) + grain));
        }
    }
    return image;
}

void writeJpeg(const QImage& image, const QString& path, int quality)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
}

// The generated photos, made once: every fourth is portrait.
QStringList ensurePhotos(const QString& folder)
{
    QDir().mkpath(folder);
    std::vector<int> indices(kDays);
    std::iota(indices.begin(), indices.end(), 0);
    auto pathOf = [&](int i) { return QDir(folder).filePath(QStringLiteral("day%1.jpg").arg(i, 4, 10, QLatin1Char('0'))); };
    std::vector<int> missing;
    for (int i : indices)
        if (!QFileInfo::exists(pathOf(i)))
            missing.push_back(i);
    if (!missing.empty()) {
        std::printf("generating %zu photos of %dx%d in %s ...\n", missing.size(), kPhotoSize.width(), kPhotoSize.height(),
                    qPrintable(folder));
        std::fflush(stdout);
        QtConcurrent::blockingMap(missing, [&](int i) {
            const QSize size = i % 4 == 1 ? kPhotoSize.transposed() : kPhotoSize;
            writeJpeg(photoLike(i, size), pathOf(i) + QStringLiteral(".part"), 88);
            QFile::rename(pathOf(i) + QStringLiteral(".part"), pathOf(i));
        });
    }
    QStringList paths;
    for (int i : indices)
        paths << pathOf(i);
    return paths;
}

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1)];
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs the event loop until `done` holds; returns the milliseconds it took.
double waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return msSince(timer);
}

bool allVisibleShown(GalleryCollageWidget& collage)
{
    for (const auto& item : collage.visibleItems())
        if (item.kind == GalleryCollageWidget::Item::Tile && !collage.hasThumbnail(item.photo.id))
            return false;
    return true;
}

double timedRepaint(GalleryCollageWidget& collage)
{
    QElapsedTimer timer;
    timer.start();
    collage.viewport()->repaint();
    return msSince(timer);
}

void row(const QString& name, const QString& value, const QString& note)
{
    std::printf("%-62s %14s   %s\n", qPrintable(name), qPrintable(value), qPrintable(note));
}

QString ms(double value) { return QString::number(value, 'f', 2) + QStringLiteral(" ms"); }

// One 12-megapixel phone photo for a 168-point tile at scale 2 (340 px) and for 800 px.
void decodeComparison(const QString& folder)
{
    const QString phone = QDir(folder).filePath(QStringLiteral("phone-12mp.jpg"));
    if (!QFileInfo::exists(phone))
        writeJpeg(photoLike(99999, QSize(4032, 3024)), phone, 92);
    auto median = [](int runs, const std::function<void()>& work) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            work();
            times.push_back(msSince(timer));
        }
        return percentile(times, 0.5);
    };
    for (int pixels : {340, 800}) {
        const double dct = median(9, [&] { downsampledImage(phone, pixels); });
        const double full = median(5, [&] {
            QImageReader reader(phone);
            const QImage scaled = reader.read().scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            Q_UNUSED(scaled);
        });
        const int scale = jpegDecodeScale(QSize(4032, 3024), pixels);
        row(QStringLiteral("12 MP JPEG -> %1 px thumbnail, decoded at DCT 1/%2").arg(pixels).arg(scale), ms(dct),
            QStringLiteral("%1x faster than full decode + scale (%2)").arg(full / dct, 0, 'f', 1).arg(ms(full)));
    }
}

// Time from show() to the first frame of a view; the first view of the process also pays for the
// fonts, the style and the window system, which is why the empty library is measured first.
double firstFrameMs(GalleryView& view)
{
    bool painted = false;
    const QMetaObject::Connection connection =
        QObject::connect(&view.collage(), &GalleryCollageWidget::framePainted, &view, [&] { painted = true; });
    QElapsedTimer timer;
    timer.start();
    view.show();
    waitUntil([&] { return painted || view.findChild<QWidget*>(QStringLiteral("noPhotosPlaceholder"))->isVisible(); });
    QCoreApplication::processEvents();
    const double elapsed = msSince(timer);
    QObject::disconnect(connection);  // `painted` ends with this call
    return elapsed;
}

double emptyLibraryFirstFrame()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    const QString notAFolder = home.filePath(QStringLiteral("no-pictures"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    PhotoStore store(std::make_shared<PicturesAlbumFolders>(notAFolder));
    GalleryView view(store);
    view.resize(1100, 760);
    return firstFrameMs(view);
}

struct Figures {
    double firstFrame = 0;
    std::vector<double> coldScreens, diskScreens, framesWithNewThumbnails, steadyFrames;
    std::map<int, int> scalesUsed;
    long residentAfterScrollKiB = 0;
};

Figures measureLibrary(const QStringList& files, int count, bool timings)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", QByteArray(DAYLOOM_BENCH_DATA_DIR "/cache"));
    if (timings)
        QDir(QStringLiteral(DAYLOOM_BENCH_DATA_DIR "/cache")).removeRecursively();

    const QString notAFolder = home.filePath(QStringLiteral("no-pictures"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    PhotoStore store(std::make_shared<PicturesAlbumFolders>(notAFolder));
    PhotoList photos;
    const QDateTime first(QDate(2016, 1, 1), QTime(8, 30));
    for (int i = 0; i < count; ++i) {
        // The doubled library lists every file twice, a day apart on the second pass.
        const QString link = QStringLiteral("photo%1.jpg").arg(i);
        QFile::link(files[i % files.size()], QDir(store.photosDirectory()).filePath(link));
        photos.push_back(Photo{QUuid::createUuid(), referenceSecondsFrom(first.addDays(i).addSecs(i * 37 % 3600)), link});
    }
    store.setPhotos(photos);

    Figures figures;
    GalleryView view(store);
    view.resize(1100, 760);
    GalleryCollageWidget& collage = view.collage();
    figures.firstFrame = firstFrameMs(view);

    QScrollBar* bar = collage.verticalScrollBar();
    auto recordScales = [&] {
        for (const auto& item : collage.visibleItems()) {
            if (item.kind != GalleryCollageWidget::Item::Tile)
                continue;
            const int pixels = PhotoStore::thumbnailPixelDimension(std::max(item.rect.width(), item.rect.height()),
                                                                   collage.devicePixelRatioF());
            const QSize stored = QImageReader(files[item.photoIndex % files.size()]).size();
            ++figures.scalesUsed[jpegDecodeScale(stored, pixels)];
        }
    };
    // One pass from top to bottom, a screen at a time, waiting for each screen's thumbnails.
    auto pass = [&](std::vector<double>& screenTimes, bool paints) {
        bar->setValue(0);
        for (int value = 0;; value += bar->pageStep()) {
            bar->setValue(std::min(value, bar->maximum()));
            screenTimes.push_back(waitUntil([&] { return allVisibleShown(collage); }));
            if (paints) {
                figures.framesWithNewThumbnails.push_back(timedRepaint(collage));
                figures.steadyFrames.push_back(timedRepaint(collage));
            } else {
                recordScales();
            }
            if (bar->value() >= bar->maximum())
                break;
        }
    };
    if (timings) {
        pass(figures.coldScreens, false);
        store.waitForImageReads();  // the disk cache is complete
        store.clearThumbnailCache();
        pass(figures.diskScreens, true);
    } else {
        pass(figures.diskScreens, false);
    }
    figures.residentAfterScrollKiB = residentKiB();
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList files = ensurePhotos(QStringLiteral(DAYLOOM_BENCH_DATA_DIR "/photos"));

    // The doubled library runs in its own process so that its memory is its own.
    if (arguments.contains(QStringLiteral("--memory-only"))) {
        const int count = arguments.value(arguments.indexOf(QStringLiteral("--memory-only")) + 1).toInt();
        const Figures figures = measureLibrary(files, count, false);
        std::printf("%ld\n", figures.residentAfterScrollKiB);
        return 0;
    }

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-62s %14s   %s\n", "benchmark (offscreen, device pixel ratio 1)", "figure", "reference");
    decodeComparison(QStringLiteral(DAYLOOM_BENCH_DATA_DIR));

    const double emptyFrame = emptyLibraryFirstFrame();
    row(QStringLiteral("show() to first frame, empty library (first window)"), ms(emptyFrame),
        QStringLiteral("reference: one-time fonts, style and window set-up"));
    const Figures figures = measureLibrary(files, kDays, true);
    row(QStringLiteral("show() to first painted frame, %1 photos").arg(kDays), ms(figures.firstFrame),
        QStringLiteral("target < 150 ms"));
    row(QStringLiteral("screen of thumbnails after a jump, cold (median / p95, %1 screens)").arg(figures.coldScreens.size()),
        ms(percentile(figures.coldScreens, 0.5)) + QStringLiteral(" / ") + ms(percentile(figures.coldScreens, 0.95)),
        QStringLiteral("target < 250 ms"));
    row(QStringLiteral("screen of thumbnails after a jump, disk cache (median / p95)"),
        ms(percentile(figures.diskScreens, 0.5)) + QStringLiteral(" / ") + ms(percentile(figures.diskScreens, 0.95)),
        QStringLiteral("target < 50 ms"));
    row(QStringLiteral("frame while scrolling, thumbnails in (p50 / p95)"),
        ms(percentile(figures.steadyFrames, 0.5)) + QStringLiteral(" / ") + ms(percentile(figures.steadyFrames, 0.95)),
        QStringLiteral("target p95 < 8 ms"));
    row(QStringLiteral("first frame with a screen's new thumbnails (p50 / p95)"),
        ms(percentile(figures.framesWithNewThumbnails, 0.5)) + QStringLiteral(" / ") +
            ms(percentile(figures.framesWithNewThumbnails, 0.95)),
        QStringLiteral("includes fitting each thumbnail to its tile once"));
    QStringList scales;
    for (const auto& [denominator, requests] : figures.scalesUsed)
        scales << QStringLiteral("1/%1: %2").arg(denominator).arg(requests);
    row(QStringLiteral("DCT scale of the tile requests (%1x%2 photos)").arg(kPhotoSize.width()).arg(kPhotoSize.height()),
        QString(), scales.join(QStringLiteral(", ")));

    QProcess doubled;
    doubled.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-only"), QString::number(2 * kDays)});
    doubled.waitForFinished(-1);
    const long doubledKiB = QString::fromUtf8(doubled.readAllStandardOutput()).trimmed().split('\n').last().toLong();
    row(QStringLiteral("resident memory after scrolling all %1 / %2 photos").arg(kDays).arg(2 * kDays),
        QStringLiteral("%1 / %2 MB").arg(figures.residentAfterScrollKiB / 1024).arg(doubledKiB / 1024),
        QStringLiteral("target < 300 MB, flat when doubled"));
    return 0;
}
