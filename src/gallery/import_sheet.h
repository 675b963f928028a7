#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace dayloom {

class ImportModel;

// The window-modal sheet of an import: while it runs, "3 of 10", the file in hand, a progress bar
// and Stop; once it has ended, what it did ("Imported 3 photos, 1 already in the diary, 2
// refused") with a details list under headings: each refused file and its reason, each file already
// in the diary and why, each imported photo and where its date came from; and Done. It shows what
// ImportModel says and only calls stop() on it. Main thread only.
class ImportSheet : public QDialog {
    Q_OBJECT

public:
    explicit ImportSheet(ImportModel& model, QWidget* parent = nullptr);

    // Whether the summary (rather than the progress) is on screen.
    bool showsSummary() const;
    QListWidget* details() const { return details_; }

    // Escape while an import runs stops it instead of hiding it; the summary still follows.
    void reject() override;

private:
    void refreshProgress();
    void refreshSummary();

    ImportModel& model_;
    QStackedWidget* pages_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* currentFile_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* summaryText_ = nullptr;
    QPushButton* showDetails_ = nullptr;
    QListWidget* details_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace dayloom
