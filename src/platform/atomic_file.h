#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace dayloom {

// Writes `data` to a temporary file in the destination's folder, flushes it and renames it over
// `path`; a crash or failure never leaves a half-written file, and a failed write leaves no file
// behind. On failure returns false and sets `error` to a readable description.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Copies the file at `source` to `destination` the same way: into a temporary file beside the
// destination, renamed over it only once the whole copy is on disk, so a failed copy never
// destroys a file that was there. Streams the data, so large files need little memory. Callable
// from any thread. On failure returns false and sets `error` to a readable description.
bool copyFileAtomically(const QString& source, const QString& destination, QString* error = nullptr);

// Writes `data` to a new file in `folder` under the first name `nameFor(1)`, `nameFor(2)`, ...
// that no file holds yet. The name is taken exclusively, so no file is ever replaced, also when
// other processes write there at the same moment; where the file system allows, the content is
// complete before the name appears. Returns the new file's path, or an empty string with `error`.
QString writeNewFile(const QString& folder, const std::function<QString(int n)>& nameFor, const QByteArray& data,
                     QString* error = nullptr);

// Renames an unreadable file beside itself with a timestamp ("<name>.unreadable-<stamp>") so a
// later save cannot destroy it; logs one line naming the kept copy. Returns the copy's path, or
// an empty string when nothing could be kept.
QString keepUnreadableFile(const QString& path);

}  // namespace dayloom
