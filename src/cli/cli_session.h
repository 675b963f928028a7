#pragma once

#include "store/photo_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace dayloom::cli {

// What was fixed by hand on a photo, for the list and the adjust command: "manual" (eyes placed
// by hand), "face N" and "excluded", joined by ", " when several are set; empty when none is.
QString adjustmentSummary(const PhotoAdjustment& adjustment);

// The store as the application starts it (settings, photo list from the album folder when the
// Pictures folder can be written), for commands that run without windows. Main thread only.
class CliSession {
public:
    CliSession();
    ~CliSession();

    PhotoStore& store() { return *store_; }

    // Runs the event loop until the store's photo list has arrived and no album fetch runs.
    void waitForPhotoList();
    // Why the metadata file cannot be read, or none when it reads (or does not exist). The store
    // keeps such a file untouched and treats it as empty, which a command must not pass off as
    // an empty diary.
    std::optional<QString> metadataFileError() const;
    // Runs the event loop until `count` album copies requested by savePhoto() have ended.
    void waitForAlbumSaves(int count);
    // How many problems the store reported (each written to standard error as it came): a
    // command that had any does not end in success.
    int problemsReported() const { return problemsReported_; }

private:
    std::unique_ptr<PhotoStore> store_;
    int albumSavesFinished_ = 0;
    int problemsReported_ = 0;
};

}  // namespace dayloom::cli
