#include "app/main_window.h"

#include "export/export_sheet_presenter.h"
#include "gallery/gallery_model.h"
#include "platform/appearance.h"
#include "store/photo_store.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace dayloom {

MainWindow::MainWindow(PhotoStore& store, QWidget* parent) : QMainWindow(parent), store_(store)
{
    setObjectName(QStringLiteral("mainApp"));
    setWindowTitle(QStringLiteral("Dayloom"));
    resize(1100, 760);

    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, kAccentColor);
    setPalette(tinted);

    detail_ = new QStackedWidget;
    for (Section section : kAllSections)
        detail_->addWidget(createPlaceholder(section));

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
        QAction* action = sectionBar_->addAction(symbolIcon(symbolName(section)), title(section));
        connect(action, &QAction::triggered, this, [this, section] { model_.setSelection(section); });
    }

    // Keyboard access to the sections, in sidebar order.
    for (int index = 0; index < int(kAllSections.size()); ++index) {
        auto* shortcut = new QAction(this);
        shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)));
        connect(shortcut, &QAction::triggered, this, [this, index] { model_.setSelection(kAllSections[index]); });
        addAction(shortcut);
    }

    // The export of the whole diary, until the library screen offers it from its toolbar.
    exportHost_ = new GalleryModel(store_, this);
    exportSheets_ = new ExportSheetPresenter(*exportHost_, store_, this);
    QAction* exportMontage = menuBar()->addMenu(tr("&File"))->addAction(tr("Export Montage…"));
    exportMontage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(exportMontage, &QAction::triggered, exportSheets_, &ExportSheetPresenter::present);

    connect(&model_, &MainWindowModel::selectionChanged, this, &MainWindow::showSelection);
    connect(&model_, &MainWindowModel::sidebarVisibleChanged, this, &MainWindow::showSelection);
    showSelection();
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
        sectionList_->addItem(new QListWidgetItem(symbolIcon(symbolName(section)), title(section)));
    connect(sectionList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(kAllSections.size()))
            model_.setSelection(kAllSections[row]);
    });
    layout->addWidget(sectionList_);
    return sidebar;
}

QWidget* MainWindow::createPlaceholder(Section section)
{
    auto* page = new QWidget;
    page->setObjectName(rawValue(section) + QStringLiteral("Screen"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbolName(section)).pixmap(QSize(48, 48), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = new QLabel(title(section));
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    if (section == Section::Camera) {
        auto* subtitle = new QLabel(QStringLiteral("Take your daily photo"));
        subtitle->setAlignment(Qt::AlignCenter);
        layout->addWidget(subtitle);
        page->setAutoFillBackground(true);
        QPalette dark = page->palette();
        dark.setColor(QPalette::Window, Qt::black);
        dark.setColor(QPalette::WindowText, Qt::white);
        page->setPalette(dark);
    }
    layout->addStretch();
    return page;
}

void MainWindow::showSelection()
{
    const Section shown = model_.shownSection();
    const int index = int(std::find(kAllSections.begin(), kAllSections.end(), shown) - kAllSections.begin());
    detail_->setCurrentIndex(index);
    {
        const QSignalBlocker blocker(sectionList_);
        sectionList_->setCurrentRow(model_.selection() ? index : -1);
    }
    sidebar_->setVisible(model_.sidebarVisible());
    sectionBar_->setVisible(model_.showsSectionButtons());
    const QString subtitle = model_.detailSubtitle();
    setWindowTitle(subtitle.isEmpty() ? QStringLiteral("Dayloom — ") + model_.detailTitle()
                                      : QStringLiteral("Dayloom — %1 — %2").arg(model_.detailTitle(), subtitle));
}

}  // namespace dayloom
