#include "export/eye_analysis_cache.h"

#include <QHashFunctions>

namespace dayloom {

namespace {

EyeDetectionResult scaled(const EyeDetectionResult& result, QSizeF from, QSizeF to)
{
    const auto* eyes = std::get_if<EyeLocations>(&result);
    if (!eyes || !(from.width() > 0) || !(from.height() > 0))
        return result;
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return EyeLocations{QPointF(eyes->leftEye.x() * sx, eyes->leftEye.y() * sy),
                        QPointF(eyes->rightEye.x() * sx, eyes->rightEye.y() * sy), to};
}

// Eyes in fractions of the analysed image: detectFrameEyes() answers in the pixels of the copy it
// analysed, which its imageSize gives.
EyeDetectionResult normalised(const EyeDetectionResult& result)
{
    const auto* eyes = std::get_if<EyeLocations>(&result);
    return eyes ? scaled(result, eyes->imageSize, QSizeF(1, 1)) : result;
}

// Whether `result` says something of the photo itself, which stays true as long as the file is the
// same: its eyes, or a face without them. A failure of the analysis itself (a model not installed
// yet, memory running out) may not happen the next time.
bool describesThePhoto(const EyeDetectionResult& result)
{
    const auto* failure = std::get_if<EyeDetectionFailure>(&result);
    if (!failure)
        return true;
    const std::optional<EyeDetectionError> error = failure->error();
    return error == EyeDetectionError::noFaceDetected || error == EyeDetectionError::missingEyeLandmarks;
}

}  // namespace

bool hasTrustworthyEyes(const EyeDetectionResult& result)
{
    return std::holds_alternative<EyeLocations>(result);
}

EyeAnalysisCache::EyeAnalysisCache(Analysis analysis, std::size_t capacity)
    : analysis_(std::move(analysis)), capacity_(std::max<std::size_t>(capacity, 1))
{
}

EyeAnalysisCache& EyeAnalysisCache::shared()
{
    static EyeAnalysisCache cache;
    return cache;
}

std::size_t EyeAnalysisCache::KeyHash::operator()(const Key& key) const noexcept
{
    return qHashMulti(0, key.file, key.faceIndex);
}

std::optional<EyeDetectionResult> EyeAnalysisCache::find(const FileIdentity& file, const EyeChoice& choice) const
{
    const Key key{file, choice.faceIndex};
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    order_.splice(order_.begin(), order_, found->second.place);
    return found->second.normalised;
}

void EyeAnalysisCache::keep(const Key& key, const EyeDetectionResult& result)
{
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) {
        // Two analyses of one photo at once (the review and the export) found the same.
        found->second.normalised = result;
        return;
    }
    order_.push_front(key);
    entries_.emplace(key, Entry{result, order_.begin()});
    while (entries_.size() > capacity_) {
        entries_.erase(order_.back());
        order_.pop_back();
    }
}

std::size_t EyeAnalysisCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

EyeDetectionResult EyeAnalysisCache::eyes(const std::optional<FileIdentity>& file, const EyeChoice& choice,
                                          const QImage& image)
{
    return scaled(normalisedEyes(file, choice, [&image] { return image; }), QSizeF(1, 1), QSizeF(image.size()));
}

EyeDetectionResult EyeAnalysisCache::normalisedEyes(const std::optional<FileIdentity>& file, const EyeChoice& choice,
                                                    const std::function<QImage()>& decode)
{
    // Eyes placed by hand are only carried onto the image: nothing to save.
    if (!file || choice.placedEyes)
        return normalised(analysis_(decode(), choice));
    if (std::optional<EyeDetectionResult> kept = find(*file, choice))
        return std::move(*kept);
    const QImage image = decode();
    // A photo that did not decode now may decode later (a file still being written): not kept.
    if (image.isNull())
        return normalised(analysis_(image, choice));
    EyeDetectionResult result = normalised(analysis_(image, choice));
    if (describesThePhoto(result))
        keep(Key{*file, choice.faceIndex}, result);
    return result;
}

}  // namespace dayloom
