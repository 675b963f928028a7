#pragma once

#include "export/export_view_model.h"
#include "export_fixture.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/log_capture.h"
#include "support/test_images.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom::test {

// A diary for the export sheets: a store over scripted album folders (not writable, so the store
// keeps its own files) that the test fills, and the export model the sheets drive.
class SheetTest : public ExportTest {
protected:
    SheetTest()
    {
        albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written"));
        store = std::make_unique<PhotoStore>(albums);
        if (!store->hasPhotoList() || store->isLoadingPhotoList()) {
            QSignalSpy listed(store.get(), &PhotoStore::photosChanged);
            EXPECT_TRUE(listed.wait(10000));
        }
        model.setAlignEyes(false);  // the sheets' tests are about the sheets, not the faces
    }

    // `count` records that name no file: enough for the figures of the form.
    void setRecordOnlyPhotos(int count)
    {
        PhotoList photos;
        for (int i = 0; i < count; ++i)
            photos.push_back(Photo{QUuid::createUuid(), double(1000 + i), QStringLiteral("none-%1.jpg").arg(i)});
        store->setPhotos(photos);
    }

    // `count` small photos whose files are in the storage folder, so an export of them succeeds.
    void setLocalPhotos(int count)
    {
        PhotoList photos;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("photo-%1.jpg").arg(i);
            writeBytes(QDir(store->photosDirectory()).filePath(name), gradientJpeg(96, 128));
            photos.push_back(Photo{QUuid::createUuid(), double(1000 + i), name});
        }
        store->setPhotos(photos);
    }

    // The files in Documents/Exports.
    QStringList exportedFiles() const
    {
        return QDir(QDir(home.documents()).filePath(QStringLiteral("Exports"))).entryList(QDir::Files);
    }

    // Waits for the running (or just started) export of `exporter` to end.
    void waitForExport(ExportViewModel& exporter)
    {
        QSignalSpy finished(&exporter, &ExportViewModel::exportMontageFinished);
        if (exporter.isExporting()) {
            ASSERT_TRUE(finished.wait(120000));
        }
    }
    void waitForExport() { waitForExport(model); }

    LogCapture log;  // keeps the store's diagnostic lines out of the test output
    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    std::unique_ptr<PhotoStore> store;
    ExportViewModel model;
};

}  // namespace dayloom::test
