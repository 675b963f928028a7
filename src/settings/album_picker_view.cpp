/*
 * Builds the album picker dialog as a view over AlbumPickerModel: a "New Album" button, one row
 * per album rebuilt from the model, and Cancel, plus a name prompt and a dimming overlay while an
 * album is created. The constructor connects the model's albumsChanged, showNewAlbumAlertChanged,
 * isCreatingChanged and errorMessageChanged signals, and the settings' selectedAlbumChanged, to
 * the show* methods. The view therefore only reads model state and turns clicks into model calls
 * such as beginNewAlbum, choose, create and cancel. The helpers in the anonymous namespace build
 * the header, the icon labels, the rows and the overlay.
 */
#include "settings/album_picker_view.h"

#include "platform/appearance.h"
#include "platform/error_alert.h"
#include "settings/dayloom_settings_form.h"
#include "settings/settings_model.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace dayloom {
namespace {

// Width and height in pixels of each row's album symbol; the check mark uses 14.
constexpr int kIconSize = 18;

QLabel* sectionHeader(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    // The header is drawn at 90% of the label's default point size, in the faint placeholder
    // colour.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(4, 10, 0, 2);
    return label;
}

QLabel* symbolLabel(const QString& symbol, int size, const QWidget* host)
{
    auto* label = new QLabel;
    // The pixmap is rendered at the host's device pixel ratio so it stays sharp on high-density
    // screens; the host is only read for that ratio.
    label->setPixmap(symbolicIcon(symbol).pixmap(QSize(size, size), host->devicePixelRatioF()));
    // A fixed width makes every title start at the same x, whatever the symbol's own drawn width.
    label->setFixedWidth(size);
    return label;
}

// One album: its symbol, its title and, on the selected one, a check mark.
QPushButton* albumRow(const QString& title, bool selected, const QWidget* host)
{
    auto* row = new QPushButton;
    row->setFlat(true);
    // Keeps a focused row from becoming the dialog's default button, which Enter would otherwise
    // press.
    row->setAutoDefault(false);
    row->setAccessibleName(title);
    if (selected) {
        row->setAccessibleDescription(QCoreApplication::translate("AlbumPickerView", "Selected"));
        // A flat button draws no frame; the selected row keeps a light one.
        row->setFlat(false);
    }
    row->setMinimumHeight(32);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    QLabel* icon = symbolLabel(QStringLiteral("photo.on.rectangle"), kIconSize, host);
    icon->setEnabled(false);  // the secondary style
    layout->addWidget(icon);
    // Stretch factor 1 gives the title all spare width, so the check mark sits at the right edge.
    layout->addWidget(new QLabel(title), 1);
    if (selected) {
        QLabel* check = symbolLabel(QStringLiteral("checkmark"), 14, host);
        check->setAccessibleName(QCoreApplication::translate("AlbumPickerView", "Selected"));
        layout->addWidget(check);
    }
    return row;
}

// Covers the picker while an album is created: dimmed, with a labelled progress indicator on a
// rounded panel in the middle.
class CreatingOverlay : public QWidget {
public:
    explicit CreatingOverlay(QWidget* parent) : QWidget(parent)
    {
        auto* outer = new QVBoxLayout(this);
        panel_ = new QWidget;
        auto* inner = new QVBoxLayout(panel_);
        inner->setContentsMargins(24, 24, 24, 24);
        auto* progress = new QProgressBar;
        // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a fraction.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(120);
        const QString text = QCoreApplication::translate("AlbumPickerView", "Creating\u2026");
        progress->setAccessibleName(text);
        inner->addWidget(progress, 0, Qt::AlignHCenter);
        inner->addWidget(new QLabel(text), 0, Qt::AlignHCenter);
        // The panel paints nothing itself; paintEvent fills a rounded shape behind it.
        outer->addWidget(panel_, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dims the whole overlay with black at alpha int(0.3 × 255) = 76.
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.3 * 255)));
        QPainterPath path;
        // panel_ is a child, so its geometry is already in the overlay's coordinates and the
        // 14-pixel rounded rectangle lands exactly behind it.
        path.addRoundedRect(QRectF(panel_->geometry()), 14, 14);
        painter.fillPath(path, palette().color(QPalette::Window));
    }

private:
    QWidget* panel_ = nullptr;
};

}  // namespace

