#pragma once

#include "store/photo.h"

#include <QObject>
#include <QString>

namespace dayloom {

class PhotoStore;

// The photos that an aligned export would show unaligned, gone through one at a time in the eye
// sheet: in their order (the video's), Next and Previous, and how many are still to be fixed. A
// photo is fixed once it has eyes placed by hand or is left out of time-lapses; a fixed photo
// stays in the queue, so Previous can go back to it. Main thread only.
class EyeReviewQueue : public QObject {
    Q_OBJECT

public:
    // `photos` must not be empty.
    EyeReviewQueue(PhotoList photos, PhotoStore& store, QObject* parent = nullptr);

    const PhotoList& photos() const { return photos_; }
    const Photo& current() const { return photos_[std::size_t(position_)]; }
    int position() const { return position_; }  // 0-based
    int count() const { return int(photos_.size()); }

    bool hasPrevious() const { return position_ > 0; }
    bool hasNext() const { return position_ + 1 < count(); }
    void previous();
    void next();
    // After the current photo was fixed (left out, say): on to the next photo still to be fixed,
    // else the first one before it; stays when none is left.
    void nextToFix();

    bool isFixed(const Photo& photo) const;
    // How many of the photos are not fixed yet.
    int remaining() const;

    // "Photo 2 of 5".
    QString positionText() const;
    // "3 still need a look", "1 still needs a look", "All fixed".
    QString remainingText() const;

signals:
    // The current photo is another one.
    void currentChanged();
    // What is fixed may have changed.
    void changed();

private:
    void moveTo(int position);

    PhotoList photos_;
    PhotoStore& store_;
    int position_ = 0;
};

}  // namespace dayloom
