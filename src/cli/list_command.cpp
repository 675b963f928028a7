#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "store/streaks.h"
#include "platform/json_text.h"

#include <QTextStream>

#include <cmath>

namespace dayloom::cli {
namespace {

// One photo per line with tab-separated fields: a stored file name may hold any character, so
// the separators, line breaks, NUL and other control characters are written as escapes, and a
// backslash is doubled so the escapes stay unambiguous.
QString escapedField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\0': out += QStringLiteral("\\0"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// ISO 8601 in UTC with milliseconds ("2025-03-04T23:30:00.125Z"). Years outside 0000-9999 take
// the expanded form with a sign ("+12025-..."), which QDateTime's own ISO text leaves empty.
// A stored value too far out for 64-bit milliseconds (or not a number) is shown as it is stored.
QString isoDateText(double referenceSeconds)
{
    const double msecs = std::round((referenceSeconds + kReferenceDateOffset) * 1000.0);
    constexpr double kMillisecondLimit = 9.0e18;  // inside qint64, about 285 million years
    if (!std::isfinite(msecs) || std::abs(msecs) >= kMillisecondLimit)
        return QString::fromLatin1(jsonNumberText(referenceSeconds));
    constexpr qint64 kMsecsPerDay = 86'400'000;
    constexpr qint64 kJulianDayOfUnixEpoch = 2'440'588;
    const qint64 total = qint64(msecs);
    qint64 days = total / kMsecsPerDay;
    qint64 ofDay = total % kMsecsPerDay;
    if (ofDay < 0) {
        ofDay += kMsecsPerDay;
        --days;
    }
    const QDate date = QDate::fromJulianDay(kJulianDayOfUnixEpoch + days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ofDay));
    // QDate counts 1 BC as year -1; ISO 8601 counts it as year 0.
    const qint64 year = date.year() < 0 ? qint64(date.year()) + 1 : date.year();
    QString yearText = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    if (year < 0)
        yearText.prepend(QLatin1Char('-'));
    else if (year > 9999)
        yearText.prepend(QLatin1Char('+'));
    return QStringLiteral("%1-%2-%3T%4Z")
        .arg(yearText)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")));
}

}  // namespace

int runListCommand(const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("list takes no arguments"));
    CliSession session;
    session.waitForPhotoList();
    const PhotoList& photos = session.store().photos();

    QTextStream out(stdout);
    const PhotoAdjustments& adjustments = session.store().adjustments();
    for (const Photo& photo : sortedPhotos(photos)) {
        out << isoDateText(photo.date) << '\t' << photo.idText() << '\t' << escapedField(photo.filename);
        // A fourth field only where something was fixed by hand: "manual", "face N", "excluded".
        if (const auto found = adjustments.find(photo.id); found != adjustments.end()) {
            if (const QString summary = adjustmentSummary(found->second); !summary.isEmpty())
                out << '\t' << summary;
        }
        out << '\n';
    }
    out << librarySubtitle(photos, QDateTime::currentDateTime()) << '\n';
    out.flush();

    if (const std::optional<QString> error = session.metadataFileError()) {
        QTextStream(stderr) << "dayloom-cli: the photo list " << session.store().metadataPath()
                            << " could not be read: " << *error << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace dayloom::cli
