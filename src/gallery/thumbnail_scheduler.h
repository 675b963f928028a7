#pragma once

#include "store/photo.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <deque>
#include <functional>
#include <vector>

namespace dayloom {

class PhotoStore;

// Asks the store for the thumbnails of the tiles on screen, and only those: a new wanted list
// drops the requests that left it (cancelling pending library requests) and starts the new ones,
// the first listed first, with a bounded number in flight so that a jump across the library does
// not queue decodes of tiles already scrolled past. Main thread only.
class ThumbnailScheduler : public QObject {
    Q_OBJECT

public:
    struct Request {
        Photo photo;
        double targetSize = 0;  // points, the tile's longer side
        double scale = 1;       // device pixels per point
    };
    using Delivery = std::function<void(const QUuid& photoID, int pixelDimension, const QImage& image)>;

    ThumbnailScheduler(PhotoStore& store, Delivery deliver, int maxInFlight, QObject* parent = nullptr);

    // The thumbnails wanted now, most urgent first. A request already in flight at the same pixel
    // size goes on; one already delivered at that size is not asked again until forget().
    void setWanted(const std::vector<Request>& wanted);
    // The caller no longer holds this photo's image; a later setWanted() asks again.
    void forget(const QUuid& photoID);
    void forgetAll();

    int inFlightCount() const { return int(inFlight_.size()); }
    int queuedCount() const { return int(queue_.size()); }

private:
    struct Flight {
        int pixels;
        QPointer<QObject> receiver;  // deleting it drops the answer
    };
    void pump();
    void drop(const QUuid& id);

    PhotoStore& store_;
    Delivery deliver_;
    int maxInFlight_;
    std::deque<Request> queue_;
    QHash<QUuid, Flight> inFlight_;
    QHash<QUuid, int> delivered_;  // pixel size last delivered per photo
};

}  // namespace dayloom
