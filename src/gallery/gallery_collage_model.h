#pragma once

#include "gallery/collage_layout_engine.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace dayloom {

class PhotoStore;

// One month's collage without widgets: the measured width, the photos' aspect ratios fetched from
// the store, and the rows the layout engine makes of them. Main thread only.
class GalleryCollageModel : public QObject {
    Q_OBJECT

public:
    static constexpr double kInitialWidth = 720;
    static constexpr double kMinimumRowHeight = 72;

    GalleryCollageModel(PhotoStore& store, double spacing, double targetRowHeight, QObject* parent = nullptr);

    const PhotoList& photos() const { return photos_; }
    // A new photo list; a running ratio load restarts when the list of ids changed.
    void setPhotos(PhotoList photos);

    double containerWidth() const { return containerWidth_; }
    // Takes a measured width when it is positive and differs by more than half a point, so
    // sub-point jitter does not relayout. Returns whether it was taken.
    bool reportWidth(double width);

    // Fetches every photo's ratio in parallel and applies them all in one change. Started when the
    // collage comes near the screen; stopping (or a new id list) drops the answers still due.
    void startLoadingAspectRatios();
    void stopLoadingAspectRatios();
    bool isLoadingAspectRatios() const { return loader_ != nullptr; }
    // Started and not stopped: a new id list loads again.
    bool isActive() const { return active_; }
    const GalleryCollageLayoutEngine::AspectRatios& aspectRatios() const { return aspectRatios_; }

    // Rows for max(1, width); recomputed only after a change.
    const std::vector<GalleryCollageLayoutEngine::Row>& rows() const;
    // Rows plus the spacing between them.
    double height() const;
    double spacing() const { return spacing_; }

signals:
    // The rows changed: new photos, a new width or the ratios arrived.
    void layoutChanged();

private:
    void invalidate();

    PhotoStore& store_;
    double spacing_;
    double targetRowHeight_;
    PhotoList photos_;
    double containerWidth_ = kInitialWidth;
    GalleryCollageLayoutEngine::AspectRatios aspectRatios_;
    QPointer<QObject> loader_;  // receiver of the running load's answers
    bool active_ = false;
    mutable std::vector<GalleryCollageLayoutEngine::Row> rows_;
    mutable bool rowsValid_ = false;
};

}  // namespace dayloom
