#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace dayloom {

class SettingsModel;

// The album picker without widgets. Its selected album and its presentation are those of the
// settings screen (the picker edits them through `settings`); it keeps the rows it shows, the
// new-album prompt, the creation in progress and the error to show. Main thread only.
class AlbumPickerModel : public QObject {
    Q_OBJECT

public:
    explicit AlbumPickerModel(SettingsModel& settings, QObject* parent = nullptr);

    QStringList albums() const { return albums_; }
    bool isSelected(const QString& title) const;
    bool showNewAlbumAlert() const { return showNewAlbumAlert_; }
    void setShowNewAlbumAlert(bool showing);
    QString newAlbumName() const { return newAlbumName_; }
    void setNewAlbumName(const QString& name);
    bool isCreating() const { return isCreating_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    // The error alert's "OK".
    void dismissError();

    // A row: the album becomes the target, is saved, and the photo list reloads from it.
    void choose(const QString& title);
    // "New Album": an empty prompt.
    void beginNewAlbum();
    // The prompt's "Create": creates the album named by the trimmed text, then chooses it.
    void create();
    // "Cancel" of the picker.
    void cancel();

    // The name "Create" uses: spaces and tabs trimmed at both ends, line breaks kept.
    static QString trimmedAlbumName(const QString& text);

signals:
    void albumsChanged();
    void showNewAlbumAlertChanged();
    void newAlbumNameChanged();
    void isCreatingChanged();
    void errorMessageChanged();

private:
    void setAlbums(QStringList albums);
    void setIsCreating(bool creating);
    void setErrorMessage(std::optional<QString> message);
    void finishCreating(const QString& name, bool success);
    void makeTarget(const QString& title);

    SettingsModel& settings_;
    QStringList albums_;
    bool showNewAlbumAlert_ = false;
    QString newAlbumName_;
    bool isCreating_ = false;
    std::optional<QString> errorMessage_;
};

}  // namespace dayloom
