#pragma once

#include "platform/autostart_entry.h"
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
