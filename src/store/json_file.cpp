#include "store/json_file.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>

namespace dayloom {

std::optional<QByteArray> readWholeFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

void keepIfUnreadable(const QString& path, const std::function<bool(const QByteArray&)>& decodes)
{
    if (!QFileInfo::exists(path))
        return;
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(path, &error);
    if (!bytes || !decodes(*bytes))
        keepUnreadableFile(path);
}

}  // namespace dayloom
