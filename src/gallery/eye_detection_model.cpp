/*
 * Gives an eye-marker editor its geometry and its state. The free functions fit the photo into a
 * view, map arrow keys to steps, hit-test faces and size a loupe. EyeDetectionModel loads the full
 * image through the store after start(), runs face detection in the background, and keeps the
 * photo's adjustment: its face choice, its hand-placed eyes and its exclusion. Every edit goes to
 * adjustment_, then store() hands a copy to the writer and emits changed(). Unless a writer is
 * injected, edits arriving from the store are adopted in turn.
 */
#include "gallery/eye_detection_model.h"

#include "platform/async.h"
#include "store/photo_store.h"

#include <algorithm>
#include <cmath>

namespace dayloom {

EyeMarkerLayout eyeMarkerLayout(const QSizeF& area, const QSizeF& imageSize, const std::optional<EyeLocations>& eyes)
{
    EyeMarkerLayout layout;
    // Eye coordinates belong to the size the detection saw, so that size wins over the passed one.
    const QSizeF size = eyes ? eyes->imageSize : imageSize;
    if (size.width() <= 0 || size.height() <= 0 || area.isEmpty())
        return layout;
    // Aspect fit, centred: area 400×300 and image 800×400 give scale min(0.5, 0.75) = 0.5, shown
    // 400×200, and imageRect at (0, 50). Eye points are only scaled, so they are relative to
    // imageRect's corner.
    layout.scale = std::min(area.width() / size.width(), area.height() / size.height());
    const QSizeF shown = size * layout.scale;
    layout.imageRect = QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown);
    if (eyes) {
        layout.leftEye = eyes->leftEye * layout.scale;
        layout.rightEye = eyes->rightEye * layout.scale;
    }
    return layout;
}

std::optional<QPointF> eyeMarkerStep(int key, Qt::KeyboardModifiers modifiers)
{
    // Steps are in photo coordinates, since stepFocusedMarker adds them to a marker position.
    const double step = modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (key) {
    case Qt::Key_Left:
        return QPointF(-step, 0);
    case Qt::Key_Right:
        return QPointF(step, 0);
    case Qt::Key_Up:
        return QPointF(0, -step);
    case Qt::Key_Down:
        return QPointF(0, step);
    default:
        return std::nullopt;
    }
}

std::optional<int> faceAt(const std::vector<DetectedFace>& faces, QPointF photoPoint)
{
    std::optional<int> found;
    for (int i = 0; i < int(faces.size()); ++i) {
        const QRectF& box = faces[size_t(i)].box;
        const auto area = [](const QRectF& r) { return r.width() * r.height(); };
        // The smallest box holding the point wins, so a face nested in a larger box can still be
        // picked; on equal areas the earlier index stays.
        if (box.contains(photoPoint) && (!found || area(box) < area(faces[size_t(*found)].box)))
            found = i;
    }
    return found;
}

QRectF eyeLoupeSource(QPointF photoPoint, const EyeMarkerLayout& layout, double side, double zoom)
{
    if (layout.scale <= 0 || zoom <= 0)
        return {};
    // The square of photo points that fills `side` view points at this zoom: side 120, scale 0.5
    // and zoom 4 give 60, centred on the point.
    const double span = side / (layout.scale * zoom);
    return QRectF(photoPoint - QPointF(span / 2, span / 2), QSizeF(span, span));
}

namespace {

QPointF clampedTo(const QSizeF& size, QPointF point)
{
    return QPointF(std::clamp(point.x(), 0.0, size.width()), std::clamp(point.y(), 0.0, size.height()));
}

}  // namespace

// With an injected writer the model neither reads the store's adjustment nor follows its changes,
// so adjustment_ starts with only the id.
EyeDetectionModel::EyeDetectionModel(Photo photo, PhotoStore& store, Detector detector, AdjustmentWriter writer,
                                     QObject* parent)
    : QObject(parent), photo_(std::move(photo)), store_(store), detector_(std::move(detector)),
      writer_(std::move(writer))
{
    adjustment_.id = photo_.id;
    if (!detector_)
        detector_ = [](const QImage& image) { return detectAllFaces(image); };
    if (!writer_) {
        writer_ = [&store](const PhotoAdjustment& adjustment, QObject* receiver, std::function<void(const QString&)> done) {
            store.setAdjustment(adjustment, receiver, std::move(done));
        };
        adoptAdjustment(store.adjustment(photo_.id));
        connect(&store, &PhotoStore::adjustmentsChanged, this,
                [this] { adoptAdjustment(store_.adjustment(photo_.id)); });
    }
}

void EyeDetectionModel::start()
{
    // A null image marks the load as failed and no detection runs.
    store_.loadFullImage(photo_, this, [this](QImage image) {
        loadedImage_ = image;
        loadFailed_ = image.isNull();
        emit changed();
        if (!loadFailed_)
            startDetection();
    });
}

