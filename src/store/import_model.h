#pragma once

#include "store/photo_import.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dayloom {

// The logic of the "Import Photos…" screen without widgets: it runs one import at a time into
// its destination (its own engine, with its own worker pool), publishes which file is in hand
// ("3 of 10" and the file's name), lets the person stop it, and keeps the summary of the last
// one. Main thread only.
class ImportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY isStoppingChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(QString currentFileName READ currentFileName NOTIFY progressChanged)
    Q_PROPERTY(double fractionCompleted READ fractionCompleted NOTIFY progressChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY summaryChanged)

public:
    explicit ImportModel(std::unique_ptr<ImportDestination> destination, QObject* parent = nullptr);
    ~ImportModel() override;

    // Imports these files and folders; nothing while an import runs (see canStart()).
    void start(const QStringList& paths);
    // Stops after the photo in hand (the Stop button); the summary follows.
    void stop();

    bool isImporting() const { return import_ != nullptr; }
    bool isStopping() const { return isStopping_; }
    bool canStart() const { return !isImporting(); }
    bool canStop() const { return isImporting() && !isStopping_; }
    // "Reading 2 of 10" while the files are looked at, then "3 of 8" per photo imported.
    QString progressText() const { return progressText_; }
    // The name (without its folder) of the file in hand; empty when none.
    QString currentFileName() const { return currentFileName_; }
    // Of the photos to import, how many are done: 0 to 1.
    double fractionCompleted() const { return fractionCompleted_; }

    // The last import's summary, once it has ended.
    const std::optional<ImportSummary>& summary() const { return summary_; }
    // "Imported 3 photos, 1 already in the diary, 2 refused", with "Stopped. " before it when
    // the person stopped it; empty before the first import ends.
    QString summaryText() const;
    // One line per imported photo with its date and where that came from:
    // "IMG_0001.jpg: 2024-01-31 08:30:00 (from the file name)".
    QStringList importedLines() const;
    // One line per refused file with the reason: "notes.jpg: not a readable JPEG, PNG or HEIC image".
    QStringList refusedLines() const;

    // One line per file that was already in the diary and why it counts as such:
    // "copy.jpg: the same photo is in the diary".
    QStringList alreadyInDiaryLines() const;
    // What a details list shows under its headings, refused files first as they may need the
    // person's attention; groups without lines are left out.
    struct DetailGroup {
        QString heading;
        QStringList lines;
    };
    std::vector<DetailGroup> detailGroups() const;

    static QString dateSourceText(ImportDateSource source);

signals:
    void isImportingChanged();
    void isStoppingChanged();
    void progressChanged();
    void summaryChanged();
    // The import has ended (also when stopped); summary() holds what it did.
    void finished();

private:
    void setProgress(const QString& text, const QString& fileName, double fraction);
    void setStopping(bool stopping);
    void ended(const ImportSummary& summary);

    std::unique_ptr<ImportDestination> destination_;
    bool isStopping_ = false;
    QString progressText_;
    QString currentFileName_;
    double fractionCompleted_ = 0;
    std::optional<ImportSummary> summary_;
    // Declared after the destination it adds to, so it goes first.
    std::unique_ptr<PhotoImport> import_;
};

}  // namespace dayloom
