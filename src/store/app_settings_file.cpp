#include "store/app_settings_file.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "store/json_codecs.h"
#include "store/json_file.h"

#include <QFileInfo>

namespace dayloom {

std::optional<AppSettings> AppSettingsFile::load() const
{
    if (!QFileInfo::exists(path_))
        return std::nullopt;
    QString error;
    std::optional<AppSettings> settings;
    if (const std::optional<QByteArray> bytes = readWholeFile(path_, &error))
        settings = decodeAppSettings(*bytes, &error);
    if (!settings)
        logLine(QStringLiteral("Error loading settings: ") + error);
    return settings;
}

bool AppSettingsFile::save(const AppSettings& settings, QString* error) const
{
    keepIfUnreadable(path_, [](const QByteArray& old) { return decodeAppSettings(old).has_value(); });
    QString reason;
    if (writeFileAtomically(path_, encodeAppSettings(settings), &reason))
        return true;
    logLine(QStringLiteral("Error saving settings: ") + reason);
    if (error)
        *error = reason;
    return false;
}

}  // namespace dayloom
