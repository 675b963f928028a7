#pragma once

#include "platform/async.h"
#include "platform/camera_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>
#include <optional>

namespace dayloom {

class AutostartEntry;
class PhotoStore;

// The settings screen without widgets: its own state (the album shown on "Save to Album", the
// albums offered, which presentations show) and what each row does. Every change of a setting
// is assigned to the store and saved at once. Main thread only.
class SettingsModel : public QObject {
    Q_OBJECT

public:
    // The cameras come from a backend made by `cameraBackend` when the screen is first shown (the
    // system's cameras when null).
    SettingsModel(PhotoStore& store, AutostartEntry& autostartEntry, CameraBackendFactory cameraBackend = nullptr,
                  QObject* parent = nullptr);
    ~SettingsModel() override;

    PhotoStore& store() const { return store_; }

    // --- screen state ---
    QString selectedAlbum() const { return selectedAlbum_; }
    void setSelectedAlbum(const QString& title);
    QStringList availableAlbums() const { return availableAlbums_; }
    // The accessible description of the "Save to Album" button, named for its row: the album's
    // title, which its text shows, so screen readers say "Save to Album, Dayloom".
    QString albumButtonAccessibleDescription() const { return selectedAlbum_; }
    // Gives `button` (any widget: its "accessibleDescription" property) that description, now and
    // whenever the album changes, for as long as both live.
    void describeAlbumButton(QObject* button) const;
    bool showingAlbumPicker() const { return showingAlbumPicker_; }
    // Becoming true reloads the album list first, as showing the screen does.
    void setShowingAlbumPicker(bool showing);
    bool showingPermissionAlert() const { return showingPermissionAlert_; }
    void setShowingPermissionAlert(bool showing);
    // A failure of the General section (the login entry could not be written), for the "Error" alert.
    std::optional<QString> errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> message);

    // The screen has been shown: the album row shows the target album and the list reloads.
    void appear();

    // --- the default camera's resolution ---
    // The cameras as last listed (those this user may open).
    const CameraDeviceList& cameras() const { return cameras_; }
    // The camera the default camera choice opens, as the camera screen picks it: the first of
    // that position, else the first camera; none without cameras.
    std::optional<CameraDevice> resolutionCamera() const;
    // The sizes offered for it at a fluid rate, largest first, each once with its best rate.
    QList<CameraFormatCandidate> resolutionChoices() const;
    // Its remembered size while it still offers it; an invalid size for Automatic.
    QSize chosenResolution() const;
    // Remembers `size` for resolutionCamera() (an invalid size: Automatic) and saves.
    void setResolution(const QSize& size);
    // "1920 × 1080 (30 fps)": the size and its best rate, in whole frames per second.
    static QString resolutionTitle(const CameraFormatCandidate& choice);

    // --- rows; each assigns the store's property and saves the settings ---
    void setDefaultCameraPosition(const QString& position);
    void setOverlayOpacity(double opacity);
    // While the slider is dragged: the overlay follows at once, and the file is written once,
    // by setOverlayOpacity() when the drag ends. A write per step would cost the drag a frame
    // each time (the file is synced to disk).
    void previewOverlayOpacity(double opacity);
    void setHidePhotosInGallery(bool on);
    void setShutterSoundEnabled(bool on);
    void setUseNativeResolution(bool on);
    void setDailyReminderEnabled(bool on);
    void setDailyReminderTime(const QTime& time);

    // "Open at Login" shows whether the login entry exists; switching writes or removes it.
    bool openAtLogin() const;
    void setOpenAtLogin(bool on);

    // --- texts ---
    // The opacity in percent, truncated: 0.4 gives "40%".
    static QString overlayOpacitySuffix(double opacity);
    QString photoCountText() const;
    // The application's version, or "1.0" when it has none.
    static QString versionText();
    // Where the permission alert's button leads: the folder that holds the Pictures folder.
    static QString permissionFolder();

    static constexpr double kOpacityMinimum = 0.1;
    static constexpr double kOpacityMaximum = 1.0;
    static constexpr double kOpacityStep = 0.1;

signals:
    void selectedAlbumChanged();
    void availableAlbumsChanged();
    void showingAlbumPickerChanged();
    void showingPermissionAlertChanged();
    void errorMessageChanged();
    void openAtLoginChanged();
    // The cameras, the default camera or its remembered resolution changed.
    void resolutionRowChanged();

private:
    void loadAlbumList();
    void fetchAlbumTitles();
    void setAvailableAlbums(QStringList albums);
    void listCameras();

    PhotoStore& store_;
    AutostartEntry& autostartEntry_;
    QString selectedAlbum_;
    QStringList availableAlbums_;
    bool showingAlbumPicker_ = false;
    bool showingPermissionAlert_ = false;
    std::optional<QString> errorMessage_;
    CameraBackendFactory cameraBackendFactory_;
    std::unique_ptr<CameraBackend> cameraBackend_;
    CameraDeviceList cameras_;
    WorkerPool work_;  // last: waited for before what its work uses goes
};

// "Dayloom" first, then the album names in the given (ascending) order, each name once; an album
// without a name is "Untitled Album".
QStringList albumTitleList(const QStringList& albumNames);

}  // namespace dayloom
