/*
 * Requests are kept in a queue, one per photo id. pump() moves them into inFlight_ up to
 * maxInFlight_, and each flight gets a receiver object of its own. A completion records its pixel
 * size in delivered_, hands the image to the delivery callback and pumps again. A flight is
 * dropped by deleting its receiver and cancelling the store request.
 */
#include "gallery/thumbnail_scheduler.h"

#include "store/photo_store.h"

#include <QSet>

namespace dayloom {

// A zero or negative limit becomes 1; otherwise pump() would never start a request.
ThumbnailScheduler::ThumbnailScheduler(PhotoStore& store, Delivery deliver, int maxInFlight, QObject* parent)
    : QObject(parent), store_(store), deliver_(std::move(deliver)), maxInFlight_(std::max(1, maxInFlight))
{
}

void ThumbnailScheduler::setWanted(const std::vector<Request>& wanted)
{
    QSet<QUuid> wantedIDs;
    // The queue is rebuilt from scratch, so queued requests missing from the new list are
    // discarded.
    queue_.clear();
    for (const Request& request : wanted) {
        // Only the first request for a photo counts, keeping its earliest position.
        if (wantedIDs.contains(request.photo.id))
            continue;
        wantedIDs.insert(request.photo.id);
        const int pixels = PhotoStore::thumbnailPixelDimension(request.targetSize, request.scale);
        // A photo already delivered at exactly this pixel size is skipped; a different size is
        // queued again.
        if (delivered_.value(request.photo.id, -1) == pixels)
            continue;
        const auto flight = inFlight_.constFind(request.photo.id);
        if (flight != inFlight_.constEnd() && flight->pixels == pixels)
            continue;
        queue_.push_back(request);
    }
    // Flights for photos no longer wanted are cancelled; a flight at another size stays until
    // pump() reaches its new request.
    for (const QUuid& id : inFlight_.keys()) {
        if (!wantedIDs.contains(id))
            drop(id);
    }
    pump();
}

void ThumbnailScheduler::forget(const QUuid& photoID)
{
    delivered_.remove(photoID);
}

void ThumbnailScheduler::forgetAll()
{
    delivered_.clear();
    for (const QUuid& id : inFlight_.keys())
        drop(id);
    queue_.clear();
}

void ThumbnailScheduler::drop(const QUuid& id)
{
    const Flight flight = inFlight_.take(id);
    delete flight.receiver.data();
    store_.cancelThumbnailRequest(id);
}

void ThumbnailScheduler::pump()
{
    // A cached thumbnail answers at once and pumps again from inside; taking each request off
    // the queue before asking keeps that safe.
    while (!queue_.empty() && int(inFlight_.size()) < maxInFlight_) {
        const Request request = queue_.front();
        queue_.pop_front();
        const QUuid id = request.photo.id;
        const int pixels = PhotoStore::thumbnailPixelDimension(request.targetSize, request.scale);
        // A flight at another size is replaced, not run alongside.
        if (inFlight_.contains(id))
            drop(id);  // a different size is now wanted
        auto* receiver = new QObject(this);
        inFlight_.insert(id, Flight{pixels, receiver});
        store_.loadThumbnail(request.photo, request.targetSize, request.scale, receiver,
                             [this, id, pixels, receiver](QImage image) {
                                 // The slot is freed before delivering and pumping, so the nested
                                 // pump() can start the next request.
                                 inFlight_.remove(id);
                                 receiver->deleteLater();
                                 delivered_.insert(id, pixels);
                                 deliver_(id, pixels, image);
                                 pump();
                             });
    }
}

}  // namespace dayloom
