/*
 * Runs one PhotoImport at a time for the import screen, turns its progress reports into published
 * text, file name and fraction, and turns its summary into the lines the screen lists. start()
 * creates the engine and gives it handlers. The engine's finished handler calls ended(), which
 * stores the summary at once. The engine is released only on a later turn of the main loop, so
 * summary() is already set when isImporting() turns false.
 */
#include "store/import_model.h"

#include <QFileInfo>
#include <QPointer>

namespace dayloom {

ImportModel::ImportModel(std::unique_ptr<ImportDestination> destination, QObject* parent)
    : QObject(parent), destination_(std::move(destination))
{
}

ImportModel::~ImportModel() = default;

void ImportModel::start(const QStringList& paths)
{
    if (!canStart())
        return;
    import_ = std::make_unique<PhotoImport>(*destination_);
    PhotoImport::Handlers handlers;
    handlers.progress = [this](const ImportProgress& step) {
        const QString name = QFileInfo(step.path).fileName();
        if (step.stage == ImportProgress::Stage::Examining) {
            setProgress(tr("Reading %1 of %2").arg(step.number).arg(step.total), name, 0);
            return;
        }
        // While photos are imported, the fraction counts those before the one in hand: photo 3 of
        // 8 shows 2/8 = 0.25. A total of 0 gives 0 instead of dividing by zero. While files are
        // examined it stays at 0.
        setProgress(tr("%1 of %2").arg(step.number).arg(step.total), name,
                    step.total > 0 ? double(step.number - 1) / double(step.total) : 0);
    };
    handlers.finished = [this](const ImportSummary& summary) { ended(summary); };
    import_->start(paths, std::move(handlers));
    emit isImportingChanged();
}

void ImportModel::stop()
{
    if (!canStop())
        return;
    setStopping(true);
    import_->stop();
}

void ImportModel::ended(const ImportSummary& summary)
{
    summary_ = summary;
    // Once the import has ended, the text and the file name are cleared and the fraction shows 1.
    setProgress({}, {}, 1);
    // Stopping is cleared whether or not this import was stopped, so the next import starts
    // without it.
    setStopping(false);
    // The engine is inside its own call: it is let go at the next turn of the event loop.
    QPointer<ImportModel> guard(this);
    // The three signals are emitted only after the engine is released. A receiver that calls
    // start() from finished() therefore finds canStart() true.
    postToMain(guard, [this] {
        import_.reset();
        emit isImportingChanged();
        emit summaryChanged();
        emit finished();
    });
}

void ImportModel::setProgress(const QString& text, const QString& fileName, double fraction)
{
    progressText_ = text;
    currentFileName_ = fileName;
    fractionCompleted_ = fraction;
    emit progressChanged();
}

void ImportModel::setStopping(bool stopping)
{
    isStopping_ = stopping;
    emit isStoppingChanged();
}

QString ImportModel::summaryText() const
{
    if (!summary_)
        return {};
    const auto imported = summary_->imported.size();
    // Only a count of 1 takes the singular; 0 reads "Imported 0 photos".
    QString text = imported == 1 ? tr("Imported 1 photo") : tr("Imported %1 photos").arg(imported);
    if (!summary_->alreadyInDiary.empty())
        text += tr(", %1 already in the diary").arg(summary_->alreadyInDiary.size());
    if (!summary_->refused.empty())
        text += tr(", %1 refused").arg(summary_->refused.size());
    // A stopped import reads, for example, "Stopped. Imported 2 photos, 1 refused".
    return summary_->stopped ? tr("Stopped. ") + text : text;
}

QString ImportModel::dateSourceText(ImportDateSource source)
{
    switch (source) {
    case ImportDateSource::Exif:
        return tr("from the photo's EXIF date");
    case ImportDateSource::FileName:
        return tr("from the file name");
    case ImportDateSource::ModificationTime:
        return tr("from the file's modification time");
    }
    // Reached only for a value outside the enumeration, which gives empty text.
    return {};
}

QStringList ImportModel::importedLines() const
{
    QStringList lines;
    if (!summary_)
        return lines;
    for (const ImportedPhoto& photo : summary_->imported)
        lines << tr("%1: %2 (%3)")
                     .arg(QFileInfo(photo.path).fileName(), photo.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          dateSourceText(photo.dateSource));
    return lines;
}

QStringList ImportModel::refusedLines() const
{
    QStringList lines;
    if (!summary_)
        return lines;
    for (const RefusedPhoto& refused : summary_->refused)
        lines << tr("%1: %2").arg(QFileInfo(refused.path).fileName(), refused.reason);
    return lines;
}

QStringList ImportModel::alreadyInDiaryLines() const
{
    QStringList lines;
    if (!summary_)
        return lines;
    for (const PhotoAlreadyInDiary& known : summary_->alreadyInDiary)
        lines << tr("%1: %2").arg(QFileInfo(known.path).fileName(),
                                  known.match == PhotoAlreadyInDiary::Match::SameContent
                                      ? tr("the same photo is in the diary")
                                      : tr("a photo of the same date and time is in the diary"));
    return lines;
}

std::vector<ImportModel::DetailGroup> ImportModel::detailGroups() const
{
    std::vector<DetailGroup> groups{{tr("Refused"), refusedLines()},
                                    {tr("Already in the Diary"), alreadyInDiaryLines()},
                                    {tr("Imported"), importedLines()}};
    // An import that refused nothing shows only the other groups. When all three are empty, the
    // list is empty.
    std::erase_if(groups, [](const DetailGroup& group) { return group.lines.isEmpty(); });
    return groups;
}

}  // namespace dayloom
