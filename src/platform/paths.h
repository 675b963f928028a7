#pragma once

#include <QString>

namespace dayloom {

// The user's Documents folder (XDG user dirs), created when missing.
QString documentsDirectory();
// The user's Pictures folder; not created here (the photo library decides that).
QString picturesDirectory();
// The user's Videos folder: $XDG_VIDEOS_DIR when the session sets it to an absolute path, else
// XDG_VIDEOS_DIR of user-dirs.dirs (xdg-user-dirs), else ~/Videos. Not created here.
QString videosDirectory();
// Dayloom's folder in the Videos folder, where "Save to Videos" puts time-lapses; not created here.
QString dayloomVideosDirectory();
// Dayloom's folder in the user's cache (XDG), for what can be made again; not created here.
QString cacheDirectory();
// The system's temporary directory.
QString temporaryDirectory();

// True when `name` can only mean a file directly inside a folder: not empty, no separator,
// not "." or "..". Stored names that fail this never become paths in that folder.
bool isPlainFileName(const QString& name);

// File names are bytes to the system, which Qt decodes as UTF-8, turning each byte outside a valid
// sequence into U+FFFD: such a name then names no file, and QDir leaves those files out of its
// lists. These two convert reversibly instead. A byte b outside a valid sequence (always 0x80 or
// above) becomes the lone surrogate U+DC00 + b, which no decoded text holds, and back. For a name
// that is valid UTF-8 they give exactly what Qt gives, a leading byte order mark included (kept,
// as QDir keeps it, where QFile::decodeName drops it). Qt's file classes encode names as UTF-8,
// so a path holding such bytes must reach the system through encodeFileName().
QString decodeFileName(const QByteArray& name);
QByteArray encodeFileName(const QString& name);

// `path` with its links, "." and ".." resolved, like QFileInfo::canonicalFilePath() but for any
// name (see decodeFileName); empty when it leads nowhere. Any thread.
QString canonicalFilePath(const QString& path);

}  // namespace dayloom
