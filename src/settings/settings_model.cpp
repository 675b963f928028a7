/*
 * Backs the settings screen. It holds the selected album, the list of albums and the accessible
 * cameras, and flags for the album picker, the permission alert and an error message; each setter
 * emits its signal. Most setters pass a value to PhotoStore and then call saveSettings. appear,
 * called when the picker is shown, takes the selected album from the store and reloads the album
 * list. It creates the camera backend on first use and lists the cameras. The resolution methods
 * work on the camera that matches the default camera position, or on the first camera if none
 * matches.
 */
#include "settings/settings_model.h"

#include "platform/async.h"
#include "platform/autostart_entry.h"
#include "platform/paths.h"
#include "platform/qt_camera_backend.h"
#include "store/photo_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace dayloom {
namespace {

// The default album heads every album list.
const QString kDefaultAlbum = QStringLiteral("Dayloom");

}  // namespace

QStringList albumTitleList(const QStringList& albumNames)
{
    // ["Trips", "", "Dayloom", "Trips"] gives ["Dayloom", "Trips", "Untitled Album"]: empty names
    // get the translated title, and any repeat, including a second empty name, is dropped.
    QStringList titles{kDefaultAlbum};
    QSet<QString> seen{kDefaultAlbum};
    for (const QString& name : albumNames) {
        const QString title = name.isEmpty() ? QCoreApplication::translate("SettingsView", "Untitled Album") : name;
        if (seen.contains(title))
            continue;
        seen.insert(title);
        titles << title;
    }
    return titles;
}

SettingsModel::SettingsModel(PhotoStore& store, AutostartEntry& autostartEntry, CameraBackendFactory cameraBackend,
                             QObject* parent)
    : QObject(parent),
      store_(store),
      autostartEntry_(autostartEntry),
      selectedAlbum_(kDefaultAlbum),
      availableAlbums_{kDefaultAlbum},
      cameraBackendFactory_(std::move(cameraBackend))
{
    // The row follows the default camera's choice.
    connect(&store_, &PhotoStore::defaultCameraPositionChanged, this, &SettingsModel::resolutionRowChanged);
    // The row also follows a change to the stored resolutions.
    connect(&store_, &PhotoStore::cameraResolutionsChanged, this, &SettingsModel::resolutionRowChanged);
}

SettingsModel::~SettingsModel() = default;

void SettingsModel::setSelectedAlbum(const QString& title)
{
    selectedAlbum_ = title;
    emit selectedAlbumChanged();
}

void SettingsModel::describeAlbumButton(QObject* button) const
{
    const auto describe = [this, button] {
        // Sets the button's accessibleDescription through the Qt property system, so any QObject
        // with that property will do.
        button->setProperty("accessibleDescription", albumButtonAccessibleDescription());
    };
    describe();
    // With the button as the connection's context, the update stops once the button is destroyed.
    connect(this, &SettingsModel::selectedAlbumChanged, button, describe);
}

void SettingsModel::setShowingAlbumPicker(bool showing)
{
    showingAlbumPicker_ = showing;
    // Announced first, so the picker is there for the permission alert that loading may raise.
    emit showingAlbumPickerChanged();
    if (showing)
        appear();
}

void SettingsModel::setShowingPermissionAlert(bool showing)
{
    showingPermissionAlert_ = showing;
    emit showingPermissionAlertChanged();
}

