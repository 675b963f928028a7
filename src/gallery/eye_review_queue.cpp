/*
 * Keeps a position in a non-empty photo list and moves it in clamped steps; each real move emits
 * currentChanged and then changed, and every adjustmentsChanged from the store is passed on as
 * changed. Whether a photo is fixed is asked of the store each time and never kept here, so
 * isFixed, remaining and nextToFix see an edit as soon as the store has it.
 */
#include "gallery/eye_review_queue.h"

#include "store/photo_store.h"

#include <algorithm>

namespace dayloom {

EyeReviewQueue::EyeReviewQueue(PhotoList photos, PhotoStore& store, QObject* parent)
    : QObject(parent), photos_(std::move(photos)), store_(store)
{
    Q_ASSERT(!photos_.empty());
    connect(&store_, &PhotoStore::adjustmentsChanged, this, &EyeReviewQueue::changed);
}

void EyeReviewQueue::moveTo(int position)
{
    // Clamping turns previous at the first photo and next at the last into no-ops: the position
    // equals the current one, so nothing is emitted.
    position = std::clamp(position, 0, count() - 1);
    if (position == position_)
        return;
    position_ = position;
    emit currentChanged();
    emit changed();
}

void EyeReviewQueue::previous()
{
    moveTo(position_ - 1);
}

void EyeReviewQueue::next()
{
    moveTo(position_ + 1);
}

void EyeReviewQueue::nextToFix()
{
    // Steps start at 1 and wrap with the modulo, so the current photo is never a candidate: with 5
    // photos at position 3 the order tried is 4, 0, 1, 2.
    for (int step = 1; step < count(); ++step) {
        const int candidate = (position_ + step) % count();
        if (!isFixed(photos_[std::size_t(candidate)])) {
            moveTo(candidate);
            return;
        }
    }
}

bool EyeReviewQueue::isFixed(const Photo& photo) const
{
    const std::optional<PhotoAdjustment> adjustment = store_.adjustment(photo.id);
    // No adjustment in the store at all counts as not fixed.
    return adjustment && (adjustment->hasManualEyes() || adjustment->excluded);
}

int EyeReviewQueue::remaining() const
{
    return int(std::count_if(photos_.begin(), photos_.end(), [this](const Photo& photo) { return !isFixed(photo); }));
}

QString EyeReviewQueue::positionText() const
{
    return tr("Photo %1 of %2").arg(position_ + 1).arg(count());
}

QString EyeReviewQueue::remainingText() const
{
    const int left = remaining();
    if (left == 0)
        return tr("All fixed");
    return left == 1 ? tr("1 still needs a look") : tr("%1 still need a look").arg(left);
}

}  // namespace dayloom
