#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace dayloom {

enum class TrashOutcome {
    Trashed,
    NoTrash,  // no Trash can take the file (none on its file system may be used or made, or the
              // one there cannot be written); the file is where it was
    Failed,   // the file is missing or could not be moved; it is where it was, if anywhere
};

// The file system that holds `path`, following links (stat's st_dev); none when it cannot be told.
std::optional<quint64> fileSystemOf(const QString& path);
using FileSystemOfPath = std::function<std::optional<quint64>(const QString& path)>;

// Moves the file at `path` into a freedesktop Trash, with the .trashinfo record file managers use
// to put it back, and never anywhere else: a file is never copied, nor deleted for want of a Trash.
// A file on the file system of the user's home Trash ($XDG_DATA_HOME/Trash, or
// ~/.local/share/Trash) goes there. A file on another mount (an album folder linked into a synced
// folder, a removable disk) goes to the Trash at the top of that mount, as the freedesktop.org
// Trash standard has it: $topdir/.Trash/$uid when an administrator made $topdir/.Trash a sticky
// folder that is no link, else $topdir/.Trash-$uid, made private when missing and refused when it
// is a link or not a folder of this user; its records name the file relative to $topdir. Qt's own
// QFile::moveToTrash() cannot be used: without XDG_DATA_HOME in the environment (the usual
// desktop session) Qt 6.4 builds the Trash's folders relative to the working directory, and the
// "trashed" photo lands wherever the application was started. `error` gets the reason of a
// failure, naming the file. `fileSystemOfPath` tells which file system holds a folder; tests let
// it put a folder on a mount of its own. Any thread.
TrashOutcome moveToDesktopTrash(const QString& path, QString* error = nullptr,
                                const FileSystemOfPath& fileSystemOfPath = fileSystemOf);

}  // namespace dayloom
