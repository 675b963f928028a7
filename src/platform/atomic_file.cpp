#include "platform/atomic_file.h"

#include "platform/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace dayloom {

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile file(path);
    // A destination in a folder we may not write to must still fail rather than write in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool copyFileAtomically(const QString& source, const QString& destination, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(input.errorString());
    QSaveFile output(destination);
    output.setDirectWriteFallback(false);
    if (!output.open(QIODevice::WriteOnly))
        return fail(output.errorString());
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), kChunk);
        if (read < 0) {
            output.cancelWriting();
            return fail(input.errorString());
        }
        if (read == 0)
            break;
        if (output.write(buffer.constData(), read) != read) {
            const QString reason = output.errorString();
            output.cancelWriting();
            return fail(reason);
        }
    }
    if (!output.commit())
        return fail(output.errorString());
    return true;
}

namespace {

// The fallback where hard links are not allowed: create the name exclusively and write into it.
bool writeExclusively(const QString& path, const QByteArray& data, bool* nameTaken, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *nameTaken = QFileInfo::exists(path);
        *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        *error = file.errorString();
        file.remove();
        return false;
    }
    return true;
}

}  // namespace

QString writeNewFile(const QString& folder, const std::function<QString(int n)>& nameFor, const QByteArray& data,
                     QString* error)
{
    QString problem;
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return QString();
    };
    // Written whole under a hidden name first, then linked to its own name: link() never
    // replaces an existing file, and the file is complete when it appears.
    QTemporaryFile staged(QDir(folder).filePath(QStringLiteral(".dayloom-new-XXXXXX")));
    if (!staged.open())
        return fail(staged.errorString());
    if (staged.write(data) != data.size() || !staged.flush() || ::fsync(staged.handle()) != 0)
        return fail(staged.errorString());
    const QByteArray stagedPath = QFile::encodeName(staged.fileName());
    constexpr int kMaxAttempts = 100000;
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString path = QDir(folder).filePath(nameFor(n));
        if (::link(stagedPath.constData(), QFile::encodeName(path).constData()) == 0)
            return path;
        const int linkError = errno;
        if (linkError == EEXIST)
            continue;
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EXDEV && linkError != EMLINK
            && linkError != ENOSYS)
            return fail(QString::fromLocal8Bit(std::strerror(linkError)));
        bool nameTaken = false;
        if (writeExclusively(path, data, &nameTaken, &problem))
            return path;
        if (!nameTaken)
            return fail(problem);
    }
    return fail(QStringLiteral("No free file name in ") + folder);
}

QString keepUnreadableFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString copy = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, copy)) {
        logLine(QStringLiteral("Could not keep unreadable file ") + path);
        return {};
    }
    logLine(QStringLiteral("Kept unreadable file as ") + copy);
    return copy;
}

}  // namespace dayloom
