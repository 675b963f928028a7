#include "platform/composite_camera_backend.h"

#include <algorithm>
#include <atomic>

namespace dayloom {

namespace {

class CompositePhotoOutput final : public CameraPhotoOutput {
public:
    explicit CompositePhotoOutput(std::vector<CameraPhotoOutputPtr> parts) : parts_(std::move(parts)) {}

    const std::vector<CameraPhotoOutputPtr>& parts() const { return parts_; }

    QStringList availablePhotoCodecTypes() const override
    {
        QStringList codecs;
        for (const CameraPhotoOutputPtr& part : parts_) {
            for (const QString& codec : part->availablePhotoCodecTypes()) {
                if (!codecs.contains(codec))
                    codecs << codec;
            }
        }
        return codecs;
    }
    PhotoQualityPrioritization maxPhotoQualityPrioritization() const override
    {
        return parts_.front()->maxPhotoQualityPrioritization();
    }
    void setMaxPhotoQualityPrioritization(PhotoQualityPrioritization value) override
    {
        for (const CameraPhotoOutputPtr& part : parts_)
            part->setMaxPhotoQualityPrioritization(value);
    }
    bool hasVideoConnection() const override
    {
        return std::any_of(parts_.cbegin(), parts_.cend(),
                           [](const CameraPhotoOutputPtr& part) { return part->hasVideoConnection(); });
    }
    bool isVideoMirroringSupported() const override
    {
        return std::all_of(parts_.cbegin(), parts_.cend(),
                           [](const CameraPhotoOutputPtr& part) { return part->isVideoMirroringSupported(); });
    }
    void setAutomaticallyAdjustsVideoMirroring(bool on) override
    {
        for (const CameraPhotoOutputPtr& part : parts_)
            part->setAutomaticallyAdjustsVideoMirroring(on);
    }
    void setVideoMirrored(bool on) override
    {
        for (const CameraPhotoOutputPtr& part : parts_)
            part->setVideoMirrored(on);
    }
    // The still comes from the platform whose camera is connected to its output.
    void capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate) override
    {
        const auto connected = std::find_if(parts_.cbegin(), parts_.cend(),
                                            [](const CameraPhotoOutputPtr& part) { return part->hasVideoConnection(); });
        (connected == parts_.cend() ? parts_.front() : *connected)->capturePhoto(settings, std::move(delegate));
    }

private:
    const std::vector<CameraPhotoOutputPtr> parts_;
};

class CompositeSession final : public CameraSession {
public:
    explicit CompositeSession(std::vector<CameraSessionPtr> parts) : parts_(std::move(parts)) {}

    bool isRunning() const override
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    void startRunning() override
    {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
        }
        for (const CameraSessionPtr& part : parts_)
            part->startRunning();
    }
    void stopRunning() override
    {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        for (const CameraSessionPtr& part : parts_)
            part->stopRunning();
    }
    void beginConfiguration() override
    {
        for (const CameraSessionPtr& part : parts_)
            part->beginConfiguration();
    }
    void commitConfiguration() override
    {
        for (const CameraSessionPtr& part : parts_)
            part->commitConfiguration();
    }
    bool canSetSessionPreset(CameraSessionPreset preset) const override
    {
        const CameraSessionPtr owner = ownerOfCurrentInput();
        return owner ? owner->canSetSessionPreset(preset)
                     : std::any_of(parts_.cbegin(), parts_.cend(),
                                   [&](const CameraSessionPtr& part) { return part->canSetSessionPreset(preset); });
    }
    void setSessionPreset(CameraSessionPreset preset) override
    {
        for (const CameraSessionPtr& part : parts_) {
            if (part->canSetSessionPreset(preset))
                part->setSessionPreset(preset);
        }
    }
    // Built by the first platform that knows the device; the errors of all are kept otherwise.
    CameraDeviceInputPtr makeDeviceInput(const CameraDevicePtr& device, QString* error) override
    {
        QStringList errors;
        for (const CameraSessionPtr& part : parts_) {
            QString partError;
            if (CameraDeviceInputPtr input = part->makeDeviceInput(device, &partError)) {
                std::lock_guard lock(mutex_);
                owners_[input.get()] = part;
                return input;
            }
            errors << partError;
        }
        *error = errors.join(QStringLiteral("; "));
        return nullptr;
    }
    QList<CameraDeviceInputPtr> inputs() const override
    {
        QList<CameraDeviceInputPtr> all;
        for (const CameraSessionPtr& part : parts_)
            all += part->inputs();
        return all;
    }
    // One camera at a time, as in every platform's own session.
    bool canAddInput(const CameraDeviceInputPtr& input) const override
    {
        const CameraSessionPtr owner = ownerOf(input);
        return owner && inputs().isEmpty() && owner->canAddInput(input);
    }
    void addInput(const CameraDeviceInputPtr& input) override
    {
        if (const CameraSessionPtr owner = ownerOf(input))
            owner->addInput(input);
    }
    void removeInput(const CameraDeviceInputPtr& input) override
    {
        if (const CameraSessionPtr owner = ownerOf(input))
            owner->removeInput(input);
    }
    QList<CameraPhotoOutputPtr> outputs() const override
    {
        std::lock_guard lock(mutex_);
        return outputs_;
    }
    bool canAddOutput(const CameraPhotoOutputPtr& output) const override
    {
        const auto composite = std::dynamic_pointer_cast<CompositePhotoOutput>(output);
        if (!composite || composite->parts().size() != parts_.size())
            return false;
        std::lock_guard lock(mutex_);
        return outputs_.isEmpty();
    }
    void addOutput(const CameraPhotoOutputPtr& output) override
    {
        const auto composite = std::dynamic_pointer_cast<CompositePhotoOutput>(output);
        if (!composite || composite->parts().size() != parts_.size())
            return;
        for (size_t index = 0; index < parts_.size(); ++index) {
            if (parts_[index]->canAddOutput(composite->parts()[index]))
                parts_[index]->addOutput(composite->parts()[index]);
        }
        std::lock_guard lock(mutex_);
        outputs_.append(output);
    }
    void removeOutput(const CameraPhotoOutputPtr& output) override
    {
        const auto composite = std::dynamic_pointer_cast<CompositePhotoOutput>(output);
        {
            std::lock_guard lock(mutex_);
            if (!composite || !outputs_.removeOne(output))
                return;
        }
        for (size_t index = 0; index < parts_.size(); ++index)
            parts_[index]->removeOutput(composite->parts()[index]);
    }
    // Every platform draws into the same place; only the one with a running camera has frames.
    void setVideoOutput(QObject* output) override
    {
        for (const CameraSessionPtr& part : parts_)
            part->setVideoOutput(output);
    }

private:
    CameraSessionPtr ownerOf(const CameraDeviceInputPtr& input) const
    {
        std::lock_guard lock(mutex_);
        const auto found = owners_.find(input.get());
        return found == owners_.end() ? nullptr : found->second.lock();
    }
    CameraSessionPtr ownerOfCurrentInput() const
    {
        for (const CameraSessionPtr& part : parts_) {
            if (!part->inputs().isEmpty())
                return part;
        }
        return nullptr;
    }

