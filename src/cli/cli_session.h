#pragma once

#include "store/photo_store.h"

#include <memory>

namespace dayloom::cli {

// The store as the application starts it (settings, photo list with the library's authorization
// flow), for commands that run without windows. Main thread only.
class CliSession {
public:
    CliSession();
    ~CliSession();

    PhotoStore& store() { return *store_; }

    // Runs the event loop until the store's photo list has arrived and no album fetch runs.
    void waitForPhotoList();
    // Runs the event loop until `count` album copies requested by savePhoto() have ended.
    void waitForAlbumSaves(int count);

private:
    std::unique_ptr<PhotoStore> store_;
    int albumSavesFinished_ = 0;
};

}  // namespace dayloom::cli
