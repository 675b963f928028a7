/*
 * Builds the window-modal dialog shown after a montage export. It holds a preview tile with a
 * "Montage Ready" line, a section of buttons for saving to Videos, sharing and saving to a file,
 * and a Done button, beside which an optional note lists left-out photos. The dialog keeps no
 * state of its own beyond its widgets and a dismissing flag: each button goes to
 * ExportCompleteSheetModel, and the model's changed signal drives refresh, which copies the
 * model's texts, symbols and enabled flags onto the widgets. Escape and the window's close box do
 * not close it; they emit closedByUser, and only dismiss lets it close.
 */
#include "export/export_complete_sheet.h"

#include "export/export_complete_sheet_model.h"
#include "export/form_section.h"
#include "export/progress_ring.h"
#include "export/share_menu.h"
#include "platform/appearance.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dayloom {

namespace {
constexpr int kPreviewSide = 220;
// One side for the action buttons' icons and for the busy ring, so the ring exactly covers the
// blank icon left while saving.
constexpr int kActionIconSize = 16;
constexpr qreal kPreviewRadius = 16;
const QColor kReadyGreen(0x34, 0xC7, 0x59);

// The first photo scaled to fill a rounded square, or the film placeholder without one.
class PreviewTile : public QWidget {
public:
    explicit PreviewTile(QImage image, QWidget* parent = nullptr) : QWidget(parent), image_(std::move(image))
    {
        setFixedSize(kPreviewSide, kPreviewSide);
        // The accessible name says whether there is a photo to preview.
        setAccessibleName(image_.isNull() ? tr("No preview") : tr("Preview of the first photo"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds(rect());
        // The rounded clip applies to the placeholder and the photo alike.
        QPainterPath clip;
        clip.addRoundedRect(bounds, kPreviewRadius, kPreviewRadius);
        painter.setClipPath(clip);
        if (image_.isNull()) {
            // The placeholder is the secondary text colour at 12 % opacity, with the film symbol
            // in the full colour over it.
            QColor fill = secondaryTextColor(palette());
            fill.setAlphaF(0.12);
            painter.fillRect(bounds, fill);
            const QPixmap film =
                symbolicIcon(QStringLiteral("film"), secondaryTextColor(palette())).pixmap(QSize(36, 36), devicePixelRatioF());
            const QSizeF filmSize = film.deviceIndependentSize();
            // Centred with the pixmap's device-independent size, so a high-density pixmap still
            // lands in the middle in logical pixels.
            painter.drawPixmap(QPointF((width() - filmSize.width()) / 2, (height() - filmSize.height()) / 2), film);
            return;
        }
        // Scale to fill: the shorter side fits, the longer one is cropped around the centre.
        const QSizeF source = image_.size();
        // The larger ratio makes the image cover the tile. For a 400×300 image in 220×220: scale =
        // max(0.55, 0.733) = 0.733, shown = 300×300, and the source rectangle starts at (50, 0),
        // the centred square.
        const qreal scale = std::max(bounds.width() / source.width(), bounds.height() / source.height());
        const QSizeF shown(bounds.width() / scale, bounds.height() / scale);
        const QRectF cropped(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
        painter.drawImage(bounds, image_, cropped);
    }

private:
    QImage image_;
};

// On cancel, getSaveFileName returns an empty string, which saveToFile passes on to the model as
// it is.
QString saveLocationFromDialog(QWidget* parent, const QString& proposedPath)
{
    return QFileDialog::getSaveFileName(parent, ExportCompleteSheet::tr("Save Video"), proposedPath);
}
}  // namespace

// chooseSaveLocation_ holds the function that asks for a destination; it starts as the file dialog
// above.
ExportCompleteSheet::ExportCompleteSheet(ExportCompleteSheetModel& model, QWidget* parent)
    : QDialog(parent), model_(model), chooseSaveLocation_(saveLocationFromDialog)
{
    setObjectName(QStringLiteral("exportCompleteSheet"));
    setWindowTitle(tr("Export Complete"));
    setAccessibleName(tr("Export Complete"));
    // Window-modal: it blocks only its parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize);

    // 1. The result.
    auto* result = new FormSection;
    auto* resultLayout = new QVBoxLayout(result);
    resultLayout->setContentsMargins(12, 8, 12, 8);
    resultLayout->setSpacing(12);
    resultLayout->addWidget(new PreviewTile(model_.previewImage()), 0, Qt::AlignHCenter);
    auto* ready = new QWidget;
    ready->setAccessibleName(tr("Montage Ready"));
    auto* readyLayout = new QHBoxLayout(ready);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    readyLayout->setSpacing(6);
    auto* check = new QLabel;
    // The check is sized to one line of text so that it matches the headline beside it.
    const int checkSize = fontMetrics().height();
    check->setPixmap(symbolicIcon(QStringLiteral("checkmark.circle.fill"), kReadyGreen).pixmap(QSize(checkSize, checkSize), devicePixelRatioF()));
    check->setAccessibleName(tr("Done"));
    auto* readyText = new QLabel(tr("Montage Ready"));
    QFont headline = readyText->font();
    headline.setBold(true);
    readyText->setFont(headline);
    QPalette green = readyText->palette();
    green.setColor(QPalette::WindowText, legibleOn(kReadyGreen, green.color(QPalette::Window)));
    readyText->setPalette(green);
    readyLayout->addWidget(check);
    readyLayout->addWidget(readyText);
    resultLayout->addWidget(ready, 0, Qt::AlignHCenter);
    auto* message = new QLabel(tr("Your time-lapse video has been created."));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    makeSecondary(message);
    resultLayout->addWidget(message);

    // 2. Ways to keep the video.
    auto* keep = new FormSection;
    auto* keepLayout = new QVBoxLayout(keep);
    keepLayout->setContentsMargins(6, 6, 6, 6);
    keepLayout->setSpacing(2);
    // Flat, left-aligned buttons with autoDefault off, so that Enter always goes to Done, the one
    // default button.
    auto addAction = [this, keepLayout](const QString& text, const QString& symbol) {
        auto* button = new QPushButton(text);
        button->setAccessibleName(text);
        button->setAutoDefault(false);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
        button->setIcon(actionIcon(symbol));
        keepLayout->addWidget(button);
        return button;
    };
    // The starting text and symbol; refresh sets them again from the model.
    saveToVideos_ = addAction(model_.saveToVideosText(), model_.saveToVideosSymbol());
    // While saving, a small turning ring stands where the symbol was.
    savingIndicator_ = new ProgressRing(kActionIconSize);
    savingIndicator_->setBusy(true);
    savingIndicator_->setAccessibleName(tr("Saving…"));
    // The layout is installed on the button itself, and its 8-pixel left margin matches the
    // button's left padding, so the ring sits where the icon is drawn.
    auto* indicatorLayout = new QHBoxLayout(saveToVideos_);
    indicatorLayout->setContentsMargins(8, 0, 0, 0);
    indicatorLayout->addWidget(savingIndicator_, 0, Qt::AlignVCenter);
    indicatorLayout->addStretch();
    share_ = addAction(tr("Share…"), QStringLiteral("square.and.arrow.up"));
    saveToFile_ = addAction(tr("Save to File…"), QStringLiteral("folder"));
    // Save to Videos goes straight to the model; Share and Save to File go through the sheet,
    // which must first show a menu or a dialog.
    connect(saveToVideos_, &QPushButton::clicked, &model_, &ExportCompleteSheetModel::saveToVideos);
    connect(share_, &QPushButton::clicked, this, &ExportCompleteSheet::share);
    connect(saveToFile_, &QPushButton::clicked, this, &ExportCompleteSheet::saveToFile);

    done_ = new QPushButton(tr("Done"));
    done_->setAccessibleName(tr("Done"));
    done_->setDefault(true);
    // Done does not close the dialog here; it only calls the model.
    connect(done_, &QPushButton::clicked, &model_, &ExportCompleteSheetModel::done);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // With a note, the note takes the stretch and Done stays at the right; without one, an empty
    // stretch pushes Done there.
    if (const QString leftOut = model_.leftOutText(); !leftOut.isEmpty()) {
        // A video with fewer frames than the diary has photos says so, at the foot of the sheet
        // where the words have the width they need.
        auto* note = new QWidget;
        note->setObjectName(QStringLiteral("leftOutNote"));
        note->setAccessibleName(leftOut);
        auto* noteLayout = new QHBoxLayout(note);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        noteLayout->setSpacing(6);
        auto* warning = new QLabel;
        const int warningSize = fontMetrics().height();
        warning->setPixmap(symbolicIcon(QStringLiteral("exclamationmark.triangle"), kAccentColor)
                               .pixmap(QSize(warningSize, warningSize), devicePixelRatioF()));
        warning->setAccessibleName(tr("Warning"));
        auto* noteText = new QLabel(leftOut);
        noteText->setWordWrap(true);
        noteText->setAccessibleName(leftOut);
        noteLayout->addWidget(warning, 0, Qt::AlignTop);
        noteLayout->addWidget(noteText, 1);
        buttons->addWidget(note, 1);
    } else {
        buttons->addStretch();
    }
    // Aligned to the bottom, so Done stays at the foot when the note wraps onto several lines.
    buttons->addWidget(done_, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(10);
    layout->addWidget(result);
    layout->addWidget(keep);
    layout->addStretch();
    layout->addLayout(buttons);

    // Connected before the first refresh, so no change from the model is missed after the widgets
    // take their starting state.
    connect(&model_, &ExportCompleteSheetModel::changed, this, &ExportCompleteSheet::refresh);
    refresh();
}

void ExportCompleteSheet::refresh()
{
    saveToVideos_->setText(model_.saveToVideosText());
    saveToVideos_->setAccessibleName(model_.saveToVideosText());
    saveToVideos_->setToolTip(model_.saveToVideosHelp());
    saveToVideos_->setAccessibleDescription(model_.saveToVideosHelp());
    saveToVideos_->setIcon(actionIcon(model_.saveToVideosSymbol()));
    // The ring shows only while saving; an empty symbol then gives the blank icon it covers.
    savingIndicator_->setVisible(model_.isSavingToVideos());
    saveToVideos_->setEnabled(model_.saveToVideosEnabled());
    saveToFile_->setEnabled(model_.saveToFileEnabled());
    done_->setEnabled(model_.doneEnabled());
}

QIcon ExportCompleteSheet::actionIcon(const QString& symbol) const
{
    // The pixmap is made in device pixels and marked with the ratio, so its logical size stays
    // 16×16 on any screen density.
    if (symbol.isEmpty()) {
        // Keeps the text where it was; the busy ring is drawn over this space.
        QPixmap blank(QSize(kActionIconSize, kActionIconSize) * devicePixelRatioF());
        blank.setDevicePixelRatio(devicePixelRatioF());
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }
    // The check is green, as beside "Montage Ready"; the other symbols take the accent colour.
    return symbolicIcon(symbol, symbol == QStringLiteral("checkmark.circle.fill") ? kReadyGreen : kAccentColor);
}

void ExportCompleteSheet::share()
{
    // When the model refuses to prepare a share, no menu opens.
    if (!model_.prepareShare())
        return;
    // What the desktop could not do is said in the sheet's "Error" alert, also when the file
    // manager answers after the menu (or the sheet) has gone.
    auto* menu = new ShareMenu(model_.videoPath(), this,
                               [sheetModel = QPointer<ExportCompleteSheetModel>(&model_)](const QString& message) {
                                   if (sheetModel)
                                       sheetModel->reportShareFailure(message);
                               });
    // The menu deletes itself once closed, so each click makes a fresh one without piling up old
    // menus.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opens just below the Share button's bottom-left corner, in global coordinates.
    menu->popup(share_->mapToGlobal(QPoint(0, share_->height())));
}

void ExportCompleteSheet::saveToFile()
{
    const QString destination = chooseSaveLocation_(this, ExportCompleteSheetModel::proposedSavePath());
    model_.saveVideoToFile(destination);
}

void ExportCompleteSheet::dismiss()
{
    // Set before done(), so that any close event done() triggers is accepted by closeEvent instead
    // of being turned into closedByUser.
    dismissing_ = true;
    done(QDialog::Accepted);
}

void ExportCompleteSheet::reject()
{
    // Escape ends up here; QDialog::reject is not called, so the dialog stays open and its owner
    // decides what to do.
    emit closedByUser();
}

void ExportCompleteSheet::closeEvent(QCloseEvent* event)
{
    if (dismissing_) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open.
    event->ignore();
    emit closedByUser();
}

}  // namespace dayloom
