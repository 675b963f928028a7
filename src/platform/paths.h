#pragma once

#include <QString>

namespace dayloom {

// The user's Documents folder (XDG user dirs), created when missing.
QString documentsDirectory();
// The user's Pictures folder; not created here (the photo library decides that).
QString picturesDirectory();
// Dayloom's folder in the user's cache (XDG), for what can be made again; not created here.
QString cacheDirectory();
// The system's temporary directory.
QString temporaryDirectory();

// True when `name` can only mean a file directly inside a folder: not empty, no separator,
// not "." or "..". Stored names that fail this never become paths in that folder.
bool isPlainFileName(const QString& name);

}  // namespace dayloom
