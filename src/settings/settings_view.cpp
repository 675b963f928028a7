/*
 * Builds the settings screen as sections of rows on a DayloomSettingsForm, and wires each row's
 * widget to the SettingsModel call that assigns and saves the matching store property. Values flow
 * back the other way: every store change signal reruns showStoreValues, and the model's signals
 * refresh the album button, the login toggle and the Resolution list, and open or close the album
 * picker, the permission alert and the error alert. The constructor fills every widget once at its
 * end, and showEvent tells the model the screen appeared and rereads the login entry. The picker
 * and the permission alert are held by QPointer and delete themselves on close, so at most one of
 * each exists at a time.
 */
#include "settings/settings_view.h"

#include "platform/appearance.h"
#include "platform/error_alert.h"
#include "platform/paths.h"
#include "settings/album_picker_view.h"
#include "settings/dayloom_settings_form.h"
#include "store/photo_store.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace dayloom {
namespace {

// The values PhotoStore keeps as the default camera position; each segment button carries one in
// its "position" property.
const QString kFront = QStringLiteral("front");
const QString kBack = QStringLiteral("back");

}  // namespace

// The header declares autostartEntry_ before model_, so the moved entry exists when model_ is
// built with a reference to it, and it lives as long as the view.
SettingsView::SettingsView(PhotoStore& store, AutostartEntry autostartEntry, QWidget* parent,
                           CameraBackendFactory cameraBackend)
    : QWidget(parent),
      store_(store),
      autostartEntry_(std::move(autostartEntry)),
      model_(store, autostartEntry_, std::move(cameraBackend))
{
    setObjectName(QStringLiteral("settingsScreen"));
    setAccessibleName(tr("Settings"));
    setPalette(accentPalette(palette()));

    // The form gets its parent when the layout below adds it to this widget.
    auto* form = form_ = new DayloomSettingsForm(tr("Settings"));
    // Tab reaches the scrolling form before its rows: named, it is not read as a blank.
    form->setAccessibleName(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    QList<QWidget*> generalRows;
    // The General rows are made first because openAtLogin_, reminder_ and reminderTime_ must exist
    // before the connections and the showStoreValues call at the end of the constructor use them.
    createGeneralRows(generalRows);
    form->addSection(tr("General"), generalRows);

    albumButton_ = new QPushButton;
    albumButton_->setObjectName(QStringLiteral("albumButton"));
    albumButton_->setAccessibleName(tr("Save to Album"));
    // This keeps only the description in step with the album; the button's text is set by the
    // selectedAlbumChanged connection and at the end of the constructor.
    model_.describeAlbumButton(albumButton_);  // the album's title, for screen readers
    // A click only raises the model's flag; the picker itself opens through
    // showingAlbumPickerChanged and showAlbumPicker.
    connect(albumButton_, &QPushButton::clicked, this, [this] { model_.setShowingAlbumPicker(true); });
    form->addSection(tr("Photo Storage"), {labelledRow(tr("Save to Album"), albumButton_)},
                     tr("Each photo is also saved to this album, a folder in your Pictures folder."));

    // A segmented choice: two adjoining exclusive buttons.
    auto* segments = new QWidget;
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    cameraChoice_ = new QButtonGroup(this);
    // The handler reads the store value back from the "position" property, so the shown text can
    // be translated without changing what is saved.
    for (const auto& [text, value] : {std::pair{tr("Front"), kFront}, std::pair{tr("Back"), kBack}}) {
        auto* button = new QToolButton;
        button->setText(text);
        button->setAccessibleName(text);
        button->setAccessibleDescription(tr("Default Camera"));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setMinimumWidth(72);
        button->setProperty("position", value);
        cameraChoice_->addButton(button);
        segmentLayout->addWidget(button);
    }
    // buttonClicked comes from user clicks only, so the setChecked calls in showStoreValues do not
    // write the store again.
    connect(cameraChoice_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { model_.setDefaultCameraPosition(button->property("position").toString()); });
    resolution_ = new QComboBox;
    resolution_->setObjectName(QStringLiteral("resolutionChoice"));
    resolution_->setAccessibleName(tr("Resolution"));
    resolution_->setFocusPolicy(Qt::StrongFocus);
    resolution_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes from user choices only, not from the rebuild in showResolutions; each item's
    // data is its size, an invalid QSize for Automatic.
    connect(resolution_, &QComboBox::activated, this,
            [this](int index) { model_.setResolution(resolution_->itemData(index).toSize()); });
    connect(&model_, &SettingsModel::resolutionRowChanged, this, &SettingsView::showResolutions);
    shutterSound_ = new DayloomSettingsToggle(tr("Shutter Sound"), tr("A click as the photo is taken."));
    connect(shutterSound_, &DayloomSettingsToggle::toggled, &model_, &SettingsModel::setShutterSoundEnabled);
    form->addSection(tr("Camera"),
                     {labelledRow(tr("Default Camera"), segments), labelledRow(tr("Resolution"), resolution_),
                      shutterSound_},
                     tr("Which camera opens when you start a session."));

    // Dragging sends valueDragged to the preview, which writes no file; valueChanged goes to
    // setOverlayOpacity, which assigns and saves.
    opacity_ = new DayloomSettingsSlider(tr("Overlay Opacity"), SettingsModel::kOpacityMinimum,
                                         SettingsModel::kOpacityMaximum, SettingsModel::kOpacityStep,
                                         &SettingsModel::overlayOpacitySuffix);
    connect(opacity_, &DayloomSettingsSlider::valueChanged, &model_, &SettingsModel::setOverlayOpacity);
    connect(opacity_, &DayloomSettingsSlider::valueDragged, &model_, &SettingsModel::previewOverlayOpacity);
    form->addSection(tr("Camera Overlay"), {opacity_});

    hidePhotos_ = new DayloomSettingsToggle(tr("Hide Photos"), tr("Gallery shows placeholders instead of your photos."));
    connect(hidePhotos_, &DayloomSettingsToggle::toggled, &model_, &SettingsModel::setHidePhotosInGallery);
    form->addSection(tr("Privacy"), {hidePhotos_});

    nativeResolution_ = new DayloomSettingsToggle(tr("Native Resolution"),
                                                  tr("HEVC at full sensor resolution. Off uses 1080p H.264."));
    connect(nativeResolution_, &DayloomSettingsToggle::toggled, &model_, &SettingsModel::setUseNativeResolution);
    form->addSection(tr("Export"), {nativeResolution_});

    photoCount_ = new QLabel;
    photoCount_->setAccessibleName(tr("Photos"));
    auto* version = new QLabel(SettingsModel::versionText());
    version->setObjectName(QStringLiteral("versionLabel"));
    // A label named for its row would be read as "Version" alone: the value goes with it.
    version->setAccessibleName(tr("Version"));
    // The description repeats the version text, so a screen reader reads the value along with the
    // name "Version".
    version->setAccessibleDescription(version->text());
    for (QLabel* value : {photoCount_, version})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addSection(tr("About"), {labelledRow(tr("Photos"), photoCount_), labelledRow(tr("Version"), version)});

    // Every one of these signals repaints all the store-backed rows; a store property newly shown
    // here needs its change signal added to this list.
    for (auto signal : {&PhotoStore::targetAlbumChanged, &PhotoStore::overlayOpacityChanged,
                        &PhotoStore::useNativeResolutionChanged, &PhotoStore::hidePhotosInGalleryChanged,
                        &PhotoStore::defaultCameraPositionChanged, &PhotoStore::dailyReminderEnabledChanged,
                        &PhotoStore::dailyReminderTimeChanged, &PhotoStore::photosChanged,
                        &PhotoStore::shutterSoundEnabledChanged})
        connect(&store_, signal, this, &SettingsView::showStoreValues);
    connect(&model_, &SettingsModel::selectedAlbumChanged, this, [this] { albumButton_->setText(model_.selectedAlbum()); });
    // The login state lives in the autostart entry, not in the store, so it has its own signal.
    connect(&model_, &SettingsModel::openAtLoginChanged, this, [this] { openAtLogin_->setOn(model_.openAtLogin()); });
    connect(&model_, &SettingsModel::showingAlbumPickerChanged, this, &SettingsView::showAlbumPicker);
    connect(&model_, &SettingsModel::showingPermissionAlertChanged, this, &SettingsView::showPermissionAlert);
    connect(&model_, &SettingsModel::errorMessageChanged, this, &SettingsView::showError);
    // The first fill; after this, only signals keep the widgets current.
    albumButton_->setText(model_.selectedAlbum());
    showStoreValues();
    showResolutions();
}

SettingsView::~SettingsView() = default;

AlbumPickerView* SettingsView::albumPicker() const
{
    return picker_;
}

void SettingsView::setTitleShown(bool shown)
{
    form_->setTitleShown(shown);
}

void SettingsView::createGeneralRows(QList<QWidget*>& rows)
{
    openAtLogin_ = new DayloomSettingsToggle(tr("Open at Login"), tr("Dayloom starts in the tray when you log in."));
    // Read from the login entry at creation and again in showEvent, not from the store.
    openAtLogin_->setOn(model_.openAtLogin());
    connect(openAtLogin_, &DayloomSettingsToggle::toggled, &model_, &SettingsModel::setOpenAtLogin);

    reminder_ = new DayloomSettingsToggle(tr("Daily Reminder"), tr("A notification when today's photo is still missing."));
    connect(reminder_, &DayloomSettingsToggle::toggled, &model_, &SettingsModel::setDailyReminderEnabled);
    reminderTime_ = new QTimeEdit;
    reminderTime_->setObjectName(QStringLiteral("reminderTime"));
    reminderTime_->setAccessibleName(tr("Reminder Time"));
    reminderTime_->setDisplayFormat(QStringLiteral("HH:mm"));
    // With keyboard tracking off, timeChanged waits until an edit is finished, so typing "0930"
    // saves the store once rather than once per digit.
    reminderTime_->setKeyboardTracking(false);
    connect(reminderTime_, &QTimeEdit::timeChanged, &model_, &SettingsModel::setDailyReminderTime);
    rows << openAtLogin_ << reminder_ << labelledRow(tr("Reminder Time"), reminderTime_);
}

QWidget* SettingsView::labelledRow(const QString& title, QWidget* value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* label = new QLabel(title);
    // The buddy ties the label to its value widget, and the stretch pushes the value to the row's
    // right edge.
    label->setBuddy(value);
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(value);
    return row;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // appear() reloads the album list and shows the target album; the login toggle is reread on
    // every show so it matches the entry as it exists now.
    model_.appear();
    openAtLogin_->setOn(model_.openAtLogin());
}

void SettingsView::showStoreValues()
{
    const QString position = store_.defaultCameraPosition();
    for (QAbstractButton* button : cameraChoice_->buttons()) {
        // Any value other than "back" means the front camera.
        const bool back = button->property("position").toString() == kBack;
        // Position "back" checks only the Back button; any other value, even an empty one, checks
        // only Front.
        button->setChecked(back == (position == kBack));
        // The chosen segment in the accent colour, as styles draw a checked button too faintly.
        QPalette segment = palette();
        if (button->isChecked()) {
            segment.setColor(QPalette::Button, kAccentColor);
            segment.setColor(QPalette::ButtonText, kOnAccentColor);
        }
        button->setPalette(segment);
    }
    opacity_->setValue(store_.overlayOpacity());
    hidePhotos_->setOn(store_.hidePhotosInGallery());
    shutterSound_->setOn(store_.shutterSoundEnabled());
    nativeResolution_->setOn(store_.useNativeResolution());
    reminder_->setOn(store_.dailyReminderEnabled());
    {
        // Blocked, so that showing the store's time does not emit timeChanged and save it back
        // through setDailyReminderTime.
        const QSignalBlocker blocker(reminderTime_);
        reminderTime_->setTime(store_.dailyReminderTime());
    }
    // The time can be edited only while the reminder is on.
    reminderTime_->setEnabled(store_.dailyReminderEnabled());
    photoCount_->setText(model_.photoCountText());
    photoCount_->setAccessibleDescription(photoCount_->text());
}

void SettingsView::showResolutions()
{
    // Blocked, so that clearing and refilling the list emits no index changes while it is rebuilt.
    const QSignalBlocker blocker(resolution_);
    resolution_->clear();
    // Automatic: the camera's own best fluid format, as before any choice.
    resolution_->addItem(tr("Automatic"), QSize());
    for (const CameraFormatCandidate& choice : model_.resolutionChoices())
        resolution_->addItem(SettingsModel::resolutionTitle(choice), choice.resolution);
    // findData gives -1 when the remembered size is not in the list; max(0, -1) selects Automatic
    // at index 0. An invalid remembered size matches Automatic's own data and also gives 0.
    const int chosen = resolution_->findData(model_.chosenResolution());
    resolution_->setCurrentIndex(std::max(0, chosen));
    const std::optional<CameraDevice> camera = model_.resolutionCamera();
    // With no camera only Automatic is listed, the list is disabled, and its description and
    // tooltip read "No camera".
    resolution_->setEnabled(camera.has_value());
    resolution_->setAccessibleDescription(camera ? tr("For %1").arg(camera->description) : tr("No camera"));
    resolution_->setToolTip(resolution_->accessibleDescription());
}

void SettingsView::showAlbumPicker()
{
    // Closing deletes the picker because of WA_DeleteOnClose, and the QPointer then becomes null.
    if (!model_.showingAlbumPicker()) {
        if (picker_)
            picker_->close();
        return;
    }
    // The flag raised again while the picker is open leaves the existing picker as it is.
    if (picker_)
        return;
    picker_ = new AlbumPickerView(model_, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->open();
}

void SettingsView::showPermissionAlert()
{
    if (!model_.showingPermissionAlert() || permissionAlert_)
        return;
    // Parented to the open picker, if there is one, so the window-modal alert blocks the picker
    // rather than the screen behind it.
    QWidget* parent = picker_ ? static_cast<QWidget*>(picker_) : this;
    permissionAlert_ = new QMessageBox(QMessageBox::Information, tr("Folder Access Required"),
                                       tr("Dayloom needs access to your Pictures folder to offer other albums."),
                                       QMessageBox::NoButton, parent);
    permissionAlert_->setInformativeText(
        tr("Dayloom keeps its albums as folders in %1, which it cannot use. Make sure that folder exists and that "
           "you may read and write it.")
            .arg(QDir::toNativeSeparators(picturesDirectory())));
    // Shows the folder that holds the Pictures folder, where its access is seen and changed.
    QPushButton* settings = permissionAlert_->addButton(tr("Show in Files"), QMessageBox::AcceptRole);
    settings->setAccessibleName(settings->text());
    permissionAlert_->addButton(tr("Cancel"), QMessageBox::RejectRole);
    permissionAlert_->setAttribute(Qt::WA_DeleteOnClose);
    permissionAlert_->setWindowModality(Qt::WindowModal);
    // The alert deletes itself on close; lowering the flag here lets the next true value open a
    // new one.
    connect(permissionAlert_, &QMessageBox::finished, this, [this, settings] {
        // The button is captured only to be compared with clickedButton(); the QPointer check
        // comes first.
        if (permissionAlert_ && permissionAlert_->clickedButton() == settings)
            QDesktopServices::openUrl(QUrl::fromLocalFile(SettingsModel::permissionFolder()));
        model_.setShowingPermissionAlert(false);
    });
    permissionAlert_->open();
}

void SettingsView::showError()
{
    const std::optional<QString> message = model_.errorMessage();
    // Clearing the message also emits errorMessageChanged, and that call returns here without
    // opening a second alert.
    if (!message)
        return;
    // The model's message stays set until the callback given to openErrorAlert clears it.
    openErrorAlert(this, *message, [this] { model_.setErrorMessage(std::nullopt); });
}

}  // namespace dayloom
