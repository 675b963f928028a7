#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace dayloom {

// Reads a whole file; none with `error` set when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error);

// A JSON file that exists but does not decode (`decodes` says false) is kept beside itself (see
// keepUnreadableFile) before it is replaced, so that nothing is lost to a single bad byte.
void keepIfUnreadable(const QString& path, const std::function<bool(const QByteArray&)>& decodes);

}  // namespace dayloom