    const std::vector<CameraSessionPtr> parts_;
    mutable std::mutex mutex_;
    bool running_ = false;
    // Inputs are kept alive by their users; the map only says which platform built each one.
    std::map<const CameraDeviceInput*, std::weak_ptr<CameraSession>> owners_;
    QList<CameraPhotoOutputPtr> outputs_;
};

}  // namespace

CompositeCameraBackend::CompositeCameraBackend(std::vector<std::shared_ptr<CameraBackend>> parts)
    : parts_(std::move(parts))
{
    if (parts_.empty())
        qFatal("CompositeCameraBackend needs at least one camera platform");
}

CameraAuthorizationStatus CompositeCameraBackend::authorizationStatus() const
{
    // The most permissive answer: one platform granting access is enough to take photos.
    CameraAuthorizationStatus best = parts_.front()->authorizationStatus();
    for (const auto& part : parts_) {
        const CameraAuthorizationStatus status = part->authorizationStatus();
        if (status == CameraAuthorizationStatus::Authorized)
            return status;
        if (status == CameraAuthorizationStatus::NotDetermined)
            best = status;
    }
    return best;
}

void CompositeCameraBackend::requestAccess(std::function<void(bool granted)> answer)
{
    struct Pending {
        std::atomic<int> waiting;
        std::atomic<bool> granted = false;
        std::function<void(bool)> answer;
    };
    auto pending = std::make_shared<Pending>();
    pending->waiting = int(parts_.size());
    pending->answer = std::move(answer);
    for (const auto& part : parts_) {
        part->requestAccess([pending](bool granted) {
            if (granted)
                pending->granted = true;
            if (--pending->waiting == 0)
                pending->answer(pending->granted);
        });
    }
}

CameraDeviceList CompositeCameraBackend::discoverDevices(CameraDiscoveryTypes types)
{
    CameraDeviceList all;
    for (const auto& part : parts_)
        all += part->discoverDevices(types);
    return all;
}

CameraDevicePtr CompositeCameraBackend::defaultDevice()
{
    for (const auto& part : parts_) {
        if (CameraDevicePtr device = part->defaultDevice())
            return device;
    }
    return nullptr;
}

CameraSessionPtr CompositeCameraBackend::createSession()
{
    std::vector<CameraSessionPtr> sessions;
    for (const auto& part : parts_)
        sessions.push_back(part->createSession());
    return std::make_shared<CompositeSession>(std::move(sessions));
}

CameraPhotoOutputPtr CompositeCameraBackend::createPhotoOutput()
{
    std::vector<CameraPhotoOutputPtr> outputs;
    for (const auto& part : parts_)
        outputs.push_back(part->createPhotoOutput());
    return std::make_shared<CompositePhotoOutput>(std::move(outputs));
}

int CompositeCameraBackend::addDeviceObserver(CameraDeviceObserver observer)
{
    std::vector<int> ids;
    for (const auto& part : parts_)
        ids.push_back(part->addDeviceObserver(observer));
    std::lock_guard lock(observersMutex_);
    const int id = nextObserverId_++;
    observerIds_[id] = std::move(ids);
    return id;
}

void CompositeCameraBackend::removeDeviceObserver(int id)
{
    std::vector<int> ids;
    {
        std::lock_guard lock(observersMutex_);
        const auto found = observerIds_.find(id);
        if (found == observerIds_.end())
            return;
        ids = std::move(found->second);
        observerIds_.erase(found);
    }
    for (size_t index = 0; index < parts_.size(); ++index)
        parts_[index]->removeDeviceObserver(ids[index]);
}

}  // namespace dayloom
