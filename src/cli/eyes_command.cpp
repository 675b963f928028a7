#include "cli/cli_command.h"
#include "export/eye_detection.h"
#include "platform/image_io.h"

#include <QCommandLineParser>
#include <QFile>
#include <QImageReader>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <variant>

namespace dayloom::cli {

namespace {

QString coordinates(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

struct NotARegularFile {};

// The image as the application shows it: full size, orientation applied; null when it cannot be
// read. Only a regular file is read: a FIFO or a device would block or never end. The check is
// made on the opened file, so nothing can be swapped in between.
std::variant<QImage, NotARegularFile> readImage(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QImage();
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return NotARegularFile{};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QImage();
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace

int runEyesCommand(const QStringList& arguments)
{
    // Options are refused rather than taken for images; "--" ends them, for files named "-…".
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("an image file"), QStringLiteral("IMAGE..."));
    if (!parser.parse(QStringList(QStringLiteral("eyes")) + arguments))
        return usageError(parser.errorText());
    const QStringList images = parser.positionalArguments();
    if (images.isEmpty())
        return usageError(QStringLiteral("eyes needs at least one image"));

    QTextStream out(stdout);
    bool anyFailed = false;
    for (const QString& path : images) {
        const std::variant<QImage, NotARegularFile> read = readImage(path);
        if (std::holds_alternative<NotARegularFile>(read)) {
            anyFailed = true;
            out << path << ": Not a regular file\n";
            out.flush();
            continue;
        }
        const EyeDetectionResult result = detectEyeLocations(normalizedBitmapImage(std::get<QImage>(read)));
        if (const auto* eyes = std::get_if<EyeLocations>(&result)) {
            out << path << ": left " << coordinates(eyes->leftEye) << " right " << coordinates(eyes->rightEye)
                << " size " << qRound(eyes->imageSize.width()) << QChar(0x00D7) << qRound(eyes->imageSize.height())
                << '\n';
        } else {
            anyFailed = true;
            out << path << ": " << std::get<EyeDetectionFailure>(result).localizedDescription() << '\n';
        }
        out.flush();
    }
    return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace dayloom::cli
