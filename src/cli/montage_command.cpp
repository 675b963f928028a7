/*
 * Runs the command-line montage export. It parses the flags into MontageOptions and opens a
 * CliSession, waiting for its photo list. It applies this run's choices to the store and an
 * ExportViewModel, starts the export, and blocks in a local event loop until the model reports
 * that it has finished. While the loop runs, ProgressReporter writes progress to stderr.
 * Afterwards the model's results set the exit code: heavily cut photos or an error fail the run;
 * otherwise the video's path goes to stdout and, with -o, a copy is written.
 */
#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "export/export_options.h"
#include "export/export_view_model.h"
#include "export/montage_export.h"
#include "platform/atomic_file.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>

namespace dayloom::cli {

namespace {

// An empty optional means the flag was not given, so the model's own value stands; only `look` is
// filled from fixed defaults.
struct MontageOptions {
    std::optional<int> fps;
    std::optional<bool> align;
    std::optional<bool> native;
    std::optional<QString> output;
    // How the video looks and which photos it takes; the defaults are the video of before, not
    // the sheet's remembered choices, so that a script gets the same video every time.
    ExportOptions look;
};

// The value of the flag `name` at `i` (moving past it), or none when it has none.
std::optional<QString> valueOf(const QStringList& arguments, qsizetype& i)
{
    // Moves `i` onto the value, so the caller's loop goes on after it; when the flag is the last
    // argument there is no value and the caller returns its message.
    if (++i >= arguments.size())
        return std::nullopt;
    return arguments[i];
}

// The index of `value` among `names`, or -1.
int indexIn(const QStringList& names, const QString& value)
{
    // The callers cast this index straight to an enum, so each word list's order decides which
    // enum value a word gives.
    return int(names.indexOf(value));
}

// Parses the flags; a message when they are not usable.
std::optional<QString> parseOptions(const QStringList& arguments, MontageOptions& options)
{
    // Flags are read left to right and later ones overwrite earlier ones: "--align --no-align"
    // leaves align false. The first unusable flag ends parsing with its message.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--fps")) {
            const std::optional<QString> value = valueOf(arguments, i);
            bool ok = false;
            // A missing value leaves `ok` false, so it gets the same message as a word that is not
            // a number or one outside the range.
            const int fps = value ? value->toInt(&ok) : 0;
            if (!ok || fps < kMinCustomFPS || fps > kMaxCustomFPS)
                return QStringLiteral("--fps takes a whole number of frames per second from %1 to %2")
                    .arg(kMinCustomFPS)
                    .arg(kMaxCustomFPS);
            options.fps = fps;
        } else if (argument == QLatin1String("--align")) {
            options.align = true;
        } else if (argument == QLatin1String("--no-align")) {
            options.align = false;
        } else if (argument == QLatin1String("--native")) {
            options.native = true;
        } else if (argument == QLatin1String("--no-native")) {
            options.native = false;
        } else if (argument == QLatin1String("--framing")) {
            const std::optional<QString> value = valueOf(arguments, i);
            const int index = value ? indexIn({QStringLiteral("black"), QStringLiteral("crop"), QStringLiteral("blurred")}, *value) : -1;
            if (index < 0)
                return QStringLiteral("--framing takes black, crop or blurred");
            options.look.framing = Framing(index);
        } else if (argument == QLatin1String("--shape")) {
            const std::optional<QString> value = valueOf(arguments, i);
            // "automatic" is the word the help showed first; both stay.
            const QString shape = value == QLatin1String("automatic") ? QStringLiteral("auto") : value.value_or(QString());
            const int index = indexIn({QStringLiteral("auto"), QStringLiteral("portrait"), QStringLiteral("landscape"),
                                       QStringLiteral("square")},
                                      shape);
            if (index < 0)
                return QStringLiteral("--shape takes auto, portrait, landscape or square");
            options.look.shape = OutputShape(index);
        } else if (argument == QLatin1String("--date-stamp") || argument.startsWith(QLatin1String("--date-stamp="))) {
            // The part after the first '=': "--date-stamp=left" gives "left" (index 0,
            // BottomLeft), "--date-stamp=center" is read as "centre" (index 1), and a bare
            // "--date-stamp" gives BottomRight. "--date-stamp=" holds an '=' with nothing after
            // it, so it is refused.
            const QString position = argument.section(QLatin1Char('='), 1);
            const int index = position.isEmpty() && !argument.contains(QLatin1Char('='))
                                  ? int(StampPosition::BottomRight)
                                  : indexIn({QStringLiteral("left"), QStringLiteral("centre"), QStringLiteral("right")},
                                            position == QLatin1String("center") ? QStringLiteral("centre") : position);
            if (index < 0)
                return QStringLiteral("--date-stamp takes left, centre or right, as --date-stamp=left");
            options.look.dateStamp = true;
            options.look.stampPosition = StampPosition(index);
        } else if (argument == QLatin1String("--even-light")) {
            options.look.evenOutLight = true;
        } else if (argument == QLatin1String("--from") || argument == QLatin1String("--to")) {
            const std::optional<QString> value = valueOf(arguments, i);
            const QDate day = value ? QDate::fromString(*value, Qt::ISODate) : QDate();
            if (!day.isValid())
                return QStringLiteral("%1 takes a day as YYYY-MM-DD").arg(argument);
            // Either bound alone switches the range to Custom; the other bound keeps the value
            // ExportOptions gives it by default.
            options.look.range = PhotoRange::Custom;
            (argument == QLatin1String("--from") ? options.look.customFrom : options.look.customTo) = day;
        } else if (argument == QLatin1String("-o")) {
            // Reads its value directly rather than through valueOf, with the same effect: a
            // trailing -o is refused.
            if (++i >= arguments.size())
                return QStringLiteral("-o needs a file");
            options.output = arguments[i];
        } else {
            // Every other argument, a bare word included, is refused; the command takes no
            // positional arguments.
            return QStringLiteral("unknown montage option \"%1\"").arg(argument);
        }
    }
    return std::nullopt;
}

