/*
 * Runs the adjust sub-command, which records by-hand fixes for one diary photo: eye positions, the
 * face that counts, a return to automatic detection, or leaving the photo out of time-lapses. The
 * options are checked first, with no store opened, and turned into a Changes value or a Refusal.
 * Only then is the photo list loaded and the photo found by id or file name. Eye points are
 * checked against the photo's shown size, and the change is handed to the store as a function
 * applied to the entry as it stands when written.
 */
#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/image_io.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <variant>

namespace dayloom::cli {
namespace {

// A refusal: the message for standard error; nothing was changed.
struct Refusal {
    // Written to standard error by refuse(), which gives the usage exit status rather than the
    // failure one.
    QString message;
};

// What the options ask for; each part unset when its option was not given.
struct Changes {
    std::optional<std::pair<QPointF, QPointF>> eyes;
    std::optional<int> face;
    bool automatic = false;
    std::optional<bool> excluded;
};

struct Options {
    QCommandLineOption eyes{QStringLiteral("eyes"), QStringLiteral("the eyes placed by hand"), QStringLiteral("LX,LY,RX,RY")};
    QCommandLineOption face{QStringLiteral("face"), QStringLiteral("the face that counts, from 0"), QStringLiteral("N")};
    QCommandLineOption automatic{QStringLiteral("auto"), QStringLiteral("drop the eyes placed by hand and the face chosen")};
    QCommandLineOption exclude{QStringLiteral("exclude"), QStringLiteral("leave the photo out of time-lapses")};
    QCommandLineOption include{QStringLiteral("include"), QStringLiteral("take the photo into time-lapses again")};
};

// A finite number in the C locale's form ("12", "-3.5", "1e3"); none otherwise.
std::optional<double> numberFrom(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Checks the options against each other and returns the first refusal met, so a command line with
// several faults names only one.
std::variant<Changes, Refusal> changesFrom(const QCommandLineParser& parser, const Options& options)
{
    // A repeated --eyes or --face would otherwise leave parser.value() to pick one of them
    // silently; --auto, --exclude and --include take no value, so repeating them does no harm.
    for (const QCommandLineOption* option : {&options.eyes, &options.face})
        if (parser.values(*option).size() > 1)
            return Refusal{QStringLiteral("--%1 is given more than once").arg(option->names().constFirst())};
    Changes changes;
    if (parser.isSet(options.eyes)) {
        const QString text = parser.value(options.eyes);
        const QStringList parts = text.split(QLatin1Char(','));
        std::vector<double> numbers;
        for (const QString& part : parts) {
            if (const std::optional<double> number = numberFrom(part))
                numbers.push_back(*number);
        }
        // Both counts are needed: "1,2,3" gives three parts, and "1,2,x,4" gives four parts but
        // only three numbers; either is refused.
        if (parts.size() != 4 || numbers.size() != 4)
            return Refusal{QStringLiteral("--eyes takes four numbers LX,LY,RX,RY, not \"%1\"").arg(text)};
        changes.eyes = std::pair(QPointF(numbers[0], numbers[1]), QPointF(numbers[2], numbers[3]));
        // Two equal points give no distance or direction between the eyes, so such a pair is not
        // stored.
        if (changes.eyes->first == changes.eyes->second)
            return Refusal{QStringLiteral("the left and the right eye are the same point")};
    }
    if (parser.isSet(options.face)) {
        const QString text = parser.value(options.face);
        bool ok = false;
        // toInt() takes only whole numbers, so "1.5" and "two" fail here; "-1" parses but is
        // refused by the check below.
        const int face = text.toInt(&ok);
        if (!ok || face < 0)
            return Refusal{QStringLiteral("--face takes a whole number from 0, not \"%1\"").arg(text)};
        changes.face = face;
    }
    changes.automatic = parser.isSet(options.automatic);
    // --auto clears the eyes and the face, so combining it with a value for either would
    // contradict itself.
    if (changes.automatic && (changes.eyes || changes.face))
        return Refusal{QStringLiteral("--auto cannot be given with --eyes or --face")};
    if (parser.isSet(options.exclude) && parser.isSet(options.include))
        return Refusal{QStringLiteral("--exclude and --include cannot be given together")};
    if (parser.isSet(options.exclude))
        changes.excluded = true;
    else if (parser.isSet(options.include))
        changes.excluded = false;
    // A command that would change nothing is refused rather than rewriting the entry unchanged.
    if (!changes.eyes && !changes.face && !changes.automatic && !changes.excluded)
        return Refusal{QStringLiteral("adjust needs --eyes, --face, --auto, --exclude or --include")};
    return changes;
}

// The photo named by its id or by its file name (the name alone of an album photo will do).
std::variant<Photo, Refusal> findPhoto(const PhotoList& photos, const QString& name)
{
    // A name that parses as an id but matches no photo falls through to the file-name search
    // below.
    if (const std::optional<QUuid> id = parseUuidText(name)) {
        for (const Photo& photo : photos) {
            if (photo.id == *id)
                return photo;
        }
    }
    std::vector<Photo> named;
    for (const Photo& photo : photos) {
        // A full stored name wins at once, even over file names of the same last part found
        // earlier in the list.
        if (photo.filename == name)
            return photo;
        // Matching only the last part lets "IMG_1.jpg" find "Album/IMG_1.jpg"; several such
        // matches are refused below instead of guessing.
        if (QFileInfo(photo.filename).fileName() == name)
            named.push_back(photo);
    }
    if (named.size() == 1)
        return named.front();
    if (named.size() > 1)
        return Refusal{QStringLiteral("%1 photos are named \"%2\"; give the photo's id (see dayloom-cli list)")
                           .arg(named.size())
                           .arg(name)};
    return Refusal{QStringLiteral("no photo of the diary has the id or file name \"%1\"").arg(name)};
}

// The photo's size as it is shown (after its EXIF orientation); invalid when it cannot be read.
QSize shownSize(PhotoStore& store, const Photo& photo)
{
    // A photo with a local copy is measured from its file; otherwise the album folders' record for
    // its file name gives the size, and with neither the default QSize, which is invalid, is
    // returned.
    if (const std::optional<QString> path = store.localFilePath(photo))
        return imagePixelSize(*path);
    if (const std::optional<AlbumPhoto> albumPhoto = store.albumFolders().photo(photo.filename))
        return albumPhoto->pixelSize;
    return {};
}

bool inside(const QPointF& point, const QSize& size)
{
    // The bounds include the edges: on a 4000×3000 photo, (4000, 3000) is accepted and (4000.5, 0)
    // is not.
    return point.x() >= 0 && point.y() >= 0 && point.x() <= size.width() && point.y() <= size.height();
}

QString pointText(const QPointF& point)
{
    return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
}

// Option and photo-name mistakes end with the usage status, unlike read failures, which end with
// kExitFailure.
int refuse(const QString& message)
{
    QTextStream(stderr) << "dayloom-cli: " << message << '\n';
    return kExitUsage;
}

}  // namespace

int runAdjustCommand(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.addOptions({options.eyes, options.face, options.automatic, options.exclude, options.include});
    parser.addPositionalArgument(QStringLiteral("PHOTO"), QStringLiteral("a photo's id or file name"));
    // parse() takes the first list element as the program name, so "adjust" is put in front for
    // the real arguments to be read as options and positionals.
    if (!parser.parse(QStringList(QStringLiteral("adjust")) + arguments))
        return usageError(parser.errorText());
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1)
        return usageError(QStringLiteral("adjust takes one PHOTO, its id or its file name"));
    // The options are settled before CliSession is made, so a bad command line never waits for the
    // photo list.
    const std::variant<Changes, Refusal> asked = changesFrom(parser, options);
    if (const auto* refusal = std::get_if<Refusal>(&asked))
        return refuse(refusal->message);
    const Changes& changes = std::get<Changes>(asked);

