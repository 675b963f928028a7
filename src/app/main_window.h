#pragma once

#include "app/mac_root_view_model.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolBar;

namespace dayloom {

class PhotoStore;

// The main window "mainApp": a sidebar of sections beside the chosen section's screen. It draws
// what MacRootViewModel decides. Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(PhotoStore& store, QWidget* parent = nullptr);

    MacRootViewModel& model() { return model_; }

private:
    QWidget* createSidebar();
    QWidget* createPlaceholder(MacSection section);
    void showSelection();

    PhotoStore& store_;
    MacRootViewModel model_;
    QWidget* sidebar_ = nullptr;
    QListWidget* sectionList_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QToolBar* sectionBar_ = nullptr;
};

}  // namespace dayloom
