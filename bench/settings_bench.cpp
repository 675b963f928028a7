// The settings screen's opacity slider saves the settings file on every step while it is dragged.
// This drags it with real mouse events from one end to the other and back, counts the file
// writes one drag makes and times each, against the same drag's mouse moves that write nothing
// and against a frame at 60 Hz. Run: build/bench/dayloom-bench-settings [DIR]
// DIR (default: a temporary folder) is where the diary's Documents live, to measure a given disk.
#include "platform/autostart_entry.h"
#include "platform/pictures_album_folders.h"
#include "platform/paths.h"
#include "settings/settings_view.h"
#include "store/photo_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>
#include <cstdio>
#include <memory>
#include <vector>

using namespace dayloom;

namespace {

struct Stats {
    size_t count = 0;
    double median = 0;
    double max = 0;
};

Stats statsOf(std::vector<double> ms)
{
    Stats stats{ms.size(), 0, 0};
    if (ms.empty())
        return stats;
    std::sort(ms.begin(), ms.end());
    stats.median = ms[ms.size() / 2];
    stats.max = ms.back();
    return stats;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString home = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : scratch.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    QDir(home).mkpath(QStringLiteral("Documents"));

    PhotoStore store(std::make_shared<PicturesAlbumFolders>(picturesDirectory()));
    SettingsView view(store, AutostartEntry(home + QStringLiteral("/.config/autostart/dayloom.desktop"), {}));
    view.resize(900, 700);
    view.show();
    QSlider* slider = nullptr;
    for (QSlider* candidate : view.findChildren<QSlider*>()) {
        if (candidate->accessibleName() == QStringLiteral("Overlay Opacity"))
            slider = candidate;
    }
    if (!slider) {
        std::fprintf(stderr, "no opacity slider\n");
        return 1;
    }
    // Each write renames a new file into place: a new inode is a write.
    int writes = 0;
    auto inode = [&] {
        struct stat info {};
        return ::stat(store.settingsPath().toLocal8Bit().constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    ino_t lastInode = inode();
    auto countWrite = [&] {
        const ino_t now = inode();
        if (now != lastInode)
            ++writes;
        lastInode = now;
    };

    // One pixel per mouse move, left end to right end and back: a slow, thorough drag.
    const int y = slider->height() / 2;
    const int left = 2;
    const int right = slider->width() - 3;
    std::vector<double> writing;
    std::vector<double> quiet;
    auto move = [&](int x) {
        const int before = writes;
        QElapsedTimer timer;
        timer.start();
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &event);
        countWrite();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        (writes > before ? writing : quiet).push_back(ms);
    };
    const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    countWrite();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(double(slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum())
                                     * (slider->width() - handle)) + handle / 2, y));
    const int pressWrites = writes;
    for (int x = left; x <= right; ++x)
        move(x);
    for (int x = right; x >= left; --x)
        move(x);
    QElapsedTimer release;
    release.start();
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(left, y));
    const double releaseMs = double(release.nsecsElapsed()) / 1e6;
    const int beforeRelease = writes;
    countWrite();
    const int releaseWrites = writes - beforeRelease;

    const Stats w = statsOf(writing);
    const Stats q = statsOf(quiet);
    std::printf("settings slider drag over %d px and back (%d mouse moves), settings file in %s\n",
                right - left + 1, int(writing.size() + quiet.size()), qPrintable(store.settingsPath()));
    std::printf("  file writes in the drag: %d (press %d, moves %d, release %d)\n", writes, pressWrites,
                beforeRelease - pressWrites, releaseWrites);
    std::printf("  release (with its write): %.3f ms; opacity now %.2f\n", releaseMs, store.overlayOpacity());
    std::printf("  mouse move with a write: median %.3f ms, max %.3f ms (%zu moves)\n", w.median, w.max, w.count);
    std::printf("  mouse move without:      median %.3f ms, max %.3f ms (%zu moves)\n", q.median, q.max, q.count);
    std::printf("  frame budget at 60 Hz:   16.667 ms -> %s\n",
                w.max < 16.667 ? "no move misses a frame" : "moves that write miss a frame");
    return 0;
}
