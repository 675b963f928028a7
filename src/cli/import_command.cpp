#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/log.h"
#include "store/photo_import.h"
#include "store/store_import_destination.h"

#include <QEventLoop>
#include <QTextStream>

#include <cstdio>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace dayloom::cli {
namespace {

// Which file is being imported, on stderr: one line kept up to date on a terminal, a line per
// file otherwise. On a terminal, other lines (errors, the store's log lines from any thread) are
// written above the live line, which is then drawn again.
class ProgressLine {
public:
    explicit ProgressLine(qsizetype total) : live_(isatty(STDERR_FILENO) == 1), total_(total)
    {
        if (live_)
            redirect_.emplace([this](const QString& line) { note(line); });
    }
    ~ProgressLine() { end(); }

    void show(qsizetype number, const QString& path)
    {
        std::lock_guard lock(mutex_);
        current_ = QStringLiteral("%1 of %2  %3").arg(number).arg(total_).arg(path);
        write(live_ ? QStringLiteral("\r\033[K") + current_ : current_ + QLatin1Char('\n'));
    }
    // A line of its own, above the live line.
    void note(const QString& line)
    {
        std::lock_guard lock(mutex_);
        write(live_ ? QStringLiteral("\r\033[K") + line + QLatin1Char('\n') + current_ : line + QLatin1Char('\n'));
    }
    // Clears the live line for good, before the result is written.
    void end()
    {
        redirect_.reset();
        std::lock_guard lock(mutex_);
        if (live_ && !current_.isEmpty())
            write(QStringLiteral("\r\033[K"));
        current_.clear();
    }

private:
    static void write(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    bool live_;
    qsizetype total_;
    std::mutex mutex_;
    QString current_;
    std::optional<LogRedirect> redirect_;
};

}  // namespace

int runImportCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return usageError(QStringLiteral("import needs at least one PATH"));
    QTextStream out(stdout);

    CliSession session;
    session.waitForPhotoList();

    StoreImportDestination destination(session.store());
    PhotoImport import(destination);
    // Refused files are named as soon as they are known; the progress line follows the photos
    // being imported (examining the files shows nothing).
    std::optional<ProgressLine> progress;
    std::optional<ImportSummary> summary;
    QEventLoop loop;
    PhotoImport::Handlers handlers;
    handlers.refused = [&](const RefusedPhoto& refused) {
        const QString line = QStringLiteral("dayloom-cli: ") + refused.path + QStringLiteral(": ") + refused.reason;
        if (progress)
            progress->note(line);
        else
            QTextStream(stderr) << line << Qt::endl;
    };
    handlers.progress = [&](const ImportProgress& step) {
        if (step.stage != ImportProgress::Stage::Importing)
            return;
        if (!progress)
            progress.emplace(step.total);
        progress->show(step.number, step.path);
    };
    handlers.finished = [&](const ImportSummary& result) {
        summary = result;
        loop.quit();
    };
    import.start(arguments, std::move(handlers));
    if (!summary)
        loop.exec();
    if (progress)
        progress->end();

    const auto imported = qsizetype(summary->imported.size());
    const auto skipped = qsizetype(summary->alreadyInDiary.size());
    const auto failed = qsizetype(summary->refused.size());
    QString line = QStringLiteral("Imported %1 photos").arg(imported);
    if (skipped > 0)
        line += QStringLiteral(", %1 skipped").arg(skipped);
    if (failed > 0)
        line += QStringLiteral(", %1 failed").arg(failed);
    out << line << Qt::endl;
    return failed == 0 && session.problemsReported() == 0 ? kExitOk : kExitFailure;
}

}  // namespace dayloom::cli
