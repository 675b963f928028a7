/*
 * Reads and writes the settings file whole, and turns a camera resolution into "WIDTHxHEIGHT" text
 * and back. Loading gives nothing for a missing file and logs why a file that is there could not
 * be used. Saving first sets aside a file that no longer decodes, then replaces the file in one
 * atomic write.
 */
#include "store/app_settings_file.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "store/json_codecs.h"
#include "store/json_file.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace dayloom {

QString cameraResolutionText(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

std::optional<QSize> parseCameraResolution(const QString& text)
{
    // Each side is 1 to 5 digits with no leading zero: "1920x1080" gives 1920 by 1080, while
    // "0x480", "640X480" and "100000x1" give none, so a match never yields an empty size.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

std::optional<AppSettings> AppSettingsFile::load() const
{
    // A missing file is the normal first start: it gives none without a log line.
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
    // These settings replace the file whole: one that cannot even be read now is kept aside too.
    if (!readForChange(path_, [](const QByteArray& old) { return decodeAppSettings(old).has_value(); }).error.isEmpty())
        keepUnreadableFile(path_);
    QString reason;
    if (writeFileAtomically(path_, encodeAppSettings(settings), &reason))
        return true;
    logLine(QStringLiteral("Error saving settings: ") + reason);
    if (error)
        *error = reason;
    return false;
}

}  // namespace dayloom
