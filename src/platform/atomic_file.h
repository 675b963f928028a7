#pragma once

#include <QByteArray>
#include <QString>

namespace dayloom {

// Writes `data` to a temporary file in the destination's folder, flushes it and renames it over
// `path`; a crash or failure never leaves a half-written file, and a failed write leaves no file
// behind. On failure returns false and sets `error` to a readable description.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Renames an unreadable file beside itself with a timestamp ("<name>.unreadable-<stamp>") so a
// later save cannot destroy it; logs one line naming the kept copy. Returns the copy's path, or
// an empty string when nothing could be kept.
QString keepUnreadableFile(const QString& path);

}  // namespace dayloom
