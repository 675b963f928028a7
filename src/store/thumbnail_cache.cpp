/*
 * Keeps images in a list, most recently used first, with a hash from each key to its list node, so
 * lookups and moves to the front need no search and eviction takes from the tail.
 */
#include "store/thumbnail_cache.h"

namespace dayloom {

ThumbnailCache::ThumbnailCache(int countLimit, qint64 totalCostLimit)
    : countLimit_(countLimit), totalCostLimit_(totalCostLimit)
{
}

std::optional<QImage> ThumbnailCache::object(const QString& key)
{
    const auto found = index_.constFind(key);
    if (found == index_.constEnd())
        return std::nullopt;
    // splice relinks the node without invalidating the iterator stored for it in index_.
    entries_.splice(entries_.begin(), entries_, found.value());
    return entries_.front().image;
}

void ThumbnailCache::insert(const QString& key, const QImage& image, qint64 cost)
{
    if (const auto found = index_.constFind(key); found != index_.constEnd())
        remove(found.value());
    // Any old entry under this key is already removed, so an image over the limit leaves the key
    // absent.
    if (cost > totalCostLimit_)
        return;
    entries_.push_front(Entry{key, image, cost});
    index_.insert(key, entries_.begin());
    totalCost_ += cost;
    while (count() > countLimit_ || totalCost_ > totalCostLimit_)
        remove(std::prev(entries_.end()));
}

void ThumbnailCache::clear()
{
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
}

void ThumbnailCache::remove(std::list<Entry>::iterator it)
{
    totalCost_ -= it->cost;
    index_.remove(it->key);
    entries_.erase(it);
}

}  // namespace dayloom