void EyeDetectionModel::startDetection()
{
    if (loadedImage_.isNull())
        return;
    isDetecting_ = true;
    errorMessage_.reset();
    emit changed();
    // The task gets copies of the image and the detector, so the background work touches no
    // member.
    runInBackground(
        work_, TaskPriority::UserInitiated, this, [image = loadedImage_, detector = detector_] { return detector(image); },
        [this](FaceDetectionResult result) {
            // The face in use may have no eyes although others have: that too is said.
            const EyeDetectionResult eyes = eyesOfFace(result, faceIndex());
            if (const auto* failure = std::get_if<EyeDetectionFailure>(&eyes))
                errorMessage_ = failure->message();
            // A failed detection leaves no faces to click or cycle through.
            if (auto* faces = std::get_if<std::vector<DetectedFace>>(&result))
                faces_ = std::move(*faces);
            else
                faces_.clear();
            detected_ = true;
            isDetecting_ = false;
            emit changed();
        });
}

void EyeDetectionModel::clearErrorMessage()
{
    errorMessage_.reset();
    emit changed();
}

std::optional<EyeLocations> EyeDetectionModel::eyeLocations() const
{
    // Hand-placed eyes override any detected face.
    if (adjustment_.hasManualEyes())
        return EyeLocations{*adjustment_.leftEye, *adjustment_.rightEye, imageSize()};
    const int index = faceIndex();
    if (index >= 0 && index < int(faces_.size()))
        return faces_[size_t(index)].eyes;
    return std::nullopt;
}

std::optional<QPointF> EyeDetectionModel::markerPosition(EyeMarker marker) const
{
    const std::optional<EyeLocations> eyes = eyeLocations();
    if (!eyes)
        return std::nullopt;
    return marker == EyeMarker::leftEye ? eyes->leftEye : eyes->rightEye;
}

bool EyeDetectionModel::clickAt(QPointF photoPoint)
{
    // Placing takes two clicks. The first is only remembered, and placing_ turns to leftEye so
    // that the hint asks for the other eye.
    if (placing_) {
        const QPointF point = clampedTo(imageSize(), photoPoint);
        if (!placedFirst_) {
            placedFirst_ = point;
            placing_ = EyeMarker::leftEye;
            emit changed();
            return true;
        }
        // Labelled by where they lie, whichever was clicked first: the eye on the picture's
        // right is the left one, as the analysis labels an upright face.
        const QPointF first = *placedFirst_;
        adjustment_.leftEye = first.x() > point.x() ? first : point;
        adjustment_.rightEye = first.x() > point.x() ? point : first;
        placing_.reset();
        placedFirst_.reset();
        store();
        return true;
    }
    // Clicking the face already in use does nothing unless hand-placed eyes override it, in which
    // case its detected eyes come back.
    const std::optional<int> face = faceAt(faces_, photoPoint);
    if (!face || (*face == faceIndex() && !hasManualEyes()))
        return false;
    useFace(*face);
    return true;
}

void EyeDetectionModel::useFace(int index)
{
    if (index < 0 || index >= int(faces_.size()))
        return;
    // Choosing a face drops hand-placed eyes and shows that face's own eye failure, if any.
    adjustment_.faceIndex = index;
    adjustment_.leftEye.reset();
    adjustment_.rightEye.reset();
    const EyeDetectionResult eyes = eyesOfFace(faces_, index);
    if (const auto* failure = std::get_if<EyeDetectionFailure>(&eyes))
        errorMessage_ = failure->message();
    else
        errorMessage_.reset();
    store();
}

void EyeDetectionModel::useNextFace()
{
    if (canUseNextFace())
        useFace((faceIndex() + 1) % int(faces_.size()));
}

void EyeDetectionModel::moveMarker(EyeMarker marker, QPointF photoPoint, bool storeIt)
{
    const std::optional<EyeLocations> eyes = eyeLocations();
    if (!eyes)
        return;
    const QPointF point = clampedTo(imageSize(), photoPoint);
    // The marker not being moved is frozen where it is shown, so both eyes become hand-placed.
    adjustment_.leftEye = marker == EyeMarker::leftEye ? point : eyes->leftEye;
    adjustment_.rightEye = marker == EyeMarker::rightEye ? point : eyes->rightEye;
    if (storeIt)
        store();
    else
        emit changed();
}

bool EyeDetectionModel::stepFocusedMarker(int key, Qt::KeyboardModifiers modifiers)
{
    const std::optional<QPointF> step = eyeMarkerStep(key, modifiers);
    if (!step || !focusedMarker_)
        return false;
    if (const std::optional<QPointF> at = markerPosition(*focusedMarker_))
        moveMarker(*focusedMarker_, *at + *step);
    // The key counts as handled even when the focused marker has no position.
    return true;
}

