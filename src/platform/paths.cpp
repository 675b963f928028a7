#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace dayloom {

QString documentsDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral("Documents"));
    QDir().mkpath(path);
    return path;
}

QString picturesDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral("Pictures"));
    return path;
}

QString cacheDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(path).filePath(QStringLiteral("dayloom"));
}

QString temporaryDirectory()
{
    return QDir::tempPath();
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

}  // namespace dayloom
