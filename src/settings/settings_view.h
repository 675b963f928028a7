#pragma once

#include "platform/autostart_entry.h"
#include "settings/settings_model.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QTimeEdit;

namespace dayloom {

class AlbumPickerView;
class DayloomSettingsForm;
class DayloomSettingsSlider;
class DayloomSettingsToggle;
class PhotoStore;

// The settings section of the main window: draws SettingsModel and hands it the user's changes.
// Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // `cameraBackend` lists the cameras for the Resolution row (the system's when null).
    explicit SettingsView(PhotoStore& store, AutostartEntry autostartEntry = AutostartEntry::forThisProgram(),
                          QWidget* parent = nullptr, CameraBackendFactory cameraBackend = nullptr);
    ~SettingsView() override;

    SettingsModel& model() { return model_; }
    // Whether the screen shows its own "Settings" title: not under a section header that does.
    void setTitleShown(bool shown);
    AlbumPickerView* albumPicker() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createGeneralRows(QList<QWidget*>& rows);
    QWidget* labelledRow(const QString& title, QWidget* value);
    void showStoreValues();
    void showResolutions();
    void showAlbumPicker();
    void showPermissionAlert();
    void showError();

    PhotoStore& store_;
    AutostartEntry autostartEntry_;
    SettingsModel model_;
    DayloomSettingsForm* form_ = nullptr;
    DayloomSettingsToggle* openAtLogin_ = nullptr;
    DayloomSettingsToggle* reminder_ = nullptr;
    QTimeEdit* reminderTime_ = nullptr;
    QPushButton* albumButton_ = nullptr;
    QButtonGroup* cameraChoice_ = nullptr;
    QComboBox* resolution_ = nullptr;
    DayloomSettingsSlider* opacity_ = nullptr;
    DayloomSettingsToggle* hidePhotos_ = nullptr;
    DayloomSettingsToggle* shutterSound_ = nullptr;
    DayloomSettingsToggle* nativeResolution_ = nullptr;
    QLabel* photoCount_ = nullptr;
    QPointer<AlbumPickerView> picker_;
    QPointer<QMessageBox> permissionAlert_;
};

}  // namespace dayloom
