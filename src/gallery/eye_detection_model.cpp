#include "gallery/eye_detection_model.h"

#include "platform/async.h"
#include "store/photo_store.h"

#include <algorithm>

namespace dayloom {

EyeMarkerLayout eyeMarkerLayout(const QSizeF& area, const QSizeF& imageSize, const std::optional<EyeLocations>& eyes)
{
    EyeMarkerLayout layout;
    const QSizeF size = eyes ? eyes->imageSize : imageSize;
    if (size.width() <= 0 || size.height() <= 0 || area.isEmpty())
        return layout;
    layout.scale = std::min(area.width() / size.width(), area.height() / size.height());
    const QSizeF shown = size * layout.scale;
    layout.imageRect = QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown);
    if (eyes) {
        layout.leftEye = eyes->leftEye * layout.scale;
        layout.rightEye = eyes->rightEye * layout.scale;
    }
    return layout;
}

EyeDetectionModel::EyeDetectionModel(Photo photo, PhotoStore& store, Detector detector, QObject* parent)
    : QObject(parent), photo_(std::move(photo)), store_(store), detector_(std::move(detector))
{
    if (!detector_)
        detector_ = [](const QImage& image) { return detectEyeLocations(image); };
}

void EyeDetectionModel::start()
{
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
    runInBackground(
        work_, TaskPriority::UserInitiated, this, [image = loadedImage_, detector = detector_] { return detector(image); },
        [this](EyeDetectionResult result) {
            if (const auto* eyes = std::get_if<EyeLocations>(&result))
                eyeLocations_ = *eyes;
            else
                errorMessage_ = std::get<EyeDetectionFailure>(result).message();
            isDetecting_ = false;
            emit changed();
        });
}

void EyeDetectionModel::clearErrorMessage()
{
    errorMessage_.reset();
    emit changed();
}

}  // namespace dayloom
