#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace dayloom {

class ExportCompleteSheetModel;
class ProgressRing;

// The "Export Complete" sheet: the first photo's preview, "Montage Ready", and the ways to keep
// the video — Save to Videos, Share… (a menu of what the desktop offers), Save to File… — and
// Done. It draws ExportCompleteSheetModel and forwards clicks to it. Main thread only.
class ExportCompleteSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kSize{440, 460};

    // Asks where to save the video; returns the chosen path, or an empty string when the user
    // cancelled. The sheet uses the desktop's save dialog unless a test replaces it.
    using SaveLocationChooser = std::function<QString(QWidget* parent, const QString& proposedPath)>;

    explicit ExportCompleteSheet(ExportCompleteSheetModel& model, QWidget* parent = nullptr);

    void setSaveLocationChooser(SaveLocationChooser chooser) { chooseSaveLocation_ = std::move(chooser); }
    // Closes the sheet for its presenter.
    void dismiss();

signals:
    // The sheet was closed by Escape or the window's close button (not by its presenter).
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void refresh();
    QIcon actionIcon(const QString& symbol) const;
    void share();
    void saveToFile();

    ExportCompleteSheetModel& model_;
    QPushButton* saveToVideos_ = nullptr;
    ProgressRing* savingIndicator_ = nullptr;
    QPushButton* share_ = nullptr;
    QPushButton* saveToFile_ = nullptr;
    QPushButton* done_ = nullptr;
    SaveLocationChooser chooseSaveLocation_;
    bool dismissing_ = false;
};

}  // namespace dayloom
