#pragma once

#include "platform/async.h"
#include "platform/image_io.h"

#include <QImage>
#include <QString>

namespace dayloom {

// Thumbnails kept on disk in the freedesktop thumbnail cache ($XDG_CACHE_HOME/thumbnails), the
// cache that file managers and image viewers share: PNGs named by the MD5 of the file's URI,
// carrying Thumb::URI and Thumb::MTime, in "large" (256 pixels), "x-large" (512) and "xx-large"
// (1024). Dayloom reads thumbnails that any program made and adds the ones it had to decode.
//
// Every function here is safe on any thread; files are written whole under a temporary name and
// renamed, so a reader never sees half a thumbnail. Every program of the user writes there, so an
// entry is input like any file: it is used only when its Thumb::URI and Thumb::MTime match and
// its pixels fit its size class, and no more of it is inflated or decoded than that takes. A
// symbolic link in the cache is never written through.

// The cache folder of one size, e.g. ~/.cache/thumbnails/large.
QString thumbnailCacheFolder(int flavorPixels);
// Where the thumbnail of `path` at that size lives (whether or not it exists).
QString thumbnailCacheFile(const QString& path, int flavorPixels);

// A thumbnail from the cache that is current for the file (same URI and modification time) and
// covers `pixels` by `mode`, scaled to the request; null when there is none.
QImage cachedThumbnail(const QString& path, int pixels, DownsampleMode mode = DownsampleMode::LongSideAtMost);

// Writes the cache entry that would serve `pixels` by `mode`, decoding the file at the entry's
// size; false when the file cannot be read or the request is larger than any cache size.
bool writeCachedThumbnail(const QString& path, int pixels, DownsampleMode mode = DownsampleMode::LongSideAtMost);

// The thumbnail path of the store and the album folders: the disk cache when it has the image,
// otherwise a down-sampled decode, after which the cache entry is written on `cacheWrites` (so
// the tile is shown first and the cache filled after it). The pool's owner keeps it apart from
// the decodes, so that cache writes never hold up a thumbnail.
QImage downsampledImageWithDiskCache(const QString& path, int pixels, WorkerPool& cacheWrites,
                                     DownsampleMode mode = DownsampleMode::LongSideAtMost);

}  // namespace dayloom
