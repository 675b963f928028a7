#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "gallery/month_sections.h"

#include <QTextStream>

namespace dayloom::cli {

int runListCommand(const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("list takes no arguments"));
    CliSession session;
    session.waitForPhotoList();
    const PhotoList& photos = session.store().photos();

    QTextStream out(stdout);
    for (const Photo& photo : sortedPhotos(photos)) {
        out << photo.dateTime().toString(Qt::ISODateWithMs) << '\t' << photo.idText() << '\t' << photo.filename
            << '\n';
    }
    out << librarySubtitle(photos, QDateTime::currentDateTime()) << '\n';
    return kExitOk;
}

}  // namespace dayloom::cli
