#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QLabel;
class QStackedWidget;
class QToolBar;
class QTimer;

namespace dayloom {

class GalleryCollageWidget;
class GalleryModel;
class ImportModel;
class PhotoStore;

// The library screen: title and subtitle, the month collages (or "No Photos Yet"), the toolbar
// the main window shows in the library's section header, and the dialogs, viewer and eye sheet it
// presents. It draws what GalleryModel decides. Main thread only.
class GalleryView : public QWidget {
    Q_OBJECT

public:
    explicit GalleryView(PhotoStore& store, QWidget* parent = nullptr);
    ~GalleryView() override;

    GalleryModel& model() const { return *model_; }
    GalleryCollageWidget& collage() const { return *collage_; }
    // The screen's actions; the main window shows this bar in the library's section header.
    QToolBar* toolBar() const { return toolBar_; }
    // Whether the screen shows its own title and subtitle above the collages: not where a section
    // header shows them (GalleryModel's title() and subtitle()) with the toolbar beside them.
    void setTitleShown(bool shown);
    ImportModel& importModel() const { return *importModel_; }

    // Imports these files and folders into the diary, showing the import sheet; nothing while an
    // import runs. What "Import Photos…" and dropping files on the library lead to.
    void importPaths(const QStringList& paths);
    // "Import Photos…": a file dialog for photos, with "Choose Folder…" for a whole folder.
    void chooseFilesToImport();
    void chooseFolderToImport();

    // Whether a drag carries only local files and folders, and no import runs: what a drop on
    // the library (or the window around it) imports.
    bool acceptsDrop(const QMimeData* mime) const;
    // Imports what a drop carries, when acceptsDrop(); returns whether it did.
    bool importDrop(const QMimeData* mime);

signals:
    // The empty library's "Take Photo".
    void takePhotoRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildToolBar();
    QWidget* createEmptyPlaceholder();
    void refreshSections();
    void refreshTexts();
    void refreshToolBar();
    void presentDeleteSelection();
    void presentSingleDelete();
    void presentViewer();
    void presentEyeDetection();

    std::unique_ptr<GalleryModel> model_;
    std::unique_ptr<ImportModel> importModel_;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QStackedWidget* content_ = nullptr;
    GalleryCollageWidget* collage_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    // Normal mode
    QAction* export_ = nullptr;
    QAction* select_ = nullptr;
    QAction* more_ = nullptr;
    QAction* hidePhotos_ = nullptr;
    QAction* refresh_ = nullptr;
    QAction* import_ = nullptr;
    QAction* importFolder_ = nullptr;
    // Selection mode
    QAction* cancel_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* delete_ = nullptr;
    QTimer* sectionsTimer_ = nullptr;
};

}  // namespace dayloom
