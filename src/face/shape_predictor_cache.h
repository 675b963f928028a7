#pragma once

#include "face/shape_predictor.h"
#include "platform/file_identity.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace dayloom {

// A landmark model already read and checked by readShapePredictor, kept flat in the user's cache
// folder so that the next process reads it back in a few large reads, the leaves straight into
// their block, instead of parsing the 100 MB original and taking its SHA-256 again. For the
// 68-point model (median CPU time of readShapePredictor, page cache warm): 186 ms without a
// cache, 22 ms from the cache, most of it the kernel clearing and filling the leaves' 64 MB; the
// read that makes the cache takes about 250 ms.
//
// One cache file per model path. It holds for the very file it was made from: the original's
// absolute path, size, modification and status change times, inode and device are recorded, and
// any difference makes it stale. Its own bytes are guarded by a CRC-32C over the whole file (3 ms
// of those 22), so that a flipped bit of a leaf is not a silently moved landmark, as the
// original's SHA-256 guards it; counts are bounded by the cache file's size before anything is
// allocated, and the parts pass ShapePredictor's own checks.

// The identity of the file open as `fd`, reached by `path`; none when it cannot be taken.
// `settled`, when given, tells whether the file last changed at least kModelSettleTime before
// now: only then is it cached. Timestamps are taken from a clock that ticks every few
// milliseconds (every second or two on some file systems), so a file written again within the
// tick of its last change keeps its identity; once the clock has moved on past that tick, any
// later change shows. A model written a moment ago is read from the original until it has settled.
std::optional<FileIdentity> modelFileIdentity(int fd, const QString& path, bool* settled = nullptr);

inline constexpr qint64 kModelSettleMilliseconds = 2000;

// While it lives, a model counts as settled once it has stood unchanged for `milliseconds`
// instead: tests cache models they have just written. One at a time, process-wide.
class ScopedModelSettleTime {
public:
    explicit ScopedModelSettleTime(qint64 milliseconds);
    ~ScopedModelSettleTime();
    ScopedModelSettleTime(const ScopedModelSettleTime&) = delete;
    ScopedModelSettleTime& operator=(const ScopedModelSettleTime&) = delete;
};

// Where the cache of the model at `absolutePath` is kept: a name made of a digest of the path, in
// cacheDirectory().
QString shapePredictorCachePath(const QString& absolutePath);

// The predictor kept for `source`, or null when there is none that holds for it. A cache file that
// is there but stale, of another format version, short, damaged or whose parts do not fit together
// is left for writeShapePredictorCache to replace, with a log line saying why. Any thread.
std::shared_ptr<const ShapePredictor> readCachedShapePredictor(const FileIdentity& source);

// The cache file's bytes for `parts` read from `source`; to be written once the parts have made a
// predictor. Any thread.
QByteArray shapePredictorCacheImage(const FileIdentity& source, const ShapePredictor::Parts& parts);

// Writes `image` as the cache of `source`, atomically. Only a speed-up: a cache that cannot be
// written (no space, a read-only folder) is logged and otherwise ignored. Any thread.
void writeShapePredictorCache(const FileIdentity& source, const QByteArray& image);

// How often this process read a predictor from the cache and wrote one, for tests to see which
// way a predictor came. Any thread.
struct ShapePredictorCacheCounts {
    int read = 0;
    int written = 0;
};
ShapePredictorCacheCounts shapePredictorCacheCounts();

// The format version recorded in the cache file: a cache of another version is not read.
inline constexpr quint32 kShapePredictorCacheVersion = 1;

}  // namespace dayloom
