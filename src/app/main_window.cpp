#include "app/main_window.h"

#include "export/export_sheet_presenter.h"
#include "gallery/gallery_model.h"
#include "gallery/gallery_view.h"
#include "camera/camera_view.h"
#include "platform/appearance.h"
#include "settings/settings_view.h"
#include "store/photo_store.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace dayloom {

MainWindow::MainWindow(PhotoStore& store, CameraBackendFactory cameraBackend, QWidget* parent)
    : QMainWindow(parent), store_(store), cameraBackend_(std::move(cameraBackend))
{
    setObjectName(QStringLiteral("mainApp"));
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Dayloom"));
    resize(1100, 760);

    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, kAccentColor);
    setPalette(tinted);

    detail_ = new QStackedWidget;
    for (Section section : kAllSections) {
        if (section == Section::Library) {
            gallery_ = new GalleryView(store_);
            detail_->addWidget(gallery_);
        } else if (section == Section::Camera) {
            detail_->addWidget(createCameraPage());
        } else if (section == Section::Settings) {
            detail_->addWidget(new SettingsView(store_, AutostartEntry::forThisProgram(), nullptr, cameraBackend_));
        } else {
            detail_->addWidget(createPlaceholder(section));
        }
    }

    auto* splitter = new QSplitter;
    splitter->setChildrenCollapsible(false);
    sidebar_ = createSidebar();
    splitter->addWidget(sidebar_);
    splitter->addWidget(detail_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 880});
    setCentralWidget(splitter);

    // In the camera, whose sidebar is hidden, these lead back to the other sections.
    sectionBar_ = addToolBar(QStringLiteral("Sections"));
    sectionBar_->setObjectName(QStringLiteral("sectionBar"));
    sectionBar_->setMovable(false);
    sectionBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (Section section : {Section::Library, Section::Settings}) {
        QAction* action = sectionBar_->addAction(symbolicIcon(symbolName(section)), title(section));
        connect(action, &QAction::triggered, this, [this, section] { model_.setSelection(section); });
    }

    // The camera screen's own actions, at the far end of the same row.
    cameraBar_ = addToolBar(QStringLiteral("Camera"));
    cameraBar_->setObjectName(QStringLiteral("cameraBar"));
    cameraBar_->setMovable(false);
    cameraBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    cameraBar_->addWidget(spacer);

    // Keyboard access to the sections, in sidebar order.
    for (int index = 0; index < int(kAllSections.size()); ++index) {
        auto* shortcut = new QAction(this);
        shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)));
        connect(shortcut, &QAction::triggered, this, [this, index] { model_.setSelection(kAllSections[index]); });
        addAction(shortcut);
    }

    // The library's own actions, shown while the library is the section on screen; its Export
    // presents the export sheets, which follow the library's hand-over between them.
    addToolBar(gallery_->toolBar());
    exportSheets_ = new ExportSheetPresenter(gallery_->model(), store_, this);
    connect(gallery_, &GalleryView::takePhotoRequested, this, [this] { model_.setSelection(Section::Camera); });

    connect(&model_, &MainWindowModel::selectionChanged, this, &MainWindow::showSelection);
    connect(&model_, &MainWindowModel::sidebarVisibleChanged, this, &MainWindow::showSelection);
    showSelection();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (model_.shownSection() == Section::Library && gallery_->acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (model_.shownSection() == Section::Library && gallery_->importDrop(event->mimeData()))
        event->acceptProposedAction();
}

QWidget* MainWindow::createSidebar()
{
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(200);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(8, 12, 8, 8);
    auto* heading = new QLabel(QStringLiteral("Dayloom"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    sectionList_ = new QListWidget;
    sectionList_->setObjectName(QStringLiteral("sectionList"));
    sectionList_->setFrameShape(QFrame::NoFrame);
    sectionList_->setIconSize(QSize(20, 20));
    for (Section section : kAllSections)
        sectionList_->addItem(new QListWidgetItem(symbolicIcon(symbolName(section)), title(section)));
    connect(sectionList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(kAllSections.size()))
            model_.setSelection(kAllSections[row]);
    });
    layout->addWidget(sectionList_);
    return sidebar;
}

QWidget* MainWindow::createCameraPage()
{
    cameraPage_ = new QWidget;
    cameraPage_->setObjectName(QStringLiteral("cameraScreen"));
    cameraPage_->setAutoFillBackground(true);
    QPalette black = cameraPage_->palette();
    black.setColor(QPalette::Window, Qt::black);
    cameraPage_->setPalette(black);
    auto* layout = new QVBoxLayout(cameraPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    return cameraPage_;
}

void MainWindow::updateCameraScreen(bool shown)
{
    if (shown && !cameraView_) {
        cameraView_ = new CameraView(store_, cameraBackend_, true, false);
        cameraView_->model().setOnDismiss([this] { model_.setSelection(Section::Library); });
        cameraBar_->addAction(cameraView_->overlayAction());
        cameraBar_->addAction(cameraView_->switchAction());
        cameraPage_->layout()->addWidget(cameraView_);
    } else if (!shown && cameraView_) {
        // Hidden at once (its session stops), destroyed once the event that led here is done.
        cameraView_->hide();
        cameraView_->deleteLater();
        cameraView_ = nullptr;
    }
}

QWidget* MainWindow::createPlaceholder(Section section)
{
    auto* page = new QWidget;
    page->setObjectName(rawValue(section) + QStringLiteral("Screen"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(symbolicIcon(symbolName(section)).pixmap(QSize(48, 48), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = new QLabel(title(section));
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addStretch();
    return page;
}

void MainWindow::showSelection()
{
    const Section shown = model_.shownSection();
    const int index = int(std::find(kAllSections.begin(), kAllSections.end(), shown) - kAllSections.begin());
    updateCameraScreen(shown == Section::Camera);
    detail_->setCurrentIndex(index);
    {
        const QSignalBlocker blocker(sectionList_);
        sectionList_->setCurrentRow(model_.selection() ? index : -1);
    }
    sidebar_->setVisible(model_.sidebarVisible());
    sectionBar_->setVisible(model_.showsSectionButtons());
    gallery_->toolBar()->setVisible(shown == Section::Library);
    cameraBar_->setVisible(model_.showsSectionButtons());
    setWindowTitle(model_.windowTitle());
}

}  // namespace dayloom
