/*
 * Builds the main window from a sidebar, a section header and a stack of section screens, then
 * draws whatever MainWindowModel selects. Sidebar rows, Ctrl+number shortcuts, header buttons, the
 * gallery and the camera's dismiss action all call setSelection. The model's two signals run
 * showSelection, which switches the stacked page, builds or tears down the camera view, shows the
 * matching toolbars and refreshes the header and window titles. The stack pages and the sidebar
 * rows both follow kAllSections order, so one index serves both.
 */
#include "app/main_window.h"

#include "export/export_sheet_presenter.h"
#include "gallery/eye_detection_sheet.h"
#include "gallery/gallery_model.h"
#include "gallery/gallery_view.h"
#include "camera/camera_view.h"
#include "platform/appearance.h"
#include "settings/settings_view.h"
#include "store/photo_store.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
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

    // The window takes the accent palette itself as well, so its own selections use the accent
    // colour.
    setPalette(accentPalette(palette()));

    // Pages are added in kAllSections order, so a section's position in kAllSections is its page
    // index; showSelection relies on this.
    detail_ = new QStackedWidget;
    detail_->setObjectName(QStringLiteral("sectionDetail"));
    for (Section section : kAllSections) {
        if (section == Section::Library) {
            // The gallery must exist before createSectionHeader runs below, because the header
            // places the gallery's tool bar and measures its height.
            gallery_ = new GalleryView(store_);
            // The section header shows its title, subtitle and actions.
            gallery_->setTitleShown(false);
            detail_->addWidget(gallery_);
        } else if (section == Section::Camera) {
            // The camera page starts empty; updateCameraScreen adds the camera view only while the
            // Camera section is shown.
            detail_->addWidget(createCameraPage());
        } else if (section == Section::Settings) {
            auto* settings = new SettingsView(store_, AutostartEntry::forThisProgram(), nullptr, cameraBackend_);
            settings->setTitleShown(false);
            detail_->addWidget(settings);
        } else {
            // Any section not named above gets a page with its icon and title, so the page indexes
            // still line up with kAllSections.
            detail_->addWidget(createPlaceholder(section));
        }
    }

    // The content column: the section's header above its screen.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sectionContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(createSectionHeader());
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setForegroundRole(QPalette::Mid);
    contentLayout->addWidget(rule);
    // Stretch 1 gives the section screen all the height left under the header and the rule.
    contentLayout->addWidget(detail_, 1);

    auto* splitter = new QSplitter;
    // Neither column can be dragged down to nothing; the sidebar's 200 minimum width also holds.
    splitter->setChildrenCollapsible(false);
    sidebar_ = createSidebar();
    splitter->addWidget(sidebar_);
    splitter->addWidget(content);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The starting widths of 220 and 880 add up to the 1100-wide window set above.
    splitter->setSizes({220, 880});
    setCentralWidget(splitter);

    // Keyboard access to the sections, in sidebar order.
    for (int index = 0; index < int(kAllSections.size()); ++index) {
        // The actions are added to the window itself, so their shortcuts work while the sidebar is
        // hidden, as it is in the camera.
        auto* shortcut = new QAction(this);
        shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)));
        connect(shortcut, &QAction::triggered, this, [this, index] { model_.setSelection(kAllSections[index]); });
        addAction(shortcut);
    }

    // The library's Export presents the export sheets, which follow the library's hand-over
    // between them.
    exportSheets_ = new ExportSheetPresenter(gallery_->model(), store_, this);
    exportSheets_->setReviewOpener([this](QWidget* sheet, const PhotoList& photos) {
        EyeDetectionSheet::openReview(photos, store_, sheet);
    });
    // The gallery's "take photo" opens the Camera section, which also hides the sidebar.
    connect(gallery_, &GalleryView::takePhotoRequested, this, [this] { model_.setSelection(Section::Camera); });
    // The library header's texts follow the gallery model and the stored photos, so a change to
    // either redraws them.
    connect(&gallery_->model(), &GalleryModel::textsChanged, this, &MainWindow::showHeaderTexts);
    connect(&store_, &PhotoStore::photosChanged, this, &MainWindow::showHeaderTexts);

    // Both model signals redraw everything. The direct call draws the starting Library selection,
    // because the model emits nothing when it is constructed.
    connect(&model_, &MainWindowModel::selectionChanged, this, &MainWindow::showSelection);
    connect(&model_, &MainWindowModel::sidebarVisibleChanged, this, &MainWindow::showSelection);
    showSelection();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags are taken only while the library shows and the gallery accepts the data. An unaccepted
    // enter means Qt delivers no drop to the window.
    if (model_.shownSection() == Section::Library && gallery_->acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // The drop counts as accepted only when the gallery's import succeeds.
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
    // The rows are added in kAllSections order, so the row number equals the section's index.
    for (Section section : kAllSections)
        sectionList_->addItem(new QListWidgetItem(symbolicIcon(symbolName(section)), title(section)));
    connect(sectionList_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1, from a cleared list, is ignored, so clearing the list never changes the
        // selection.
        if (row >= 0 && row < int(kAllSections.size()))
            model_.setSelection(kAllSections[row]);
    });
    layout->addWidget(sectionList_);
    return sidebar;
}