void SettingsModel::setErrorMessage(std::optional<QString> message)
{
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void SettingsModel::appear()
{
    setSelectedAlbum(store_.targetAlbum());
    loadAlbumList();
    if (!cameraBackend_) {
        // Made only once the screen is shown: listing cameras wakes the media stack.
        cameraBackend_ = cameraBackendFactory_ ? cameraBackendFactory_() : std::make_unique<QtCameraBackend>();
        // Cameras plugged in or removed refresh the list.
        connect(cameraBackend_.get(), &CameraBackend::camerasChanged, this, &SettingsModel::listCameras);
    }
    listCameras();
}

void SettingsModel::listCameras()
{
    cameras_.clear();
    for (const CameraDevice& camera : cameraBackend_->cameras()) {
        if (camera.accessible)
            cameras_.append(camera);
    }
    emit resolutionRowChanged();
}

std::optional<CameraDevice> SettingsModel::resolutionCamera() const
{
    if (cameras_.isEmpty())
        return std::nullopt;
    // Any value other than "back" means the front camera, as on the camera screen.
    const CameraPosition position =
        store_.defaultCameraPosition() == QStringLiteral("back") ? CameraPosition::Back : CameraPosition::Front;
    const auto preferred = std::find_if(cameras_.cbegin(), cameras_.cend(),
                                        [&](const CameraDevice& camera) { return camera.position == position; });
    // With a front camera A and a back camera B and the position "back", B is used; with no camera
    // at that position, the first accessible one is.
    return preferred != cameras_.cend() ? *preferred : cameras_.first();
}

QList<CameraFormatCandidate> SettingsModel::resolutionChoices() const
{
    const std::optional<CameraDevice> camera = resolutionCamera();
    return camera ? fluidResolutions(camera->formats) : QList<CameraFormatCandidate>();
}

QSize SettingsModel::chosenResolution() const
{
    const std::optional<CameraDevice> camera = resolutionCamera();
    // The stored choice is looked up by the camera's id, and offeredResolution turns it into a
    // size among the camera's formats.
    return camera ? offeredResolution(camera->formats, store_.cameraResolutions().value(camera->id)) : QSize();
}

void SettingsModel::setResolution(const QSize& size)
{
    const std::optional<CameraDevice> camera = resolutionCamera();
    if (!camera)
        return;
    store_.setCameraResolution(camera->id, size);
    store_.saveSettings();
}

QString SettingsModel::resolutionTitle(const CameraFormatCandidate& choice)
{
    // A choice of 1920 × 1080 at 29.97 fps reads "1920 × 1080 (30 fps)".
    return tr("%1 × %2 (%3 fps)")
        .arg(choice.resolution.width())
        .arg(choice.resolution.height())
        .arg(qRound(choice.maxFrameRate));
}

void SettingsModel::loadAlbumList()
{
    // Albums other than the default one can be chosen only where the Pictures folder can be written.
    if (store_.albumFolders().checkWritable().isEmpty()) {
        fetchAlbumTitles();
        return;
    }
    setAvailableAlbums({kDefaultAlbum});
    // Opening the picker without access explains why it offers nothing but the default album.
    if (showingAlbumPicker_)
        setShowingPermissionAlert(true);
}

void SettingsModel::fetchAlbumTitles()
{
    // Listing albums reads the Pictures folder, which may sit on a slow or network disk.
    runInBackground(
        work_, TaskPriority::UserInitiated, this,
        [albums = store_.sharedAlbumFolders()] { return albumTitleList(albums->albumNames()); },
        [this](QStringList titles) { setAvailableAlbums(std::move(titles)); });
}

void SettingsModel::setAvailableAlbums(QStringList albums)
{
    availableAlbums_ = std::move(albums);
    emit availableAlbumsChanged();
}

void SettingsModel::setDefaultCameraPosition(const QString& position)
{
    store_.setDefaultCameraPosition(position);
    store_.saveSettings();
}

void SettingsModel::setOverlayOpacity(double opacity)
{
    store_.setOverlayOpacity(opacity);
    store_.saveSettings();
}

void SettingsModel::previewOverlayOpacity(double opacity)
{
    // Changes the opacity without saving, for live previews; setOverlayOpacity saves.
    store_.setOverlayOpacity(opacity);
}

void SettingsModel::setHidePhotosInGallery(bool on)
{
    store_.setHidePhotosInGallery(on);
    store_.saveSettings();
}

void SettingsModel::setShutterSoundEnabled(bool on)
{
    store_.setShutterSoundEnabled(on);
    store_.saveSettings();
}

void SettingsModel::setUseNativeResolution(bool on)
{
    store_.setUseNativeResolution(on);
    store_.saveSettings();
}

void SettingsModel::setDailyReminderEnabled(bool on)
{
    store_.setDailyReminderEnabled(on);
    store_.saveSettings();
}

void SettingsModel::setDailyReminderTime(const QTime& time)
{
    // Seconds are dropped: 7:30:45 is stored as 7:30:00.
    store_.setDailyReminderTime(QTime(time.hour(), time.minute()));
    store_.saveSettings();
}

bool SettingsModel::openAtLogin() const
{
    return autostartEntry_.isEnabled();
}

void SettingsModel::setOpenAtLogin(bool on)
{
    QString error;
    // setEnabled fills error when it fails; that text goes into the message.
    if (!autostartEntry_.setEnabled(on, &error))
        setErrorMessage(on ? tr("Could not set Dayloom to open at login: %1").arg(error)
                           : tr("Could not stop Dayloom from opening at login: %1").arg(error));
    // The switch shows what the file system now holds, whether or not the change worked.
    emit openAtLoginChanged();
}

QString SettingsModel::overlayOpacitySuffix(double opacity)
{
    // 0.456 gives 45 and −0.009 gives −0, which prints as "0%".
    const double percent = std::trunc(opacity * 100.0);
    // A value no integer holds has no percentage to show.
    if (!std::isfinite(percent) || std::abs(percent) > 1e15)
        return QStringLiteral("%");
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

QString SettingsModel::photoCountText() const
{
    return QString::number(store_.photos().size());
}

QString SettingsModel::versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    // When no application version is set, "1.0" is shown.
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString SettingsModel::permissionFolder()
{
    // absolutePath gives the folder containing the Pictures folder, not the Pictures folder
    // itself.
    return QFileInfo(picturesDirectory()).absolutePath();
}

}  // namespace dayloom
