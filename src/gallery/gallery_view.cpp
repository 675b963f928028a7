/*
 * Builds the library screen's widgets and connects them to a GalleryModel it owns and to an
 * ImportModel that imports into the same store. A header shows the model's title and subtitle, a
 * stacked page shows either an empty-library placeholder or the collage, and a toolbar holds the
 * Select, Export, More, Cancel, Select All and Delete actions. Store and model signals drive three
 * refresh steps that chain: sections, then texts, then toolbar states. Dialogs are not opened
 * directly by buttons: the model's flags change, and the present* slots open the matching
 * confirmation, viewer or eye-detection sheet, then clear the flag when it closes. Imports start
 * from file dialogs, the placeholder's button or a drag-and-drop of local paths.
 */
#include "gallery/gallery_view.h"

#include "export/export_view_model.h"
#include "gallery/eye_detection_sheet.h"
#include "gallery/gallery_collage_widget.h"
#include "gallery/gallery_model.h"
#include "gallery/import_sheet.h"
#include "gallery/month_sections.h"
#include "gallery/photo_viewer_dialog.h"
#include "platform/appearance.h"
#include "store/import_model.h"
#include "store/photo_store.h"
#include "store/store_import_destination.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <QUrl>

namespace dayloom {
namespace {

// A confirmation with a destructive choice and Cancel; `confirmed` runs on the destructive one.
// Window-modal and non-blocking, so the screen goes on painting underneath.
void askToConfirm(QWidget* parent, const QString& title, const QString& message, const QString& destructive,
                  std::function<void()> confirmed, std::function<void()> closed)
{
    // Created with the view as parent and deleted on close, so each confirmation lives only as
    // long as it is shown.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setAccessibleName(title);
    // Cancel is both the default and the escape button, so Enter or Escape never takes the
    // destructive choice.
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    QPushButton* confirm = box->addButton(destructive, QMessageBox::DestructiveRole);
    confirm->setAccessibleName(destructive);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished fires however the box closes, including Escape or closing the window. Only a click
    // on the destructive button runs `confirmed`, and `closed` always runs afterwards, so the
    // caller's flag is reset even after a confirmation.
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, confirmed, closed] {
        if (box->clickedButton() == confirm)
            confirmed();
        closed();
    });
    // open() returns at once; the callbacks run later from the finished signal.
    box->open();
}

