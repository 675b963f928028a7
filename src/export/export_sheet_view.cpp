#include "export/export_sheet_view.h"

#include "export/export_progress_overlay.h"
#include "export/export_sheet_model.h"
#include "export/form_section.h"
#include "platform/appearance.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dayloom {

ExportSheetView::ExportSheetView(ExportSheetModel& model, QWidget* parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(tr("Export Montage"));
    setAccessibleName(tr("Export Montage"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize);

    pages_ = new QStackedWidget;
    emptyState_ = createEmptyState();
    form_ = createForm();
    pages_->addWidget(emptyState_);
    pages_->addWidget(form_);

    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setAccessibleName(tr("Cancel"));
    cancel_->setAutoDefault(false);
    export_ = new QPushButton(tr("Export"));
    export_->setAccessibleName(tr("Export"));
    export_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, &model_, &ExportSheetModel::cancel);
    connect(export_, &QPushButton::clicked, &model_, &ExportSheetModel::startExport);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(export_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    overlay_ = new ExportProgressOverlay(model_, this);
    overlay_->setGeometry(rect());

    connect(&model_, &ExportSheetModel::changed, this, &ExportSheetView::refresh);
    refresh();
}

QWidget* ExportSheetView::createEmptyState()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("noPhotosToExport"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* symbol = new QLabel;
    symbol->setPixmap(
        symbolicIcon(QStringLiteral("film.stack"), secondaryTextColor(palette())).pixmap(QSize(48, 48), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setAccessibleName(tr("Film"));
    layout->addWidget(symbol);
    auto* title = new QLabel(tr("No Photos to Export"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* description = new QLabel(tr("Take some photos first to create your montage."));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    makeSecondary(description, 1.0);
    layout->addWidget(description);
    layout->addStretch();
    return page;
}

QWidget* ExportSheetView::createForm()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("exportForm"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // 1. What will be exported.
    auto* figures = new FormSection;
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setVerticalSpacing(6);
    auto addRow = [grid](int row, const QString& name) {
        auto* label = new QLabel(name);
        auto* value = new QLabel;
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        return value;
    };
    photoCount_ = addRow(0, tr("Photos"));
    photoCount_->setObjectName(QStringLiteral("photoCount"));
    duration_ = addRow(1, tr("Duration"));
    duration_->setObjectName(QStringLiteral("duration"));
    estimatedSize_ = addRow(2, tr("Estimated size"));
    estimatedSize_->setObjectName(QStringLiteral("estimatedSize"));
    layout->addWidget(figures);
    layout->addSpacing(8);

    // 2. The frame rate, one segment per offered rate.
    auto* rate = new FormSection;
    auto* rateLayout = new QVBoxLayout(rate);
    rateLayout->setContentsMargins(12, 8, 12, 8);
    rateLayout->setSpacing(6);
    auto* rateTitle = new QLabel(tr("Frame Rate"));
    rateLayout->addWidget(rateTitle);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    fpsGroup_ = new QButtonGroup(this);
    fpsGroup_->setExclusive(true);
    const QStringList labels = model_.fpsLabels();
    for (int index = 0; index < labels.size(); ++index) {
        auto* segment = new QPushButton(labels[index]);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setAccessibleName(labels[index]);
        segment->setAccessibleDescription(tr("Frame Rate"));
        segments->addWidget(segment);
        fpsGroup_->addButton(segment, index);
    }
    connect(fpsGroup_, &QButtonGroup::idClicked, &model_, &ExportSheetModel::selectFPSIndex);
    // The chosen segment in the accent colour, readable in light and dark palettes alike.
    rate->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: white; border: 1px solid %1;"
                                       " border-radius: 3px; padding: 3px; }")
                            .arg(kAccentColor.name()));
    rateLayout->addLayout(segments);
    layout->addWidget(rate);
    footer_ = new QLabel;
    footer_->setObjectName(QStringLiteral("exportFormatFooter"));
    footer_->setContentsMargins(12, 0, 12, 0);
    makeSecondary(footer_);
    layout->addWidget(footer_);
    layout->addSpacing(8);

    // 3. Eye alignment.
    auto* align = new FormSection;
    auto* alignLayout = new QHBoxLayout(align);
    alignLayout->setContentsMargins(12, 8, 12, 8);
    auto* alignText = new QVBoxLayout;
    alignText->setSpacing(2);
    auto* alignTitle = new QLabel(tr("Align Eyes"));
    auto* alignCaption = new QLabel(tr("Matches position, rotation, and eye size to the first photo"));
    alignCaption->setWordWrap(true);
    makeSecondary(alignCaption, 0.85);
    alignText->addWidget(alignTitle);
    alignText->addWidget(alignCaption);
    alignLayout->addLayout(alignText, 1);
    alignEyes_ = new QCheckBox;
    alignEyes_->setAccessibleName(tr("Align Eyes"));
    alignEyes_->setAccessibleDescription(alignCaption->text());
    alignTitle->setBuddy(alignEyes_);
    connect(alignEyes_, &QCheckBox::toggled, &model_, &ExportSheetModel::setAlignEyes);
    alignLayout->addWidget(alignEyes_);
    layout->addWidget(align);
    layout->addStretch();
    return form;
}

void ExportSheetView::refresh()
{
    pages_->setCurrentWidget(model_.hasPhotos() ? form_ : emptyState_);
    photoCount_->setText(model_.photoCountText());
    duration_->setText(model_.durationText());
    estimatedSize_->setText(model_.estimatedSizeText());
    if (QAbstractButton* segment = fpsGroup_->button(model_.selectedFPSIndex())) {
        segment->setChecked(true);
    } else if (QAbstractButton* checked = fpsGroup_->checkedButton()) {
        // A rate outside the offered ones: no segment is on.
        fpsGroup_->setExclusive(false);
        checked->setChecked(false);
        fpsGroup_->setExclusive(true);
    }
    footer_->setText(model_.footerText());
    {
        const QSignalBlocker blocker(alignEyes_);
        alignEyes_->setChecked(model_.alignEyes());
    }
    // Under the overlay nothing of the form can be changed, by pointer or by keyboard.
    pages_->setEnabled(!model_.overlayVisible());
    cancel_->setEnabled(model_.cancelEnabled());
    export_->setEnabled(model_.exportEnabled());
    overlay_->refresh();
    // When the overlay goes (a stopped or failed export), the keyboard lands on Export again.
    if (overlayWasVisible_ && !model_.overlayVisible())
        export_->setFocus();
    overlayWasVisible_ = model_.overlayVisible();
}

void ExportSheetView::dismiss()
{
    dismissing_ = true;
    done(QDialog::Rejected);
}

void ExportSheetView::reject()
{
    model_.cancel();
}

void ExportSheetView::closeEvent(QCloseEvent* event)
{
    // The presenter decides when the sheet goes; closing the window is a request like Cancel.
    if (dismissing_) {
        event->accept();
        return;
    }
    event->ignore();
    model_.cancel();
}

void ExportSheetView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    overlay_->setGeometry(rect());
}

}  // namespace dayloom
