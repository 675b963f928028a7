#pragma once

#include "platform/async.h"
#include "face/eye_detection.h"
#include "store/photo.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>

namespace dayloom {

class PhotoStore;

// Where the picture and the two eye markers go in an area of the given size: the picture fitted,
// never cropped, centred; the markers at the eyes times the fitting scale, in the picture's frame.
struct EyeMarkerLayout {
    double scale = 0;
    QRectF imageRect;  // in the area
    std::optional<QPointF> leftEye, rightEye;  // in the picture's frame
};
EyeMarkerLayout eyeMarkerLayout(const QSizeF& area, const QSizeF& imageSize, const std::optional<EyeLocations>& eyes);

// The eye-detection sheet without widgets: loads the photo at full size, detects its eyes off the
// main thread at once, and again on request, keeping earlier markers until a new result arrives.
// Main thread only.
class EyeDetectionModel : public QObject {
    Q_OBJECT

public:
    using Detector = std::function<EyeDetectionResult(const QImage&)>;

    // `detector` runs on a worker thread; by default the landmark analysis.
    EyeDetectionModel(Photo photo, PhotoStore& store, Detector detector = {}, QObject* parent = nullptr);

    // Loads the photo; detection follows when it loaded.
    void start();
    void startDetection();

    const Photo& photo() const { return photo_; }
    const std::optional<EyeLocations>& eyeLocations() const { return eyeLocations_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void clearErrorMessage();
    bool isDetecting() const { return isDetecting_; }
    const QImage& loadedImage() const { return loadedImage_; }  // null until loaded
    bool loadFailed() const { return loadFailed_; }
    bool canDetect() const { return !isDetecting_ && !loadedImage_.isNull(); }

signals:
    void changed();

private:
    Photo photo_;
    PhotoStore& store_;
    Detector detector_;
    std::optional<EyeLocations> eyeLocations_;
    std::optional<QString> errorMessage_;
    bool isDetecting_ = false;
    QImage loadedImage_;
    bool loadFailed_ = false;    WorkerPool work_;  // last: waited for before what its work uses goes
};

}  // namespace dayloom