// The local files and folders a drag carries; empty when it carries anything else.
QStringList localPathsOf(const QMimeData* mime)
{
    QStringList paths;
    // A null mime or one without URLs gives an empty list, which acceptsDrop reads as a refusal.
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        // One non-local URL refuses the whole drag: two files plus a web link give an empty list,
        // not two paths.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

GalleryView::GalleryView(PhotoStore& store, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<GalleryModel>(store)),
      importModel_(std::make_unique<ImportModel>(std::make_unique<StoreImportDestination>(store)))
{
    setObjectName(QStringLiteral("libraryScreen"));
    // Without this, dragEnterEvent and dropEvent are never called.
    setAcceptDrops(true);
    setAccessibleName(tr("Library"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new QWidget;
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(16, 10, 16, 8);
    headerLayout->setSpacing(1);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("libraryTitle"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    subtitle_ = new QLabel;
    subtitle_->setObjectName(QStringLiteral("librarySubtitle"));
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(title_);
    headerLayout->addWidget(subtitle_);
    layout->addWidget(header_);

    content_ = new QStackedWidget;
    // Page 0 is the placeholder and page 1 the collage; refreshSections switches between them by
    // these indices.
    content_->addWidget(createEmptyPlaceholder());
    collage_ = new GalleryCollageWidget(*model_);
    content_->addWidget(collage_);
    layout->addWidget(content_, 1);

    // Must run before refreshSections below, because refreshToolBar dereferences the action
    // pointers that buildToolBar sets.
    buildToolBar();

    // Several list changes in one turn (a refresh, a multiple deletion) rebuild the sections once.
    sectionsTimer_ = new QTimer(this);
    sectionsTimer_->setSingleShot(true);
    sectionsTimer_->setInterval(0);
    connect(sectionsTimer_, &QTimer::timeout, this, &GalleryView::refreshSections);
    // start() on a running zero-interval timer restarts it, so any number of photosChanged
    // emissions in one event-loop turn give a single timeout.
    connect(&store, &PhotoStore::photosChanged, sectionsTimer_, qOverload<>(&QTimer::start));
    // Keeps the checkable Hide Photos entry in step with the store even when the setting is
    // changed elsewhere.
    connect(&store, &PhotoStore::hidePhotosInGalleryChanged, this, &GalleryView::refreshToolBar);
    connect(model_.get(), &GalleryModel::textsChanged, this, &GalleryView::refreshTexts);
    connect(importModel_.get(), &ImportModel::isImportingChanged, this, &GalleryView::refreshToolBar);
    connect(model_.get(), &GalleryModel::selectionModeChanged, this, &GalleryView::refreshToolBar);
    // Each of these slots runs on every change of its flag, including the change back to false,
    // and returns early in that case.
    connect(model_.get(), &GalleryModel::showDeleteConfirmationChanged, this, &GalleryView::presentDeleteSelection);
    connect(model_.get(), &GalleryModel::showSingleDeleteConfirmationChanged, this, &GalleryView::presentSingleDelete);
    connect(model_.get(), &GalleryModel::viewerPhotoIDChanged, this, &GalleryView::presentViewer);
    connect(model_.get(), &GalleryModel::showEyeDetectionPhotoChanged, this, &GalleryView::presentEyeDetection);

    // Fills the page, texts and toolbar once at start, before any store signal arrives.
    refreshSections();
}

GalleryView::~GalleryView() = default;

void GalleryView::setTitleShown(bool shown)
{
    // Only the header is hidden; the toolbar's actions are not affected.
    header_->setVisible(shown);
}

QWidget* GalleryView::createEmptyPlaceholder()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("noPhotosPlaceholder"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolicIcon(QStringLiteral("photo.on.rectangle.angled")).pixmap(QSize(56, 56), page->devicePixelRatioF()));
    icon->setAccessibleName(tr("No Photos Yet"));
    layout->addWidget(icon);
    auto* title = new QLabel(tr("No Photos Yet"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* description = new QLabel(tr("Take your first photo to start your time-lapse, or import the photos you already have."));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* takePhoto = new QPushButton(symbolicIcon(QStringLiteral("camera.fill")), tr("Take Photo"));
    takePhoto->setObjectName(QStringLiteral("emptyTakePhoto"));
    takePhoto->setAccessibleName(tr("Take Photo"));
    takePhoto->setDefault(true);
    // Forwarded as the view's own signal; the view itself takes no photo.
    connect(takePhoto, &QPushButton::clicked, this, &GalleryView::takePhotoRequested);
    buttons->addWidget(takePhoto);
    auto* importPhotos = new QPushButton(tr("Import Photos…"));
    importPhotos->setObjectName(QStringLiteral("emptyImportPhotos"));
    importPhotos->setAccessibleName(tr("Import Photos…"));
    connect(importPhotos, &QPushButton::clicked, this, &GalleryView::chooseFilesToImport);
    buttons->addWidget(importPhotos);
    buttons->addStretch();
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch();
    return page;
}

void GalleryView::importPaths(const QStringList& paths)
{
    // Nothing happens for an empty list or while an import cannot start. start() runs before the
    // sheet is built, so the sheet opens on an import that is already running.
    if (paths.isEmpty() || !importModel_->canStart())
        return;
    importModel_->start(paths);
    auto* sheet = new ImportSheet(*importModel_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // When the progress sheet closes, keyboard focus returns to the collage.
    connect(sheet, &QDialog::finished, this, [this] { collage_->setFocus(); });
    sheet->open();
}

void GalleryView::chooseFilesToImport()
{
    if (!importModel_->canStart() || findChild<QFileDialog*>())
        return;
    auto* dialog = new QFileDialog(this, tr("Import Photos"));
    dialog->setObjectName(QStringLiteral("importFileDialog"));
    // A file dialog picks files or a folder, not both: a folder is one more step away, here or
    // in the More menu; dropping takes either.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // A non-native dialog is a Qt widget tree, which is what lets findChild below reach its button
    // box to add the folder button.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Upper-case patterns are listed too, so that files such as IMG.JPG still match where filters
    // are case-sensitive.
    dialog->setNameFilters({tr("Photos (*.jpg *.jpeg *.png *.heic *.heif *.JPG *.JPEG *.PNG *.HEIC *.HEIF)"),
                            tr("All Files (*)")});
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    // If no button box is found, the dialog still works, only without the folder shortcut.
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
        QPushButton* folder = buttons->addButton(tr("Choose Folder…"), QDialogButtonBox::ActionRole);
        folder->setAccessibleName(tr("Choose Folder…"));
        connect(folder, &QPushButton::clicked, this, [this, dialog] {
            // Rejecting first closes and deletes the file dialog without emitting filesSelected,
            // so only the folder dialog remains open.
            dialog->reject();
            chooseFolderToImport();
        });
    }
    // filesSelected is emitted only on accept, and carries every chosen file as a local path.
    connect(dialog, &QFileDialog::filesSelected, this, &GalleryView::importPaths);
    dialog->open();
}

void GalleryView::chooseFolderToImport()
{
    if (!importModel_->canStart())
        return;
    auto* dialog = new QFileDialog(this, tr("Import a Folder of Photos"));
    dialog->setObjectName(QStringLiteral("importFolderDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // In Directory mode, filesSelected carries the chosen folder, so importPaths receives a single
    // folder path.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    connect(dialog, &QFileDialog::filesSelected, this, &GalleryView::importPaths);
    dialog->open();
}

bool GalleryView::acceptsDrop(const QMimeData* mime) const
{
    // Shared by dragEnterEvent and dropEvent, so a drag that is offered and the drop that follows
    // are judged alike.
    return importModel_->canStart() && !localPathsOf(mime).isEmpty();
}

bool GalleryView::importDrop(const QMimeData* mime)
{
    if (!acceptsDrop(mime))
        return false;
    importPaths(localPathsOf(mime));
    return true;
}

void GalleryView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag left unaccepted here never produces a dropEvent.
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void GalleryView::dropEvent(QDropEvent* event)
{
    if (importDrop(event->mimeData()))
        event->acceptProposedAction();
}

void GalleryView::buildToolBar()
{
    toolBar_ = new QToolBar(tr("Library"));
    toolBar_->setObjectName(QStringLiteral("libraryBar"));
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Its Escape shortcut only works while the action is visible and enabled, which refreshToolBar
    // limits to selection mode.
    cancel_ = toolBar_->addAction(tr("Cancel"), model_.get(), &GalleryModel::exitSelectionMode);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    export_ = toolBar_->addAction(symbolicIcon(QStringLiteral("square.and.arrow.up")), tr("Export"), this,
                                  [this] { model_->setShowExportSheet(true); });
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    select_ = toolBar_->addAction(symbolicIcon(QStringLiteral("checkmark.circle")), tr("Select"), model_.get(),
                                  &GalleryModel::enterSelectionMode);

    auto* moreMenu = new QMenu(tr("More"), this);
    moreMenu->setAccessibleName(tr("More"));
    import_ = moreMenu->addAction(symbolicIcon(QStringLiteral("square.and.arrow.down")), tr("Import Photos…"), this,
                                  &GalleryView::chooseFilesToImport);
    import_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    importFolder_ = moreMenu->addAction(tr("Import Folder…"), this, &GalleryView::chooseFolderToImport);
    moreMenu->addSeparator();
    hidePhotos_ = moreMenu->addAction(tr("Hide Photos"));
    hidePhotos_->setCheckable(true);
    // triggered passes the new checked state, so the model receives true when the entry becomes
    // checked.
    connect(hidePhotos_, &QAction::triggered, model_.get(), &GalleryModel::setHidePhotos);
    refresh_ = moreMenu->addAction(symbolicIcon(QStringLiteral("arrow.clockwise")), tr("Refresh Library"), model_.get(),
                                   &GalleryModel::refreshLibrary);
    refresh_->setShortcut(QKeySequence(Qt::Key_F5));
    // The menu's own action goes into the bar, so More appears as a single toolbar button that
    // opens the menu.
    more_ = moreMenu->menuAction();
    more_->setIcon(symbolicIcon(QStringLiteral("ellipsis.circle")));
    toolBar_->addAction(more_);
    if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(more_))) {
        // InstantPopup opens the menu on press, without a separate arrow area.
        button->setPopupMode(QToolButton::InstantPopup);
        // The popup takes the mouse, so the button never hears it leave: once the menu has
        // gone it is drawn up again, not left looking pressed.
        connect(moreMenu, &QMenu::aboutToHide, button, [button] {
            // Deferred to the next event-loop turn, after the menu has actually closed.
            QTimer::singleShot(0, button, [button] {
                button->setDown(false);
                // Hover state is reset from the real cursor position, so the button only looks
                // hovered if the pointer is still over it.
                button->setAttribute(Qt::WA_UnderMouse, button->rect().contains(button->mapFromGlobal(QCursor::pos())));
                button->update();
            });
        });
    }

    selectAll_ = toolBar_->addAction(tr("Select All"), model_.get(), &GalleryModel::toggleSelectAll);
    delete_ = toolBar_->addAction(symbolicIcon(QStringLiteral("trash")), tr("Delete"), this,
                                  [this] { model_->setShowDeleteConfirmation(true); });
    delete_->setShortcut(QKeySequence::Delete);

    // Ctrl+A selects every photo, entering selection mode first; it never clears a full selection.
    auto* selectEverything = new QAction(this);
    selectEverything->setShortcut(QKeySequence::SelectAll);
    connect(selectEverything, &QAction::triggered, this, [this] {
        // With no photos, Ctrl+A neither enters selection mode nor selects anything.
        if (model_->store().photos().empty())
            return;
        if (!model_->isSelectionMode())
            model_->enterSelectionMode();
        // toggleSelectAll flips between selecting and clearing. It is called only while the label
        // reads Select All, so pressing Ctrl+A again on a full selection keeps the selection
        // instead of clearing it.
        if (model_->selectAllLabel() == tr("Select All"))
            model_->toggleSelectAll();
    });
    // Added to the view so the shortcut works while focus is inside the library.
    addAction(selectEverything);
    // The shortcuts also work where the library is shown without the main window's bar.
    addActions({cancel_, export_, import_, refresh_, delete_});

    // more_ is included so the More button also gets an accessible name and keyboard focus.
    for (QAction* action : {cancel_, export_, select_, more_, selectAll_, delete_}) {
        if (QWidget* button = toolBar_->widgetForAction(action)) {
            button->setAccessibleName(action->text());
            // Toolbar buttons take no focus by default; here they are the only way to Select
            // and More without a mouse.
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    refreshToolBar();
}

void GalleryView::refreshSections()
{
    const PhotoList& photos = model_->store().photos();
    // An empty store shows the placeholder (page 0); any photo shows the collage (page 1).
    content_->setCurrentIndex(photos.empty() ? 0 : 1);
    collage_->setSections(monthSections(photos));
    // A changed photo list changes the subtitle and enabled states, so the texts and toolbar are
    // refreshed after the sections.
    refreshTexts();
}

void GalleryView::refreshTexts()
{
    title_->setText(model_->title());
    // The subtitle is worked out against the moment of this refresh, not a time stored earlier.
    subtitle_->setText(model_->subtitle(QDateTime::currentDateTime()));
    title_->setAccessibleName(title_->text());
    subtitle_->setAccessibleName(subtitle_->text());
    refreshToolBar();
}

void GalleryView::refreshToolBar()
{
    const bool selecting = model_->isSelectionMode();
    // Focus is read before any visibility changes, because hiding the focused button would move
    // the focus away.
    QWidget* focused = QApplication::focusWidget();
    const bool barHasFocus = focused && toolBar_->isAncestorOf(focused);
    for (QAction* action : {export_, select_, more_})
        action->setVisible(!selecting);
    for (QAction* action : {cancel_, selectAll_, delete_})
        action->setVisible(selecting);
    // Select (or Cancel) pressed from the keyboard hides itself: the keyboard goes to the button
    // that takes its place, not on to whatever follows the bar.
    const QList<QAction*> actions = toolBar_->actions();
    // True only when the focused widget is the button of an action this call has just hidden, such
    // as Select after it was pressed with Space.
    const bool focusedButtonHides = barHasFocus && std::any_of(actions.cbegin(), actions.cend(), [&](QAction* action) {
        return !action->isVisible() && toolBar_->widgetForAction(action) == focused;
    });
    if (focusedButtonHides) {
        // The bar shows and hides its buttons when it next lays them out, a request already
        // queued: the focus moves after it.
        QPointer<QWidget> button = toolBar_->widgetForAction(selecting ? cancel_ : select_);
        QMetaObject::invokeMethod(
            this,
            [button] {
                // The button may still be hidden when the call runs; focus is then left where it
                // is.
                if (button && button->isVisible())
                    button->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
    export_->setEnabled(model_->canExport());
    import_->setEnabled(importModel_->canStart());
    importFolder_->setEnabled(importModel_->canStart());
    refresh_->setEnabled(model_->canRefresh());
    // setChecked emits toggled, not triggered, so mirroring the store here does not call
    // setHidePhotos again.
    hidePhotos_->setChecked(model_->store().hidePhotosInGallery());
    selectAll_->setText(model_->selectAllLabel());
    delete_->setEnabled(model_->canDeleteSelection());
    // The button's accessible name follows the label as it switches between Select All and
    // Deselect All.
    if (QWidget* button = toolBar_->widgetForAction(selectAll_))
        button->setAccessibleName(selectAll_->text());
}

void GalleryView::presentDeleteSelection()
{
    if (!model_->showDeleteConfirmation())
        return;
    // The count is read when the dialog opens; the button text stays fixed for as long as the
    // dialog is shown.
    const int count = int(model_->selectedPhotos().size());
    askToConfirm(
        this, tr("Delete Photos"), model_->deleteSelectionMessage(),
        GalleryModel::deleteSelectionButtonText(count), [this] { model_->deleteSelectedPhotos(); },
        [this] { model_->setShowDeleteConfirmation(false); });
}

void GalleryView::presentSingleDelete()
{
    if (!model_->showSingleDeleteConfirmation())
        return;
    askToConfirm(
        this, tr("Delete Photo"), model_->singleDeleteMessage(), tr("Delete"),
        [this] { model_->confirmSingleDelete(); },
        [this] {
            // The flag is reset only if it is still set after the dialog closes, whether the photo
            // was deleted or not.
            if (model_->showSingleDeleteConfirmation())
                model_->setShowSingleDeleteConfirmation(false);
        });
}

void GalleryView::presentViewer()
{
    // One viewer at a time: an ID change while a viewer is open is ignored, and the reset to
    // nullopt on close returns here at once.
    if (!model_->viewerPhotoID() || findChild<PhotoViewerDialog*>())
        return;
    auto* viewer = new PhotoViewerDialog(model_->store(), *model_->viewerPhotoID(), this);
    connect(viewer, &QDialog::finished, this, [this, viewer] {
        // deleteLater is used because finished is emitted from inside the viewer itself.
        viewer->deleteLater();
        model_->setViewerPhotoID(std::nullopt);
        collage_->setFocus();
    });
    viewer->open();
}

void GalleryView::presentEyeDetection()
{
    // The photo is copied out, so the sheet keeps the photo it was opened for even after the model
    // clears its copy.
    const std::optional<Photo> photo = model_->showEyeDetectionPhoto();
    if (!photo || findChild<EyeDetectionSheet*>())
        return;
    auto* sheet = new EyeDetectionSheet(*photo, model_->store(), this);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Clearing the model's photo afterwards lets the same photo be asked for again later.
        sheet->deleteLater();
        model_->setShowEyeDetectionPhoto(std::nullopt);
    });
    sheet->open();
}

}  // namespace dayloom
