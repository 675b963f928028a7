#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <list>
#include <optional>

namespace dayloom {

// A least-recently-used image cache bounded both by entry count and by total cost.
// Main thread only, like the store that owns it.
class ThumbnailCache {
public:
    ThumbnailCache(int countLimit, qint64 totalCostLimit);

    std::optional<QImage> object(const QString& key);
    // An entry costlier than the whole limit is not kept.
    void insert(const QString& key, const QImage& image, qint64 cost);
    void clear();

    int count() const { return int(entries_.size()); }
    qint64 totalCost() const { return totalCost_; }
    bool contains(const QString& key) const { return index_.contains(key); }
    int countLimit() const { return countLimit_; }
    qint64 totalCostLimit() const { return totalCostLimit_; }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };
    void remove(std::list<Entry>::iterator it);

    int countLimit_;
    qint64 totalCostLimit_;
    qint64 totalCost_ = 0;
    std::list<Entry> entries_;  // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
};

}  // namespace dayloom
