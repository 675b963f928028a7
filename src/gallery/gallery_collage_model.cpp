/*
 * Holds one month's photos, the width they are laid out in and their aspect ratios, and builds the
 * rows from them only when asked; every change goes through invalidate, which marks the rows stale
 * and emits layoutChanged. Each ratio load runs through a fresh QObject, owned by the model, that
 * is handed to the store as the receiver of its answers. The load applies its ratios only when the
 * last answer has come, and stopping deletes that receiver.
 */
#include "gallery/gallery_collage_model.h"

#include "store/photo_store.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace dayloom {

GalleryCollageModel::GalleryCollageModel(PhotoStore& store, double spacing, double targetRowHeight, QObject* parent)
    : QObject(parent), store_(store), spacing_(spacing), targetRowHeight_(targetRowHeight)
{
}

void GalleryCollageModel::setPhotos(PhotoList photos)
{
    // The two-range form of std::equal also compares lengths, so a list that only grew or shrank
    // counts as a new id list.
    const bool sameIDs = std::equal(photos.begin(), photos.end(), photos_.begin(), photos_.end(),
                                    [](const Photo& a, const Photo& b) { return a.id == b.id; });
    photos_ = std::move(photos);
    if (!sameIDs && active_) {
        stopLoadingAspectRatios();
        startLoadingAspectRatios();
    }
    invalidate();
}

bool GalleryCollageModel::reportWidth(double width)
{
    // Written as a negation so that NaN is rejected too; a change of 0.5 or less, say 720 to
    // 720.4, is not taken.
    if (!(width > 0) || std::abs(width - containerWidth_) <= 0.5)
        return false;
    containerWidth_ = width;
    invalidate();
    return true;
}

void GalleryCollageModel::startLoadingAspectRatios()
{
    if (active_)
        return;
    active_ = true;
    auto* loader = new QObject(this);
    loader_ = loader;
    // Both are shared by every callback, so answers can come in any order: each one adds its ratio
    // and counts down, and only the one that brings the count to zero runs finish.
    auto collected = std::make_shared<GalleryCollageLayoutEngine::AspectRatios>();
    auto remaining = std::make_shared<size_t>(photos_.size());
    // finish captures the loader it started with rather than reading loader_, and deletes it only
    // later, since it runs from inside one of that loader's answers.
    auto finish = [this, loader, collected] {
        aspectRatios_ = *collected;
        loader->deleteLater();
        loader_ = nullptr;
        invalidate();
    };
    if (photos_.empty()) {
        // With no photos no answer would ever come to count down, so the load finishes at once
        // with an empty ratio map.
        finish();
        return;
    }
    for (const Photo& photo : photos_) {
        store_.aspectRatio(photo, loader, [id = photo.id, collected, remaining, finish](double ratio) {
            collected->insert(id, ratio);
            if (--*remaining == 0)
                finish();
        });
    }
}

void GalleryCollageModel::stopLoadingAspectRatios()
{
    active_ = false;
    // Deleted at once here, unlike in finish, which runs inside an answer; the QPointer then reads
    // null, so isLoadingAspectRatios turns false.
    delete loader_.data();
    loader_ = nullptr;
}

const std::vector<GalleryCollageLayoutEngine::Row>& GalleryCollageModel::rows() const
{
    if (!rowsValid_) {
        // The width is floored at 1 point before it reaches the layout engine.
        rows_ = GalleryCollageLayoutEngine::makeRows(photos_, aspectRatios_, std::max(1.0, containerWidth_), spacing_,
                                                     targetRowHeight_, kMinimumRowHeight);
        rowsValid_ = true;
    }
    return rows_;
}

double GalleryCollageModel::height() const
{
    const auto& all = rows();
    // n rows have n - 1 gaps between them: three rows of 100 with spacing 4 give 308.
    double total = all.empty() ? 0 : double(all.size() - 1) * spacing_;
    for (const auto& row : all)
        total += row.height;
    return total;
}

void GalleryCollageModel::invalidate()
{
    rowsValid_ = false;
    emit layoutChanged();
}

}  // namespace dayloom
