#pragma once

#include "app/main_window_model.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolBar;

namespace dayloom {

class ExportSheetPresenter;
class GalleryModel;
class PhotoStore;

// The main window "mainApp": a sidebar of sections beside the chosen section's screen. It draws
// what MainWindowModel decides. Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(PhotoStore& store, QWidget* parent = nullptr);

    MainWindowModel& model() { return model_; }
    // Presents the export sheets over this window (the library's Export).
    ExportSheetPresenter& exportSheets() { return *exportSheets_; }

private:
    QWidget* createSidebar();
    QWidget* createPlaceholder(Section section);
    void showSelection();

    PhotoStore& store_;
    MainWindowModel model_;
    QWidget* sidebar_ = nullptr;
    QListWidget* sectionList_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QToolBar* sectionBar_ = nullptr;
    GalleryModel* exportHost_ = nullptr;
    ExportSheetPresenter* exportSheets_ = nullptr;
};

}  // namespace dayloom
