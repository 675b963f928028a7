#pragma once

#include "platform/async.h"
#include "face/eye_detection.h"
#include "store/photo.h"
#include "store/photo_adjustments.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace dayloom {

class PhotoStore;

// Where the picture and the two eye markers go in an area of the given size: the picture fitted,
// never cropped, centred; the markers at the eyes times the fitting scale, in the picture's frame.
// Area coordinates are the widget's own (device-independent) ones, as fractions, so a point maps
// to the photo and back within a fraction of a photo pixel whatever the screen's scale.
struct EyeMarkerLayout {
    double scale = 0;
    QRectF imageRect;  // in the area
    std::optional<QPointF> leftEye, rightEye;  // in the picture's frame

    // A point of the photo (its own pixels) in the area, and back.
    QPointF toArea(QPointF photoPoint) const { return imageRect.topLeft() + photoPoint * scale; }
    QPointF toPhoto(QPointF areaPoint) const
    {
        return scale > 0 ? (areaPoint - imageRect.topLeft()) / scale : QPointF();
    }
};
EyeMarkerLayout eyeMarkerLayout(const QSizeF& area, const QSizeF& imageSize, const std::optional<EyeLocations>& eyes);

// The two markers, named after the eyes they stand for (the subject's own, as the analysis labels
// them). In an upright face the right eye is the one on the picture's left, so it comes first
// when going through the markers and when placing eyes by hand.
enum class EyeMarker { rightEye, leftEye };

// How far one arrow key moves a marker, in photo pixels: one, ten with Shift; none for other keys.
std::optional<QPointF> eyeMarkerStep(int key, Qt::KeyboardModifiers modifiers);

// The face whose box holds `photoPoint` (the smallest of several), by its index in `faces`.
std::optional<int> faceAt(const std::vector<DetectedFace>& faces, QPointF photoPoint);

// What a loupe around `photoPoint` shows: the part of the photo to draw into a square of
// `side` area units at `zoom` times the layout's scale (in the photo's pixels).
QRectF eyeLoupeSource(QPointF photoPoint, const EyeMarkerLayout& layout, double side, double zoom);

// The eye-detection sheet without widgets: loads the photo at full size, finds its faces and their
// eyes off the main thread at once (and again on request, keeping earlier markers until a new
// result arrives), and keeps what the person fixes on this photo: the face that counts, eyes
// moved or placed by hand, and whether the photo is left out of time-lapses. Each fix is stored
// as the photo's adjustment when it is made (a drag when it ends). Main thread only.
class EyeDetectionModel : public QObject {
    Q_OBJECT

public:
    using Detector = std::function<FaceDetectionResult(const QImage&)>;
    // Stores `adjustment` (an empty one removes the photo's entry) and calls `done` on the main
    // thread with an empty text once it is kept, or why it is not, while `receiver` lives.
    using AdjustmentWriter =
        std::function<void(const PhotoAdjustment& adjustment, QObject* receiver, std::function<void(const QString&)> done)>;

    // `detector` runs on a worker thread; by default the landmark analysis. `writer` keeps the
    // adjustments; by default the store.
    EyeDetectionModel(Photo photo, PhotoStore& store, Detector detector = {}, AdjustmentWriter writer = {},
                      QObject* parent = nullptr);

    // Loads the photo; detection follows when it loaded.
    void start();
    void startDetection();

    const Photo& photo() const { return photo_; }
    const QImage& loadedImage() const { return loadedImage_; }  // null until loaded
    bool loadFailed() const { return loadFailed_; }
    bool isDetecting() const { return isDetecting_; }
    bool canDetect() const { return !isDetecting_ && !loadedImage_.isNull(); }
    // Why the last detection found no eyes; none after a success or while none ran.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void clearErrorMessage();
    // Why the last change could not be stored; none once one was.
    const std::optional<QString>& saveError() const { return saveError_; }

