#pragma once

#include "platform/autostart_entry.h"
#include "platform/camera_backend.h"
#include "settings/settings_model.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace dayloom::test {

// Cameras as the settings screen lists them: a backend that only answers cameras(), with the
// list shared with the test so that it can plug cameras in and out.
class ListedCameras final : public CameraBackend {
public:
    explicit ListedCameras(std::shared_ptr<CameraDeviceList> cameras) : cameras_(std::move(cameras)) {}
    CameraDeviceList cameras() const override { return *cameras_; }
    bool setCamera(const CameraDevice&, const QSize&, QString*) override { return true; }
    void start() override {}
    void stop() override {}
    void setVideoSink(QVideoSink*) override {}
    void capture() override {}
    void announceChange() { emit camerasChanged(); }

private:
    std::shared_ptr<CameraDeviceList> cameras_;
};

// A webcam at `position` offering 1920 × 1080 at 30 and 60 fps, 1280 × 720 at 30, 640 × 480 at
// 30 twice over (two pixel formats), 2592 × 1944 at 5 and 1600 × 1200 at 10.
inline CameraDevice webcam(const QString& id, CameraPosition position)
{
    return {id, id + QStringLiteral(" Camera"), position, QSize(1920, 1080), true,
            {{QSize(640, 480), 30}, {QSize(2592, 1944), 5}, {QSize(1920, 1080), 30}, {QSize(1280, 720), 30},
             {QSize(1600, 1200), 10}, {QSize(640, 480), 30}, {QSize(1920, 1080), 60}}};
}

// A store over scripted album folders in a temporary HOME, and the settings screen's model over it.
class SettingsTest : public TempHomeTest {
protected:
    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    std::unique_ptr<PhotoStore> store = std::make_unique<PhotoStore>(albums);
    AutostartEntry autostart{AutostartEntry::defaultPath(), {QStringLiteral("/usr/bin/dayloom"), QStringLiteral("--background")}};
    SettingsModel model{*store, autostart};

    QByteArray settingsFile() const
    {
        QFile file(store->settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits for the album list that a load started.
    void waitForAlbums()
    {
        QSignalSpy spy(&model, &SettingsModel::availableAlbumsChanged);
        ASSERT_TRUE(spy.wait(5000));
    }
};

}  // namespace dayloom::test