QWidget* MainWindow::createSectionHeader()
{
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("sectionHeader"));
    auto* layout = new QHBoxLayout(header_);
    layout->setContentsMargins(16, 10, 12, 8);
    layout->setSpacing(12);

    // In the camera, whose sidebar is hidden, these lead back to the other sections.
    sectionBar_ = new QToolBar(QStringLiteral("Sections"));
    sectionBar_->setObjectName(QStringLiteral("sectionBar"));
    sectionBar_->setMovable(false);
    sectionBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The Camera itself is left out, since these buttons show only while the camera is on screen.
    for (Section section : {Section::Library, Section::Settings}) {
        QAction* action = sectionBar_->addAction(symbolicIcon(symbolName(section)), title(section));
        connect(action, &QAction::triggered, this, [this, section] { model_.setSelection(section); });
        if (QWidget* button = sectionBar_->widgetForAction(action)) {
            button->setAccessibleName(action->text());
            // TabFocus lets the buttons be reached by keyboard without taking focus when clicked.
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    // The camera screen's own actions; its screen adds them while it is shown.
    cameraBar_ = new QToolBar(QStringLiteral("Camera"));
    cameraBar_->setObjectName(QStringLiteral("cameraBar"));
    cameraBar_->setMovable(false);
    cameraBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The gallery's tool bar is placed inside the header, not as a main window tool bar, so it
    // must not be dragged out.
    gallery_->toolBar()->setMovable(false);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    headerTitle_ = new QLabel;
    headerTitle_->setObjectName(QStringLiteral("sectionTitle"));
    QFont titleFont = headerTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::Bold);
    headerTitle_->setFont(titleFont);
    // Reserves a full line of the title font even while the text is empty.
    headerTitle_->setMinimumHeight(QFontMetrics(titleFont).height());
    headerSubtitle_ = new QLabel;
    headerSubtitle_->setObjectName(QStringLiteral("sectionSubtitle"));
    // The placeholder-text role draws the subtitle dimmer than the title.
    headerSubtitle_->setForegroundRole(QPalette::PlaceholderText);
    // The same height in every section, with or without a subtitle.
    headerSubtitle_->setMinimumHeight(headerSubtitle_->fontMetrics().height());
    texts->addWidget(headerTitle_);
    texts->addWidget(headerSubtitle_);

    // The way back first, the section's own actions at the far end; only the shown section's
    // show.
    layout->addWidget(sectionBar_, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addWidget(gallery_->toolBar(), 0, Qt::AlignVCenter);
    layout->addWidget(cameraBar_, 0, Qt::AlignVCenter);
    // As tall in every section as beside the library's actions, so no screen starts higher or
    // lower than another.
    const int tallest = std::max(texts->sizeHint().height(), gallery_->toolBar()->sizeHint().height());
    header_->setMinimumHeight(tallest + layout->contentsMargins().top() + layout->contentsMargins().bottom());
    return header_;
}

QWidget* MainWindow::createCameraPage()
{
    cameraPage_ = new QWidget;
    cameraPage_->setObjectName(QStringLiteral("cameraScreen"));
    // The black window colour fills the page around the camera view, and zero margins let the view
    // reach the edges.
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
    // Both branches check cameraView_, so repeated calls with the same flag do nothing: one view
    // at most, built anew after each removal.
    if (shown && !cameraView_) {
        cameraView_ = new CameraView(store_, cameraBackend_, true, false);
        // Dismissing the camera returns to the library, which also shows the sidebar again.
        cameraView_->model().setOnDismiss([this] { model_.setSelection(Section::Library); });
        // Reached by Tab like the library's actions: the way back to the other sections, these
        // two, then the camera's own controls.
        for (QAction* action : {cameraView_->overlayAction(), cameraView_->switchAction()}) {
            cameraBar_->addAction(action);
            if (QWidget* button = cameraBar_->widgetForAction(action))
                button->setFocusPolicy(Qt::TabFocus);
        }
        cameraPage_->layout()->addWidget(cameraView_);
    } else if (!shown && cameraView_) {
        // Hidden at once (its session stops), destroyed once the event that led here is done.
        cameraView_->hide();
        cameraView_->deleteLater();
        // The pointer is cleared at once, so cameraView() returns null and the next showing builds
        // a fresh view, while the old one waits for deleteLater.
        cameraView_ = nullptr;
    }
}

QWidget* MainWindow::createPlaceholder(Section section)
{
    auto* page = new QWidget;
    // For example, the Settings placeholder is named "settingsScreen".
    page->setObjectName(rawValue(section) + QStringLiteral("Screen"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = new QLabel;
    // The icon is 48 by 48 logical pixels, drawn at the screen's device pixel ratio so it stays
    // sharp.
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
    // The shown section is looked up in kAllSections to find the index of its stack page and
    // sidebar row.
    const int index = int(std::find(kAllSections.begin(), kAllSections.end(), shown) - kAllSections.begin());
    // The camera view is built before its page becomes current, and removed when another section's
    // page takes over.
    updateCameraScreen(shown == Section::Camera);
    detail_->setCurrentIndex(index);
    {
        // Blocking the list's signals keeps this redraw from calling setSelection back through
        // currentRowChanged.
        const QSignalBlocker blocker(sectionList_);
        // With no selection, the library shows but no row is highlighted.
        sectionList_->setCurrentRow(model_.selection() ? index : -1);
    }
    sidebar_->setVisible(model_.sidebarVisible());
    // The way back and the camera's actions show together, only in the camera.
    sectionBar_->setVisible(model_.showsSectionButtons());
    cameraBar_->setVisible(model_.showsSectionButtons());
    gallery_->toolBar()->setVisible(shown == Section::Library);
    showHeaderTexts();
    // For example, the camera gives "Camera — Take your daily photo — Dayloom".
    setWindowTitle(model_.windowTitle());
}

void MainWindow::showHeaderTexts()
{
    const bool library = model_.shownSection() == Section::Library;
    const QString title = library ? gallery_->model().title() : model_.detailTitle();
    // The library's subtitle is computed from the current time, so it is refreshed whenever the
    // header texts are redrawn.
    const QString subtitle = library ? gallery_->model().subtitle(QDateTime::currentDateTime()) : model_.headerSubtitle();
    headerTitle_->setText(title);
    // The accessible names repeat the visible texts, so screen readers announce the same title and
    // subtitle.
    headerTitle_->setAccessibleName(title);
    headerSubtitle_->setText(subtitle);
    headerSubtitle_->setAccessibleName(subtitle);
}

}  // namespace dayloom
