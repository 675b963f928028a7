#include "platform/desktop_trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dayloom {
namespace {

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// "name.jpg", "name 2.jpg", "name 3.jpg", ...: the names a second trashed file of the same name
// takes, as file managers do.
QString trashName(const QFileInfo& file, int n)
{
    if (n == 1)
        return file.fileName();
    const QString suffix = file.completeSuffix();
    return suffix.isEmpty() ? QStringLiteral("%1 %2").arg(file.fileName()).arg(n)
                            : QStringLiteral("%1 %2.%3").arg(file.baseName()).arg(n).arg(suffix);
}

}  // namespace

bool moveToDesktopTrash(const QString& path, QString* error)
{
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return fail(error, QStringLiteral("No such file: ") + path);
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    const QDir files(trash + QStringLiteral("/files"));
    const QDir info(trash + QStringLiteral("/info"));
    if (!QDir().mkpath(files.path()) || !QDir().mkpath(info.path()))
        return fail(error, QStringLiteral("Cannot create the Trash folder ") + trash);

    const QByteArray record = "[Trash Info]\nPath="
                              + QUrl::toPercentEncoding(file.absoluteFilePath(), "/") + "\nDeletionDate="
                              + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n';
    constexpr int kMaxNames = 10000;
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString name = trashName(file, n);
        // The record claims the name: created exclusively, so two deletions never share one.
        QFile infoFile(info.filePath(name + QStringLiteral(".trashinfo")));
        if (!infoFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (infoFile.exists())
                continue;
            return fail(error, infoFile.errorString());
        }
        if (infoFile.write(record) != record.size() || !infoFile.flush()) {
            const QString reason = infoFile.errorString();
            infoFile.remove();
            return fail(error, reason);
        }
        infoFile.close();
        const QString target = files.filePath(name);
        if (QFileInfo::exists(target)) {
            infoFile.remove();
            continue;
        }
        // rename() never copies: across file systems it fails and the caller decides.
        if (std::rename(QFile::encodeName(file.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            infoFile.remove();
            return fail(error, reason);
        }
        return true;
    }
    return fail(error, QStringLiteral("No free name in the Trash for ") + file.fileName());
}

}  // namespace dayloom
