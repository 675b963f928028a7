// Store benchmarks: thumbnail decoding, start-up from a ten-year diary, and the gallery's month
// sections and streaks. Each compares against a reference measured in the same run or reports
// the time against its budget. Run: build/bench/dayloom-bench-store
#include "gallery/month_sections.h"
#include "platform/pictures_album_folders.h"
#include "platform/image_io.h"
#include "store/json_codecs.h"
#include "store/photo_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace dayloom;

namespace {

// Median milliseconds of `runs` calls.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A phone-sized photo: smooth shapes with fine sensor-like grain, so it compresses about as a
// real photo does (pure noise would measure the entropy decoder, which no scaling can skip).
QByteArray phonePhotoJpeg()
{
    QImage image(4032, 3024, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(8));
            const double wave = 40 * std::sin(x / 90.0) * std::cos(y / 70.0);
            line[x] = qRgb(std::clamp(int(x / 18 + wave) + grain, 0, 255), std::clamp(int(y / 14 - wave) + grain, 0, 255),
                           std::clamp(int((x + y) / 30 + wave / 2) + grain, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return bytes;
}

PhotoList tenYearsOfDays()
{
    PhotoList photos;
    const QDateTime first(QDate(2016, 1, 1), QTime(8, 30), Qt::LocalTime);
    for (int day = 0; day < 3650; ++day) {
        // A few missed days keep the streak computation honest.
        if (day % 97 == 13)
            continue;
        photos.push_back(Photo{QUuid::createUuid(), referenceSecondsFrom(first.addDays(day).addSecs(day * 37 % 3600)),
                               QStringLiteral("%1.jpg").arg(day)});
    }
    return photos;
}

void row(const char* name, double ms, const QString& comparison)
{
    std::printf("%-52s %10.2f ms   %s\n", name, ms, qPrintable(comparison));
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::printf("%-52s %13s   %s\n", "benchmark", "median", "reference");

    // (a) thumbnail: decoder-side down-sampling against a full decode and a smooth scale.
    const QString photoPath = home.filePath(QStringLiteral("phone.jpg"));
    {
        QFile file(photoPath);
        file.open(QIODevice::WriteOnly);
        file.write(phonePhotoJpeg());
    }
    const int pixels = PhotoStore::thumbnailPixelDimension(480, 2);
    const double reduced = medianMs(9, [&] { downsampledImage(photoPath, pixels); });
    const double full = medianMs(9, [&] {
        QImageReader reader(photoPath);
        reader.setAutoTransform(true);
        const QImage thumbnail = reader.read().scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Q_UNUSED(thumbnail);
    });
    row("4032x3024 JPEG -> 800 px thumbnail (store path)", reduced, QStringLiteral("target >= 4x faster"));
    row("4032x3024 JPEG full decode + smooth scale", full,
        QStringLiteral("store path is %1x faster").arg(full / reduced, 0, 'f', 1));

    // (b) start-up from a metadata file of ten years of daily photos, library access denied.
    const PhotoList photos = tenYearsOfDays();
    {
        QDir().mkpath(home.filePath(QStringLiteral("Documents")));
        QFile file(home.filePath(QStringLiteral("Documents/photos_metadata.json")));
        file.open(QIODevice::WriteOnly);
        file.write(encodePhotoList(photos));
    }
    const QString notAFolder = home.filePath(QStringLiteral("no-pictures"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    auto albums = std::make_shared<PicturesAlbumFolders>(notAFolder);
    size_t loaded = 0;
    const double startup = medianMs(9, [&] {
        PhotoStore store(albums);
        loaded = store.photos().size();
    });
    row(qPrintable(QStringLiteral("store start-up, %1 photos in the metadata file").arg(loaded)), startup,
        QStringLiteral("budget 30 ms"));

    // (c) the library screen's computations.
    const QDateTime now = QDateTime::currentDateTime();
    QString subtitle;
    const double gallery = medianMs(9, [&] {
        const auto sections = monthSections(photos);
        subtitle = librarySubtitle(photos, now);
        (void)sections;
    });
    row(qPrintable(QStringLiteral("month sections + streaks + subtitle, %1 photos").arg(photos.size())), gallery,
        QStringLiteral("budget 30 ms (%1)").arg(subtitle));
    return 0;
}
