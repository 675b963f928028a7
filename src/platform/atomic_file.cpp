#include "platform/atomic_file.h"

#include "platform/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
