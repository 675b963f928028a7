#pragma once

#include "export/eye_analysis_cache.h"
#include "platform/async.h"
#include "store/photo.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <atomic>
#include <memory>

namespace dayloom {

class PhotoStore;

// Which photos of an aligned export need a look before it is made: those whose eyes the export's
// own frame analysis cannot find or does not trust (it would draw them unaligned). The analysis
// runs in the background, over the photos one at a time; the first is the montage's reference and
// is analysed as the export analyses it (MontageAligner::fromReference), the others as frames,
// and what is found of those is kept in the analysis cache, so the export that follows does not
// analyse them again. A photo given eyes by
// hand or left out of time-lapses no longer needs a look; one given another face is analysed again
// with that face. Main thread only.
class EyeReview : public QObject {
    Q_OBJECT

public:
    // The long side at which the photos are decoded for the analysis: that of a 1080p video,
    // which the export's decoding of a frame comes close to.
    static constexpr int kDecodeLongSide = 1920;

    explicit EyeReview(PhotoStore& store, EyeAnalysisCache& cache = EyeAnalysisCache::shared(),
                       QObject* parent = nullptr);
    // Waits only for the photo being analysed, not for the rest.
    ~EyeReview() override;

    // Looks at `photos`, those an aligned export would take, in their order; photos looked at
    // before with the same face are not analysed again. An analysis running for other photos is
    // given up.
    void analyse(const PhotoList& photos);
    // Nothing to review (no aligned export chosen): any analysis running is given up.
    void clear();

    bool isAnalysing() const { return analysing_; }
    // The share of the photos analysed so far, 0 to 1.
    double progress() const;
    // The photos looked at whose eyes the export would not trust, in the order given, less those
    // given eyes by hand or left out since.
    PhotoList photosNeedingLook() const;

signals:
    void changed();

private:
    struct Task;
    void adjustmentsChanged();
    void start();
    int faceIndexOf(const QUuid& id) const;

    PhotoStore& store_;
    EyeAnalysisCache& cache_;
    PhotoList photos_;
    // What was found for each photo looked at: whether its eyes are trusted, with which face and
    // whether as the reference.
    struct Finding {
        int faceIndex = 0;
        bool reference = false;
        bool trusted = true;
    };
    QHash<QUuid, Finding> findings_;
    int analysed_ = 0;
    int toAnalyse_ = 0;
    bool analysing_ = false;
    std::shared_ptr<std::atomic<bool>> givenUp_;
    WorkerPool work_{1, QStringLiteral("Dayloom eye review")};  // last: waited for before the rest goes
};

}  // namespace dayloom