// Progress on stderr: a live bar on a terminal, one line per status change otherwise.
class ProgressReporter {
public:
    // The live bar is used only when stderr is a terminal; redirected to a file or pipe, it gets
    // plain lines instead.
    ProgressReporter() : live_(isatty(STDERR_FILENO) == 1), err_(stderr) {}
    void show(double progress, const QString& status)
    {
        // Rounds to the nearest percent: 0.456 gives 46.
        const int percent = int(progress * 100 + 0.5);
        if (live_) {
            constexpr int kWidth = 30;
            // Thirty cells: progress 0.5 fills 15 with '#' and leaves 15 as '-'. The clamp keeps
            // progress outside 0–1 from giving a negative count to QString.
            const int filled = std::clamp(int(progress * kWidth + 0.5), 0, kWidth);
            // A carriage return followed by the clear-line escape sends the cursor to the line's
            // start and clears it, so each call redraws the bar in place.
            err_ << "\r\033[K[" << QString(filled, QLatin1Char('#')) << QString(kWidth - filled, QLatin1Char('-'))
                 << "] " << qSetFieldWidth(3) << percent << qSetFieldWidth(0) << "% " << status;
        } else if (status != lastStatus_) {
            // Only a change of status prints a line, so a log shows each stage once rather than
            // one line per percent.
            err_ << qSetFieldWidth(3) << percent << qSetFieldWidth(0) << "% " << status << '\n';
        }
        lastStatus_ = status;
        err_.flush();
    }
    void end()
    {
        // The live bar leaves the cursor at the end of its line; the newline lets the messages
        // that follow start on a line of their own.
        if (live_)
            err_ << '\n';
        err_.flush();
    }

private:
    bool live_;
    QTextStream err_;
    QString lastStatus_;
};

}  // namespace

int runMontageCommand(const QStringList& arguments)
{
    MontageOptions options;
    if (const std::optional<QString> problem = parseOptions(arguments, options))
        return usageError(*problem);

    montage::removeAbandonedTemporaryVideos();
    CliSession session;
    session.waitForPhotoList();
    PhotoStore& store = session.store();
    // For this run only: the settings file is never saved here.
    if (options.native)
        store.setUseNativeResolution(*options.native);

    ExportViewModel model;
    // FPS and eye alignment are set only when given; either way they are read back from the model
    // into `look` below.
    if (options.fps)
        model.setSelectedFPS(*options.fps);
    if (options.align)
        model.setAlignEyes(*options.align);

    ProgressReporter reporter;
    // The model is the context object, so the connection ends with it. Both captured locals
    // outlive the event loop, and empty statuses are not shown.
    QObject::connect(&model, &ExportViewModel::exportStatusChanged, &model, [&] {
        if (!model.exportStatus().isEmpty())
            reporter.show(model.exportProgress(), model.exportStatus());
    });
    QEventLoop loop;
    // A queued quit is posted as an event, so it still ends exec() if exportMontage emits the
    // signal before the loop has started.
    QObject::connect(&model, &ExportViewModel::exportMontageFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // A copy, so the parsed options stay as they were; fps and alignEyes come from the model and
    // hold either the flag or the model's own value.
    ExportOptions look = options.look;
    look.fps = model.selectedFPS();
    look.alignEyes = model.alignEyes();
    // The photos are chosen from the store's list with the look's range, the store's adjustments
    // and today's date.
    model.exportMontage(photosToExport(store.photos(), look, store.adjustments(), QDate::currentDate()), store, look);
    // Blocks here until the export finishes; the progress lambda runs inside this loop.
    loop.exec();
    reporter.end();

    QTextStream err(stderr);
    // A crop that would enlarge the video too far is not made; the photos that cause it are
    // named, as the sheet names them.
    if (const PhotoList& cut = model.heavilyCutPhotos(); !cut.empty()) {
        err << "Some photos are turned or shifted too far to crop; try --framing blurred, or leave them out "
               "with --from and --to:\n";
        for (const Photo& photo : cut)
            err << "  " << photo.dateTime().toString(Qt::ISODate) << "  " << photo.idText() << '\n';
        return kExitFailure;
    }
    // An error message or a missing path both fail the run; without a message the text is "Export
    // failed".
    if (model.errorMessage() || !model.exportedVideoPath()) {
        err << model.errorMessage().value_or(QStringLiteral("Export failed")) << '\n';
        return kExitFailure;
    }
    // A video that lacks photos is still made, and says which, by date and by the id that `list`
    // shows beside each file, so the person can find them and mend them.
    if (const LeftOutPhotos& leftOut = model.leftOutPhotos(); !leftOut.empty()) {
        // Left-out photos only warn; the run goes on to succeed.
        err << ExportViewModel::leftOutSummary(leftOut) << '\n';
        for (const LeftOutPhoto& photo : leftOut)
            err << "  " << photo.photo.dateTime().toString(Qt::ISODate) << "  " << photo.photo.idText() << '\n';
    }
    const QString exported = *model.exportedVideoPath();
    // Only the path goes to stdout and every diagnostic goes to stderr, so a script can capture
    // the path alone.
    QTextStream(stdout) << exported << '\n';
    if (options.output) {
        // The exported file stays where it is; if the copy fails, the run fails even though the
        // path was already printed.
        if (QString problem; !copyFileAtomically(exported, *options.output, &problem)) {
            err << "Could not copy the video to " << *options.output << ": " << problem << '\n';
            return kExitFailure;
        }
    }
    return kExitOk;
}

}  // namespace dayloom::cli