    // Every face of the last detection, largest first, and the one in use.
    const std::vector<DetectedFace>& faces() const { return faces_; }
    int faceIndex() const { return adjustment_.faceIndex.value_or(0); }
    // The eyes shown and used: those placed by hand, else those of the face in use; none when
    // that face has none (or there is no face).
    std::optional<EyeLocations> eyeLocations() const;
    const PhotoAdjustment& adjustment() const { return adjustment_; }
    bool hasManualEyes() const { return adjustment_.hasManualEyes(); }
    bool isExcluded() const { return adjustment_.excluded; }
    // The photo's size in its own pixels (after its orientation); empty until loaded.
    QSizeF imageSize() const { return QSizeF(loadedImage_.size()); }

    // --- the person's fixes ---
    // A click on the picture: while placing eyes by hand it places the next eye; else on a face
    // other than the one in use it makes that face the one used for this photo. Whether it did.
    bool clickAt(QPointF photoPoint);
    // Makes face `index` the one used for this photo, dropping eyes placed by hand.
    void useFace(int index);
    // The keyboard's way to another face: the one after the face in use, the first after the last.
    bool canUseNextFace() const { return faces_.size() > 1 && !placing_; }
    void useNextFace();
    // Moves one marker to `photoPoint` (kept inside the photo), which makes the eyes manual.
    // Stored unless `store` is false (a drag stores when it ends).
    void moveMarker(EyeMarker marker, QPointF photoPoint, bool store = true);
    // Moves the focused marker by the arrow key's step; whether the key was one.
    bool stepFocusedMarker(int key, Qt::KeyboardModifiers modifiers);
    std::optional<QPointF> markerPosition(EyeMarker marker) const;

    // Keyboard focus among the markers (none: elsewhere).
    const std::optional<EyeMarker>& focusedMarker() const { return focusedMarker_; }
    void setFocusedMarker(std::optional<EyeMarker> marker);

    // A drag of the marker under `photoPoint` (within `grabRadius` photo pixels): it keeps the
    // offset at which it was taken, so it does not jump to the pointer. Ends stored.
    bool beginDrag(QPointF photoPoint, double grabRadius);
    void dragTo(QPointF photoPoint);
    void endDrag();
    const std::optional<EyeMarker>& draggedMarker() const { return dragged_; }

    // Placing eyes by hand, offered while no eyes are shown: the next click places the eye on
    // the picture's left, the one after it the other; labelled left and right by where they lie.
    bool canPlaceEyesByHand() const;
    void startPlacingEyesByHand();
    void cancelPlacingEyesByHand();
    // The eye the next click places; none while not placing.
    const std::optional<EyeMarker>& placingEye() const { return placing_; }
    // The eye placed by the first click, until the second one.
    const std::optional<QPointF>& placedEye() const { return placedFirst_; }

    // Drops the eyes placed by hand and the face chosen; the photo stays left out if it was.
    bool canResetToAutomatic() const { return hasManualEyes() || adjustment_.faceIndex.has_value(); }
    void resetToAutomatic();
    void setExcluded(bool excluded);

    // The line under the picture: what to do next or what went wrong.
    QString hintText() const;

    // Takes `adjustment` as the photo's current one (read from the store, changed elsewhere).
    void adoptAdjustment(const std::optional<PhotoAdjustment>& adjustment);

signals:
    void changed();

private:
    void store();

    Photo photo_;
    PhotoStore& store_;
    Detector detector_;
    AdjustmentWriter writer_;
    std::vector<DetectedFace> faces_;
    PhotoAdjustment adjustment_;
    std::optional<QString> errorMessage_;
    std::optional<QString> saveError_;
    bool isDetecting_ = false;
    bool detected_ = false;  // a detection has answered
    QImage loadedImage_;
    bool loadFailed_ = false;
    std::optional<EyeMarker> focusedMarker_;
    std::optional<EyeMarker> dragged_;
    QPointF dragOffset_;  // marker − pointer, in photo pixels
    std::optional<EyeMarker> placing_;
    std::optional<QPointF> placedFirst_;
    WorkerPool work_;  // last: waited for before what its work uses goes
};

}  // namespace dayloom
