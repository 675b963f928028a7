#pragma once

#include <QString>

namespace dayloom {

// Moves the file at `path` into the user's freedesktop Trash ($XDG_DATA_HOME/Trash, or
// ~/.local/share/Trash), with the .trashinfo record file managers use to put it back. Qt's own
// QFile::moveToTrash() cannot be used: without XDG_DATA_HOME in the environment (the usual
// desktop session) Qt 6.4 builds the Trash's folders relative to the working directory, and the
// "trashed" photo lands wherever the application was started. Returns false, with the reason in
// `error`, when the file cannot be moved there (another file system, no rights). Any thread.
bool moveToDesktopTrash(const QString& path, QString* error = nullptr);

}  // namespace dayloom