// model_ is built from the same SettingsModel kept in settings_, and both are used for the
// dialog's whole life.
AlbumPickerView::AlbumPickerView(SettingsModel& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), model_(settings)
{
    setObjectName(QStringLiteral("albumPicker"));
    setWindowTitle(tr("Select Album"));
    setAccessibleName(tr("Select Album"));
    // Window-modal: only the parent window is blocked while the picker is open.
    setWindowModality(Qt::WindowModal);
    setFixedSize(380, 480);

    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    // Lets the content widget take the scroll area's full width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Its rows are buttons that Tab reaches; the area itself would be a blank stop between them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(tr("Albums"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(2);

    auto* newAlbum = newAlbumButton_ = new QPushButton(symbolicIcon(QStringLiteral("plus.circle.fill")), tr("New Album"));
    newAlbum->setObjectName(QStringLiteral("newAlbumButton"));
    newAlbum->setAccessibleName(tr("New Album"));
    newAlbum->setFlat(true);
    newAlbum->setAutoDefault(false);
    newAlbum->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 8px;"));
    // A click only asks the model to begin; the prompt itself appears when the model raises
    // showNewAlbumAlert.
    connect(newAlbum, &QPushButton::clicked, &model_, &AlbumPickerModel::beginNewAlbum);
    column->addWidget(newAlbum);

    column->addWidget(sectionHeader(tr("My Albums")));
    auto* rows = new QWidget;
    // albumRows_ holds nothing but album rows, so showAlbums can empty it without touching the New
    // Album button or the header.
    albumRows_ = new QVBoxLayout(rows);
    albumRows_->setContentsMargins(0, 0, 0, 0);
    albumRows_->setSpacing(0);
    column->addWidget(rows);
    // The stretch keeps a short list at the top instead of spreading it over the height.
    column->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = cancelButton_ = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(tr("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, &model_, &AlbumPickerModel::cancel);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Escape closes a dialog already (through reject); Ctrl+Escape does too.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(shortcut, &QShortcut::activated, &model_, &AlbumPickerModel::cancel);
    // Calls cancel only while the settings still report the picker as showing, so a rejection
    // after the picker was already dismissed does not cancel a second time.
    connect(this, &QDialog::rejected, &model_, [this] {
        if (settings_.showingAlbumPicker())
            model_.cancel();
    });

    // Created after the other children, so it stacks above them; it stays hidden until the model
    // reports creating.
    creatingOverlay_ = new CreatingOverlay(this);
    creatingOverlay_->hide();

    connect(&model_, &AlbumPickerModel::albumsChanged, this, &AlbumPickerView::showAlbums);
    connect(&settings_, &SettingsModel::selectedAlbumChanged, this, &AlbumPickerView::showAlbums);
    connect(&model_, &AlbumPickerModel::showNewAlbumAlertChanged, this, &AlbumPickerView::showNewAlbumPrompt);
    connect(&model_, &AlbumPickerModel::isCreatingChanged, this, &AlbumPickerView::showCreating);
    connect(&model_, &AlbumPickerModel::errorMessageChanged, this, &AlbumPickerView::showError);
    // Fills the rows once now, since no model signal has fired yet.
    showAlbums();
}

AlbumPickerView::~AlbumPickerView() = default;

void AlbumPickerView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the overlay covering the whole dialog.
    creatingOverlay_->setGeometry(rect());
}

void AlbumPickerView::showAlbums()
{
    // The rows go later: this may run inside the click of one of them.
    while (QLayoutItem* item = albumRows_->takeAt(0)) {
        // Hiding removes the row from view at once, while deleteLater keeps it alive until control
        // returns to the event loop.
        item->widget()->hide();
        item->widget()->deleteLater();
        // Deletes only the layout item; the widget goes with deleteLater.
        delete item;
    }
    for (const QString& title : model_.albums()) {
        QPushButton* row = albumRow(title, model_.isSelected(title), this);
        // The title is captured by value, so each row chooses its own album even after the list is
        // rebuilt.
        connect(row, &QPushButton::clicked, &model_, [this, title] { model_.choose(title); });
        albumRows_->addWidget(row);
    }
    // Rows made after the dialog's buttons would otherwise come after Cancel in the Tab order.
    QWidget* previous = newAlbumButton_;
    for (int i = 0; i < albumRows_->count(); ++i) {
        QWidget* row = albumRows_->itemAt(i)->widget();
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    QWidget::setTabOrder(previous, cancelButton_);
}

void AlbumPickerView::showNewAlbumPrompt()
{
    // prompt_ is a QPointer, so it turns null once the closed prompt deletes itself; a later
    // request then builds a new one, while a repeated signal is ignored.
    if (!model_.showNewAlbumAlert() || prompt_)
        return;
    prompt_ = new QInputDialog(this);
    prompt_->setAttribute(Qt::WA_DeleteOnClose);
    prompt_->setWindowTitle(tr("New Album"));
    prompt_->setLabelText(tr("Enter a name for the new album. It becomes a folder in your Pictures folder."));
    prompt_->setOkButtonText(tr("Create"));
    prompt_->setCancelButtonText(tr("Cancel"));
    // Seeds the field with the name the model holds.
    prompt_->setTextValue(model_.newAlbumName());
    // Skipped if no line edit child is found; the prompt still works without the placeholder.
    if (auto* field = prompt_->findChild<QLineEdit*>()) {
        field->setPlaceholderText(tr("Album Name"));
        field->setAccessibleName(tr("Album Name"));
    }
    // Each edit of the text is pushed to the model as it happens.
    connect(prompt_, &QInputDialog::textValueChanged, &model_, &AlbumPickerModel::setNewAlbumName);
    connect(prompt_, &QInputDialog::accepted, &model_, &AlbumPickerModel::create);
    connect(prompt_, &QInputDialog::rejected, this, [this] {
        // Clears the model's flag so its state matches the closed prompt and a later New Album
        // click can open it again.
        model_.setShowNewAlbumAlert(false);
        // The keyboard goes on in the picker, where it was, not in the window under it.
        activateWindow();
        newAlbumButton_->setFocus(Qt::OtherFocusReason);
    });
    // open() shows the prompt window-modally and returns at once; the results arrive through the
    // signals connected above.
    prompt_->open();
}

void AlbumPickerView::showCreating()
{
    creatingOverlay_->setVisible(model_.isCreating());
    // raise keeps the overlay above the dialog's other children.
    creatingOverlay_->raise();
}

void AlbumPickerView::showError()
{
    const std::optional<QString> message = model_.errorMessage();
    // A cleared message also emits errorMessageChanged; that case shows nothing.
    if (!message)
        return;
    // The alert's callback lets the model drop the error once the alert is dismissed.
    openErrorAlert(this, *message, [this] { model_.dismissError(); });
}

}  // namespace dayloom
