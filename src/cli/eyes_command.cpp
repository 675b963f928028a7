#include "cli/cli_command.h"
#include "face/eye_detection.h"
#include "platform/image_io.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <sys/stat.h>

#include <variant>

namespace dayloom::cli {

namespace {

QString coordinates(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

struct NotARegularFile {};

// The image as the application shows it: full size, orientation applied; null when it cannot be
// read or is beyond what the application decodes (see kMaxImagePixels). Only a regular file is
// read: a FIFO or a device would block or never end. decodeImageFile() refuses those too; the
// look here tells the two failures apart.
std::variant<QImage, NotARegularFile> readImage(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return NotARegularFile{};
    return decodeImageFile(path);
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
            out << path << ": " << std::get<EyeDetectionFailure>(result).message() << '\n';
        }
        out.flush();
    }
    return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace dayloom::cli