    CliSession session;
    session.waitForPhotoList();
    PhotoStore& store = session.store();
    // The store treats an unreadable metadata file as empty, so without this check every photo
    // name would be reported as not found.
    if (const std::optional<QString> error = session.metadataFileError()) {
        QTextStream(stderr) << "dayloom-cli: the photo list " << store.metadataPath() << " could not be read: " << *error
                            << '\n';
        return kExitFailure;
    }
    const std::variant<Photo, Refusal> found = findPhoto(store.photos(), names.constFirst());
    if (const auto* refusal = std::get_if<Refusal>(&found))
        return refuse(refusal->message);
    const Photo& photo = std::get<Photo>(found);

    // The size is read only when eyes are given, so --face, --auto and the exclusion flags also
    // work on a photo whose size cannot be read.
    if (changes.eyes) {
        const QSize size = shownSize(store, photo);
        if (!size.isValid()) {
            QTextStream(stderr) << "dayloom-cli: the size of the photo " << photo.filename << " cannot be read\n";
            return kExitFailure;
        }
        for (const QPointF& eye : {changes.eyes->first, changes.eyes->second}) {
            if (!inside(eye, size))
                return refuse(QStringLiteral("the eye at %1 is outside the photo, which is %2×%3 pixels")
                                  .arg(pointText(eye))
                                  .arg(size.width())
                                  .arg(size.height()));
        }
    }
    // Made of the entry the file holds when it is written: the parts not asked for stay as they
    // are, also when another process has just changed them.
    const AdjustmentChange change = [changes](const PhotoAdjustment& now) {
        // The lambda holds its own copy of changes, so it stays usable whenever the store runs it.
        PhotoAdjustment adjustment = now;
        if (changes.eyes) {
            adjustment.leftEye = changes.eyes->first;
            adjustment.rightEye = changes.eyes->second;
        }
        if (changes.face)
            adjustment.faceIndex = changes.face;
        // Resetting after the assignments above is harmless: changesFrom() never lets --auto come
        // with --eyes or --face.
        if (changes.automatic) {
            adjustment.leftEye.reset();
            adjustment.rightEye.reset();
            adjustment.faceIndex.reset();
        }
        if (changes.excluded)
            adjustment.excluded = *changes.excluded;
        return adjustment;
    };

    std::optional<QString> error;
    QEventLoop loop;
    // The callback records the store's answer and stops the loop; the loop is run only when that
    // has not already happened inside the call, which would leave exec() waiting with nothing to
    // stop it.
    store.changeAdjustment(photo.id, change, &loop, [&](const QString& failure) {
        error = failure;
        loop.quit();
    });
    if (!error)
        loop.exec();
    // An empty failure text is read as success; a non-empty one has already gone to standard error
    // through the problem report connected in CliSession.
    if (!error->isEmpty()) {
        // The store has said why, through its problem report.
        return kExitFailure;
    }
    // The entry is read back from the store rather than from changes, so the printed summary shows
    // what was saved, parts not asked for included; a photo with no entry gets an empty one,
    // printed as "automatic".
    const QString summary = adjustmentSummary(store.adjustment(photo.id).value_or(PhotoAdjustment{photo.id}));
    QTextStream(stdout) << photo.idText() << '\t' << (summary.isEmpty() ? QStringLiteral("automatic") : summary) << '\n';
    return kExitOk;
}

}  // namespace dayloom::cli