void EyeDetectionModel::setFocusedMarker(std::optional<EyeMarker> marker)
{
    if (focusedMarker_ == marker)
        return;
    focusedMarker_ = marker;
    emit changed();
}

bool EyeDetectionModel::beginDrag(QPointF photoPoint, double grabRadius)
{
    std::optional<EyeMarker> nearest;
    double nearestDistance = grabRadius;
    // The comparison includes equality, so at equal distance the left eye, checked last, is
    // grabbed.
    for (const EyeMarker marker : {EyeMarker::rightEye, EyeMarker::leftEye}) {
        if (const std::optional<QPointF> at = markerPosition(marker)) {
            const double distance = std::hypot(at->x() - photoPoint.x(), at->y() - photoPoint.y());
            if (distance <= nearestDistance) {
                nearest = marker;
                nearestDistance = distance;
            }
        }
    }
    if (!nearest || placing_)
        return false;
    dragged_ = nearest;
    // The offset keeps the marker from jumping under the pointer.
    dragOffset_ = *markerPosition(*nearest) - photoPoint;
    focusedMarker_ = nearest;
    emit changed();
    return true;
}

void EyeDetectionModel::dragTo(QPointF photoPoint)
{
    if (dragged_)
        moveMarker(*dragged_, photoPoint + dragOffset_, false);
}

void EyeDetectionModel::endDrag()
{
    if (!dragged_)
        return;
    dragged_.reset();
    // Drags only emitted changes, so the result is written once, here.
    if (hasManualEyes())
        store();
    else
        emit changed();
}

bool EyeDetectionModel::canPlaceEyesByHand() const
{
    // Offered only after a finished detection left no eyes for the face in use, and not while
    // already placing.
    return !loadedImage_.isNull() && detected_ && !isDetecting_ && !eyeLocations() && !placing_;
}

void EyeDetectionModel::startPlacingEyesByHand()
{
    if (!canPlaceEyesByHand())
        return;
    placing_ = EyeMarker::rightEye;
    placedFirst_.reset();
    emit changed();
}

void EyeDetectionModel::cancelPlacingEyesByHand()
{
    if (!placing_)
        return;
    placing_.reset();
    placedFirst_.reset();
    emit changed();
}

void EyeDetectionModel::resetToAutomatic()
{
    adjustment_.leftEye.reset();
    adjustment_.rightEye.reset();
    adjustment_.faceIndex.reset();
    dragged_.reset();
    // Automatic means face 0; its eye failure is shown only once detection has run.
    const EyeDetectionResult eyes = eyesOfFace(faces_, 0);
    if (const auto* failure = std::get_if<EyeDetectionFailure>(&eyes); failure && detected_)
        errorMessage_ = failure->message();
    else
        errorMessage_.reset();
    store();
}

void EyeDetectionModel::setExcluded(bool excluded)
{
    adjustment_.excluded = excluded;
    store();
}

QString EyeDetectionModel::hintText() const
{
    // A failed save outranks every other hint, and placing instructions outrank the detection
    // state.
    if (saveError_)
        return *saveError_;
    if (placing_)
        return placedFirst_ ? tr("Now click the eye on the right of the picture.")
                            : tr("Click the eye on the left of the picture.");
    if (loadedImage_.isNull() || isDetecting_ || !detected_)
        return QString();
    if (hasManualEyes())
        return tr("Eyes placed by hand. Drag a marker, or use Tab and the arrow keys, to move it.");
    if (errorMessage_)
        return *errorMessage_;
    if (faces_.size() > 1)
        return tr("%1 faces found. Click a face to use it for this photo.").arg(faces_.size());
    return tr("Drag a marker, or use Tab and the arrow keys, to move it.");
}

void EyeDetectionModel::adoptAdjustment(const std::optional<PhotoAdjustment>& adjustment)
{
    // No stored adjustment counts as a default one for this photo, so equal states emit nothing.
    PhotoAdjustment adopted = adjustment.value_or(PhotoAdjustment{});
    adopted.id = photo_.id;
    // A marker being dragged stays where the pointer has it until the drag is stored.
    if (adopted == adjustment_ || dragged_)
        return;
    adjustment_ = adopted;
    emit changed();
}

void EyeDetectionModel::store()
{
    saveError_.reset();
    // Emitted before writing, so views show the edit at once; only a failed write reports back,
    // through saveError_.
    emit changed();
    PhotoAdjustment stored = adjustment_;
    writer_(stored, this, [this](const QString& error) {
        if (error.isEmpty())
            return;
        saveError_ = error;
        emit changed();
    });
}

}  // namespace dayloom
