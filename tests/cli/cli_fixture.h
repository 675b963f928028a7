#pragma once

#include "platform/image_io.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace dayloom::test {

// Runs dayloom-cli with the test's HOME (already in the environment) and a given time zone.
inline ProcessResult runCli(const QStringList& arguments, const QString& timeZone = QStringLiteral("UTC"))
{
    return runProgram(QStringLiteral(DAYLOOM_CLI_PATH), arguments, {{QStringLiteral("TZ"), timeZone}}, 60000);
}

// The same, started now and waited for later, for runs that overlap.
inline std::unique_ptr<QProcess> startCli(const QStringList& arguments)
{
    return startProgram(QStringLiteral(DAYLOOM_CLI_PATH), arguments, {{QStringLiteral("TZ"), QStringLiteral("UTC")}});
}

// The line a command's result ends with.
inline QString lastLine(const ProcessResult& result) { return result.out.value(result.out.size() - 1); }

class CliTest : public TempHomeTest {
protected:
    QString importFolder(const QString& name = QStringLiteral("import")) const { return home.filePath(name); }
    // A JPEG taken at `taken` in the import folder. Its picture differs with its date (a corner of
    // noise drawn from it), since the same picture is the same photo whatever its date.
    void addPhoto(const QString& name, const QDateTime& taken, const QString& folder = QStringLiteral("import"))
    {
        writeBytes(QDir(importFolder(folder)).filePath(name), encodeJpeg(pictureOf(taken), taken));
    }
    static QImage pictureOf(const QDateTime& taken)
    {
        QImage image = gradientImage(48, 32);
        QRandomGenerator noise(quint32(taken.toSecsSinceEpoch()));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                image.setPixel(x, y, noise.generate() | 0xff000000u);
        }
        return image;
    }
    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files); }
    QString storageFolder() const { return home.documents() + QStringLiteral("/DayloomPhotos"); }
    QString albumFolder() const { return home.pictures() + QStringLiteral("/Dayloom"); }
    // Makes the Pictures folder unusable, so the metadata file is the whole diary.
    void blockPictures() { writeBytes(home.pictures(), "not a folder"); }
};

}  // namespace dayloom::test
