#pragma once

#include "export/eye_alignment.h"
#include "face/eye_detection.h"
#include "platform/file_identity.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace dayloom {

// Whether the export aligns a frame with this analysis: MontageAligner places a frame by its eyes
// only when they were found and passed the landmark analysis' plausibility checks, and draws it
// fitted otherwise. Pure.
bool hasTrustworthyEyes(const EyeDetectionResult& result);

// The eyes found in photos, kept for the application's life so that what the export sheet's
// review finds is what the export uses, and no photo is analysed twice. An entry is the analysis
// of one file (by its identity) with one chosen face; eyes are kept as fractions of the analysed
// image's size, so a photo decoded at any size can use them. Eyes placed by hand need no
// analysis and are never kept, nor is a failure of the analysis itself (a missing model, no
// memory), which a later try may not meet. Bounded: the entries used longest ago go first.
// Thread-safe.
class EyeAnalysisCache {
public:
    // Finds a frame's eyes as the export does (frameEyes()); any thread.
    using Analysis = std::function<EyeDetectionResult(const QImage&, const EyeChoice&)>;
    static constexpr std::size_t kDefaultCapacity = 20000;

    explicit EyeAnalysisCache(Analysis analysis = frameEyes, std::size_t capacity = kDefaultCapacity);

    // The one the application's export and its review share.
    static EyeAnalysisCache& shared();

    // The eyes of `image`, the photo in `file` decoded at any size, with `choice`: the kept
    // analysis carried onto the image's size, else the analysis run (and kept). Without a file
    // identity, and with eyes placed by hand, nothing is kept. Any thread.
    EyeDetectionResult eyes(const std::optional<FileIdentity>& file, const EyeChoice& choice, const QImage& image);
    // The same in fractions of the photo (imageSize 1 × 1), decoding it with `decode` only when
    // no analysis is kept. Any thread.
    EyeDetectionResult normalisedEyes(const std::optional<FileIdentity>& file, const EyeChoice& choice,
                                      const std::function<QImage()>& decode);
    // The kept analysis, in fractions of the image (imageSize 1 × 1); none when not kept.
    std::optional<EyeDetectionResult> find(const FileIdentity& file, const EyeChoice& choice) const;

    std::size_t size() const;

private:
    struct Key {
        FileIdentity file;
        int faceIndex = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    using Order = std::list<Key>;  // most recently used first
    struct Entry {
        EyeDetectionResult normalised;
        Order::iterator place;
    };
    void keep(const Key& key, const EyeDetectionResult& normalised);

    const Analysis analysis_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    mutable Order order_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

}  // namespace dayloom
