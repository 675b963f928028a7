#pragma once

#include "app/main_window_model.h"
#include "platform/camera_backend.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolBar;

namespace dayloom {

class ExportSheetPresenter;
class GalleryView;
class CameraView;
class PhotoStore;

// The main window "mainApp": a sidebar of sections beside the chosen section's screen, which sits
// under its section header (title, subtitle and the section's actions), as in GNOME and KDE
// applications. Nothing sits above the sidebar, so it stays where it is whatever the section. It
// draws what MainWindowModel decides. Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `cameraBackend` makes the camera of the Camera section (empty: the system's cameras).
    explicit MainWindow(PhotoStore& store, CameraBackendFactory cameraBackend = nullptr,
                        QWidget* parent = nullptr);

    // The Camera section's screen while the section is shown.
    CameraView* cameraView() const { return cameraView_; }

    MainWindowModel& model() { return model_; }
    // Presents the export sheets over this window (the library's Export).
    ExportSheetPresenter& exportSheets() { return *exportSheets_; }
    GalleryView& gallery() const { return *gallery_; }

protected:
    // Files dropped anywhere on the window while the library shows (the sidebar, the toolbar)
    // are imported as if dropped on the library itself.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* createSidebar();
    QWidget* createSectionHeader();
    QWidget* createPlaceholder(Section section);
    QWidget* createCameraPage();
    void showSelection();
    // The header's title and subtitle for the section on screen (the library's follow its model).
    void showHeaderTexts();
    // Builds the camera screen when the Camera section is shown and removes it (ending its
    // camera session) when another section is.
    void updateCameraScreen(bool shown);

    PhotoStore& store_;
    MainWindowModel model_;
    QWidget* sidebar_ = nullptr;
    QListWidget* sectionList_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerSubtitle_ = nullptr;
    QToolBar* sectionBar_ = nullptr;
    ExportSheetPresenter* exportSheets_ = nullptr;
    GalleryView* gallery_ = nullptr;
    CameraBackendFactory cameraBackend_;
    QWidget* cameraPage_ = nullptr;
    QToolBar* cameraBar_ = nullptr;
    CameraView* cameraView_ = nullptr;
};

}  // namespace dayloom
