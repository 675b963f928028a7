#pragma once

#include "settings/album_picker_model.h"

#include <QDialog>
#include <QPointer>

class QInputDialog;
class QPushButton;
class QVBoxLayout;

namespace dayloom {

class SettingsModel;

// The album picker sheet (380 × 480): "New Album", the albums with a check on the selected one,
// and Cancel. It draws AlbumPickerModel. Main thread only.
class AlbumPickerView : public QDialog {
    Q_OBJECT

public:
    AlbumPickerView(SettingsModel& settings, QWidget* parent = nullptr);
    ~AlbumPickerView() override;

    AlbumPickerModel& model() { return model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showAlbums();
    void showNewAlbumPrompt();
    void showCreating();
    void showError();

    SettingsModel& settings_;
    AlbumPickerModel model_;
    QVBoxLayout* albumRows_ = nullptr;
    QPushButton* newAlbumButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QWidget* creatingOverlay_ = nullptr;
    QPointer<QInputDialog> prompt_;
};

}  // namespace dayloom
