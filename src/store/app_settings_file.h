#pragma once

#include "store/app_settings.h"

#include <QString>

#include <optional>

namespace dayloom {

// app_settings.json: the settings record, read once at start-up and written whole after each
// change. Any thread; the file is a few hundred bytes.
class AppSettingsFile {
public:
    explicit AppSettingsFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // The file's record; none when there is no file, or when it cannot be read or decoded (then
    // with the log line "Error loading settings: " and why). Nothing of a bad file is applied.
    std::optional<AppSettings> load() const;
    // Writes the record in place of the file (a file that could not be read is kept beside it
    // first). False when it could not, with `error` set and logged as "Error saving settings: ".
    bool save(const AppSettings& settings, QString* error = nullptr) const;

private:
    QString path_;
};

}  // namespace dayloom
