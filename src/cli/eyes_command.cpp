#include "cli/cli_command.h"
#include "export/eye_detection.h"
#include "platform/image_io.h"

#include <QTextStream>

namespace dayloom::cli {

namespace {

QString coordinates(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

}  // namespace

int runEyesCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return usageError(QStringLiteral("eyes needs at least one image"));
    QTextStream out(stdout);
    bool anyFailed = false;
    for (const QString& path : arguments) {
        // Decoded as the application shows it: full size, orientation applied.
        const QImage image = normalizedBitmapImage(decodeImageFile(path));
        const EyeDetectionResult result = detectEyeLocations(image);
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
