/*
 * Backs the album picker. It mirrors the settings' album list and holds the new-album prompt's
 * state. It runs an album creation through the store, then makes the chosen or created album the
 * store's target and closes the picker. Every setter emits its change signal even when the value
 * is unchanged.
 */
#include "settings/album_picker_model.h"

#include "settings/settings_model.h"
#include "store/photo_store.h"

namespace dayloom {

AlbumPickerModel::AlbumPickerModel(SettingsModel& settings, QObject* parent)
    : QObject(parent), settings_(settings), albums_(settings.availableAlbums())
{
    // Replaces the list whole, so an album added locally by finishCreating disappears if the
    // settings later publish a list without it.
    connect(&settings_, &SettingsModel::availableAlbumsChanged, this,
            [this] { setAlbums(settings_.availableAlbums()); });
}

bool AlbumPickerModel::isSelected(const QString& title) const
{
    return title == settings_.selectedAlbum();
}

void AlbumPickerModel::setShowNewAlbumAlert(bool showing)
{
    showNewAlbumAlert_ = showing;
    emit showNewAlbumAlertChanged();
}

void AlbumPickerModel::setNewAlbumName(const QString& name)
{
    newAlbumName_ = name;
    emit newAlbumNameChanged();
}

void AlbumPickerModel::dismissError()
{
    setErrorMessage(std::nullopt);
}

void AlbumPickerModel::choose(const QString& title)
{
    makeTarget(title);
}

void AlbumPickerModel::beginNewAlbum()
{
    setNewAlbumName(QString());
    setShowNewAlbumAlert(true);
}

void AlbumPickerModel::create()
{
    // The prompt closes first, even when the name is blank or a creation is already running; in
    // those cases nothing else happens.
    setShowNewAlbumAlert(false);
    const QString name = trimmedAlbumName(newAlbumName_);
    if (name.isEmpty() || isCreating_)
        return;
    setIsCreating(true);
    // isCreating stays true until the store's callback reaches finishCreating, which blocks a
    // second create in the meantime.
    settings_.store().createAlbum(name, this, [this, name](bool success) { finishCreating(name, success); });
}

void AlbumPickerModel::cancel()
{
    settings_.setShowingAlbumPicker(false);
}

QString AlbumPickerModel::trimmedAlbumName(const QString& text)
{
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs count as blank: " \tTrip\n " becomes "Trip\n".
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

void AlbumPickerModel::setAlbums(QStringList albums)
{
    albums_ = std::move(albums);
    emit albumsChanged();
}

void AlbumPickerModel::setIsCreating(bool creating)
{
    isCreating_ = creating;
    emit isCreatingChanged();
}

void AlbumPickerModel::setErrorMessage(std::optional<QString> message)
{
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void AlbumPickerModel::finishCreating(const QString& name, bool success)
{
    setIsCreating(false);
    if (!success) {
        setErrorMessage(tr("Could not create album \"%1\". Check your access to the Pictures folder.").arg(name));
        return;
    }
    // Skipped when the settings have already published the new album.
    if (!albums_.contains(name)) {
        QStringList albums = albums_;
        // The new album goes second, after the first row, or first in an empty list: ["A","B"]
        // becomes ["A",name,"B"].
        albums.insert(albums.isEmpty() ? 0 : 1, name);
        setAlbums(std::move(albums));
    }
    makeTarget(name);
}

void AlbumPickerModel::makeTarget(const QString& title)
{
    settings_.setSelectedAlbum(title);
    PhotoStore& store = settings_.store();
    // The target is set and saved before loadPhotos, so the reload reads from the new album.
    store.setTargetAlbum(title);
    store.saveSettings();
    store.loadPhotos();
    settings_.setShowingAlbumPicker(false);
}

}  // namespace dayloom
