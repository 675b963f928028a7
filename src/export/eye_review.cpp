/*
 * Finds out, in the background, which photos of a montage may be drawn with untrustworthy eyes so
 * that the person can look at them. analyse() and clear() replace the photo list and call start(),
 * which builds one task per photo still lacking a finding for its current face and role, and runs
 * them on a worker that decodes each photo and posts a Finding back to the main thread. A shared
 * givenUp flag ties each run to its owner: start() and the destructor raise it, so an old run
 * stops and its pending results are dropped. photosNeedingLook() combines the findings with the
 * store's current adjustments.
 */
#include "export/eye_review.h"

#include "export/eye_alignment_registration.h"
#include "export/montage_export.h"
#include "platform/image_io.h"
#include "store/photo_store.h"

#include <QPointer>

#include <vector>

namespace dayloom {

// One photo to analyse, with what the worker needs to read it.
struct EyeReview::Task {
    QUuid id;
    std::optional<QString> localPath;
    QString albumPath;
    int faceIndex = 0;
    // The first photo is the montage's reference, found by the thorough analysis.
    bool reference = false;
};

EyeReview::EyeReview(PhotoStore& store, EyeAnalysisCache& cache, QObject* parent)
    : QObject(parent), store_(store), cache_(cache)
{
    connect(&store_, &PhotoStore::adjustmentsChanged, this, &EyeReview::adjustmentsChanged);
}

EyeReview::~EyeReview()
{
    // Stops a running worker before its next task and makes its queued results do nothing.
    if (givenUp_)
        givenUp_->store(true);
}

void EyeReview::analyse(const PhotoList& photos)
{
    photos_ = photos;
    start();
}

void EyeReview::clear()
{
    photos_.clear();
    start();
}

double EyeReview::progress() const
{
    // A run with nothing to analyse counts as complete; e.g. 3 of 4 analysed gives 0.75.
    return toAnalyse_ > 0 ? double(analysed_) / double(toAnalyse_) : 1.0;
}

int EyeReview::faceIndexOf(const QUuid& id) const
{
    const std::optional<PhotoAdjustment> adjustment = store_.adjustment(id);
    // Face 0 when the photo has no adjustment or no face was chosen.
    return adjustment ? adjustment->faceIndex.value_or(0) : 0;
}

PhotoList EyeReview::photosNeedingLook() const
{
    PhotoList doubtful;
    for (const Photo& photo : photos_) {
        const auto finding = findings_.constFind(photo.id);
        // A photo without a finding yet (still being analysed) is not listed until its result
        // arrives.
        if (finding == findings_.constEnd() || finding->trusted)
            continue;
        const std::optional<PhotoAdjustment> adjustment = store_.adjustment(photo.id);
        // Read from the store now, because a change to manual eyes or exclusion only emits
        // changed() and keeps the findings.
        if (adjustment && (adjustment->hasManualEyes() || adjustment->excluded))
            continue;
        doubtful.push_back(photo);
    }
    return doubtful;
}

void EyeReview::adjustmentsChanged()
{
    // Eyes placed by hand or a photo left out count at once; another face must be looked for.
    const bool faceChanged = std::any_of(photos_.begin(), photos_.end(), [this](const Photo& photo) {
        const auto finding = findings_.constFind(photo.id);
        // Findings record the face they were made for, so a differing index means the analysis is
        // out of date.
        return finding != findings_.constEnd() && finding->faceIndex != faceIndexOf(photo.id);
    });
    if (faceChanged)
        start();
    else
        emit changed();
}

void EyeReview::start()
{
    if (givenUp_)
        givenUp_->store(true);
    // The old run's flag is raised before a fresh flag is made for this run.
    givenUp_.reset();
    std::vector<Task> tasks;
    for (const Photo& photo : photos_) {
        const std::optional<PhotoAdjustment> adjustment = store_.adjustment(photo.id);
        // Eyes placed by hand are the person's word: nothing to find.
        if (adjustment && (adjustment->hasManualEyes() || adjustment->excluded))
            continue;
        const int face = faceIndexOf(photo.id);
        // The first photo of the list is the reference; if another photo becomes first, both the
        // old and the new first photo get new tasks, since their role changed.
        const bool reference = photo.id == photos_.front().id;
        const auto finding = findings_.constFind(photo.id);
        // A finding for the same face and the same role is reused.
        if (finding != findings_.constEnd() && finding->faceIndex == face && finding->reference == reference)
            continue;
        tasks.push_back(Task{photo.id, store_.localFilePath(photo), photo.filename, face, reference});
    }
    analysed_ = 0;
    // Progress counts only this run's tasks, not findings kept from earlier runs.
    toAnalyse_ = int(tasks.size());
    analysing_ = !tasks.empty();
    if (tasks.empty()) {
        emit changed();
        return;
    }
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    givenUp_ = givenUp;
    const QPointer<EyeReview> self(this);
    runInBackground(work_, TaskPriority::Utility,
                    [self, givenUp, tasks = std::move(tasks), albums = store_.sharedAlbumFolders(), cache = &cache_] {
                        for (const Task& task : tasks) {
                            // Checked before each task, so a cancelled run finishes at most the
                            // photo it is on.
                            if (givenUp->load())
                                return;
                            const auto decode = [&] {
                                const QImage image =
                                    task.localPath
                                        ? downsampledImage(*task.localPath, kDecodeLongSide)
                                        : montage::loadAlbumPhoto(albums.get(), task.albumPath, kDecodeLongSide);
                                return normalizedBitmapImage(image);
                            };
                            EyeChoice choice;
                            choice.faceIndex = task.faceIndex;
                            // Starts as trusted with the task's face and role; the branches below
                            // decide trust.
                            Finding finding{task.faceIndex, task.reference, true};
                            if (task.reference) {
                                // Analysed as the export analyses its reference (not kept: the
                                // export does it again on its own decode). One that does not
                                // decode is not the eyes' fault: the export leaves it out.
                                const QImage image = decode();
                                finding.trusted = image.isNull()
                                                  || MontageAligner::fromReference(image, image.size(), choice);
                            } else {
                                const EyeDetectionResult eyes = cache->normalisedEyes(
                                    task.localPath ? FileIdentity::of(*task.localPath) : std::nullopt, choice, decode);
                                const auto* failure = std::get_if<EyeDetectionFailure>(&eyes);
                                finding.trusted = hasTrustworthyEyes(eyes)
                                                  || (failure && failure->error() == EyeDetectionError::imageConversionFailed);
                            }
                            postToMain(self, [self, givenUp, id = task.id, finding] {
                                // A result of a cancelled run is dropped, so it cannot disturb the
                                // counts of the run that replaced it.
                                if (givenUp->load())
                                    return;
                                self->findings_.insert(id, finding);
                                ++self->analysed_;
                                self->analysing_ = self->analysed_ < self->toAnalyse_;
                                emit self->changed();
                            });
                        }
                    });
    // Tells listeners at once that analysis has started and progress is at zero.
    emit changed();
}

}  // namespace dayloom
