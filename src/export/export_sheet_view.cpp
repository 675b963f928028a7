/*
 * Builds the "Export Montage" dialog as two stacked pages, an empty state and a scrolling form,
 * with Cancel and Export below and a progress overlay laid over the whole dialog. Each control
 * forwards what the person does to ExportSheetModel, and the model's changed signal drives
 * refresh, which reads every shown value back from the model. Controls whose change signals also
 * fire on programmatic updates (spin box, date edits, check boxes) are signal-blocked in refresh,
 * so that redrawing never sends values back. Escape and closing the window only ask the model to
 * cancel; dismiss is the one way the dialog really closes.
 */
#include "export/export_sheet_view.h"

#include "export/export_progress_overlay.h"
#include "export/export_sheet_model.h"
#include "export/form_section.h"
#include "platform/appearance.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dayloom {

// Both pages must exist before refresh picks one. The overlay is created after the pages and
// buttons so that, as the latest child, it is drawn above them.
ExportSheetView::ExportSheetView(ExportSheetModel& model, QWidget* parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(tr("Export Montage"));
    setAccessibleName(tr("Export Montage"));
    // Window-modal: only the parent window is blocked, not the whole application.
    setWindowModality(Qt::WindowModal);
    // The size never changes; a form taller than the sheet scrolls inside it instead of growing
    // the dialog.
    setFixedSize(kSize);

    pages_ = new QStackedWidget;
    emptyState_ = createEmptyState();
    form_ = createForm();
    pages_->addWidget(emptyState_);
    pages_->addWidget(form_);

    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setAccessibleName(tr("Cancel"));
    // Without autoDefault off, Enter could go to whichever button has focus; this way it goes to
    // Export, the one default button.
    cancel_->setAutoDefault(false);
    export_ = new QPushButton(tr("Export"));
    export_->setAccessibleName(tr("Export"));
    export_->setDefault(true);
    // Both buttons only ask; the model decides whether a cancel or a start is allowed right now.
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
    // The overlay is not in the layout, so it gets the dialog's full rectangle by hand;
    // resizeEvent keeps it covering the dialog.
    overlay_->setGeometry(rect());

    connect(&model_, &ExportSheetModel::changed, this, &ExportSheetView::refresh);
    // Draws the model's current state at once instead of waiting for its first changed signal.
    refresh();
}

// The page shown while model_.hasPhotos() is false; it has no controls, only an icon and two lines
// of text.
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
    // The title is 1.4 times the default size: a 10 pt default gives 14 pt.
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

namespace {

// Narrowest a frame-rate segment gets: its label still shows whole.
constexpr int kSegmentMinimumWidth = 44;

// A picker of fixed entries, named for screen readers and keyboard users.
QComboBox* picker(const QString& name, const QStringList& entries)
{
    auto* combo = new QComboBox;
    combo->addItems(entries);
    combo->setAccessibleName(name);
    return combo;
}

// A row of a section: its name on the left, its control on the right; the name's mnemonic and
// clicks go to the control.
QHBoxLayout* labelledRow(const QString& name, QWidget* control)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(name);
    label->setBuddy(control);
    row->addWidget(label, 1);
    row->addWidget(control);
    return row;
}

// Gives a section the same 12 by 8 margins and 6 px spacing that the other sections set by hand.
QVBoxLayout* sectionLayout(FormSection* section)
{
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    return layout;
}

}  // namespace

// Returns the scroll area around the form, not the form itself, so form_ and the stacked page are
// that scroll area.
QWidget* ExportSheetView::createForm()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("exportForm"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(6);

    // 1. What will be exported: which photos, and the figures of the video.
    auto* figures = new FormSection;
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setVerticalSpacing(6);
    // Names go in column 0 and values in column 2, leaving column 1 for the range picker on row 0;
    // the stretch on column 0 pushes the other two columns to the right.
    auto addRow = [grid](int row, const QString& name) {
        auto* label = new QLabel(name);
        auto* value = new QLabel;
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 2);
        return value;
    };
    photoCount_ = addRow(0, tr("Photos"));
    photoCount_->setObjectName(QStringLiteral("photoCount"));
    // "12 (3 left out of time-lapses)" wraps rather than widen the form past the sheet.
    photoCount_->setWordWrap(true);
    range_ = picker(tr("Photos"), ExportSheetModel::rangeLabels());
    range_->setAccessibleDescription(tr("Which photos go into the video"));
    // activated fires only on a user's choice, never on setCurrentIndex, so refresh setting the
    // index does not call the model back.
    connect(range_, &QComboBox::activated, &model_, &ExportSheetModel::selectRangeIndex);
    grid->addWidget(range_, 0, 1, Qt::AlignRight);
    customRange_ = new QWidget;
    auto* customRange = new QHBoxLayout(customRange_);
    customRange->setContentsMargins(0, 0, 0, 0);
    const auto dateEdit = [this](const QString& name) {
        auto* edit = new QDateEdit;
        edit->setCalendarPopup(true);
        // Dates show in the locale's short format, whatever the system's long format is.
        edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        edit->setAccessibleName(name);
        return edit;
    };
    customFrom_ = dateEdit(tr("From"));
    customTo_ = dateEdit(tr("To"));
    // dateChanged also fires when refresh sets a date, which is why refresh blocks both edits'
    // signals.
    connect(customFrom_, &QDateEdit::dateChanged, &model_, &ExportSheetModel::setCustomFrom);
    connect(customTo_, &QDateEdit::dateChanged, &model_, &ExportSheetModel::setCustomTo);
    customRange->addLayout(labelledRow(tr("From"), customFrom_));
    customRange->addSpacing(12);
    customRange->addLayout(labelledRow(tr("To"), customTo_));
    // The From and To row spans all three columns of row 1; refresh shows it only when
    // model_.customRangeVisible() is true.
    grid->addWidget(customRange_, 1, 0, 1, 3);
    duration_ = addRow(2, tr("Duration"));
    duration_->setObjectName(QStringLiteral("duration"));
    estimatedSize_ = addRow(3, tr("Estimated size"));
    estimatedSize_->setObjectName(QStringLiteral("estimatedSize"));
    grid->setColumnStretch(0, 1);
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
    // Each offered rate's segment has the id of its index in fpsLabels, the same numbering as
    // model_.selectedFPSIndex().
    for (int index = 0; index < labels.size(); ++index) {
        auto* segment = new QPushButton(labels[index]);
        // The segments share the row's width, narrower than a push button likes to be.
        segment->setMinimumWidth(kSegmentMinimumWidth);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setAccessibleName(labels[index]);
        segment->setAccessibleDescription(tr("Frame Rate"));
        segments->addWidget(segment);
        fpsGroup_->addButton(segment, index);
    }
    customFPSSegment_ = new QPushButton(ExportSheetModel::customFPSLabel());
    customFPSSegment_->setMinimumWidth(
        std::max(kSegmentMinimumWidth, customFPSSegment_->fontMetrics().horizontalAdvance(customFPSSegment_->text()) + 16));
    customFPSSegment_->setCheckable(true);
    // The member is typed as QAbstractButton, which has no setAutoDefault, so the call needs the
    // QPushButton type.
    static_cast<QPushButton*>(customFPSSegment_)->setAutoDefault(false);
    customFPSSegment_->setAccessibleName(tr("Custom Frame Rate"));
    customFPSSegment_->setAccessibleDescription(tr("Frame Rate"));
    segments->addWidget(customFPSSegment_);
    // The custom segment's id is one past the last offered rate: with four rates, ids 0 to 3 are
    // rates and 4 is custom.
    fpsGroup_->addButton(customFPSSegment_, int(labels.size()));
    // The click handler uses that numbering: the id equal to the count means the custom rate, any
    // other id is an index into the offered rates.
    connect(fpsGroup_, &QButtonGroup::idClicked, &model_, [this, count = int(labels.size())](int index) {
        if (index == count)
            model_.selectCustomFPS();
        else
            model_.selectFPSIndex(index);
    });
    // The chosen segment in the accent colour, readable in light and dark palettes alike.
    rate->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: %2; border: 1px solid %1;"
                                       " border-radius: 3px; padding: 3px; }")
                            .arg(kAccentColor.name(), kOnAccentColor.name()));
    rateLayout->addLayout(segments);
    customFPS_ = new QSpinBox;
    // setValue clamps to these bounds, so a model value outside them shows as the nearest bound.
    customFPS_->setRange(kMinCustomFPS, kMaxCustomFPS);
    customFPS_->setSuffix(tr(" fps"));
    customFPS_->setAccessibleName(tr("Frames per second"));
    // valueChanged fires on refresh's setValue too, which is why refresh blocks this spin box
    // while setting it.
    connect(customFPS_, &QSpinBox::valueChanged, &model_, &ExportSheetModel::setCustomFPS);
    rateLayout->addLayout(labelledRow(tr("Frames per second"), customFPS_));
    layout->addWidget(rate);
    footer_ = new QLabel;
    footer_->setObjectName(QStringLiteral("exportFormatFooter"));
    footer_->setContentsMargins(12, 0, 12, 0);
    makeSecondary(footer_);
    layout->addWidget(footer_);
    layout->addSpacing(8);

    // 3. Eye alignment.
    auto* align = new FormSection;
    auto* alignSection = new QVBoxLayout(align);
    alignSection->setContentsMargins(12, 8, 12, 8);
    auto* alignLayout = new QHBoxLayout;
    alignSection->addLayout(alignLayout);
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
    // Screen readers hear the same caption that sighted users see under the title.
    alignEyes_->setAccessibleDescription(alignCaption->text());
    alignTitle->setBuddy(alignEyes_);
    connect(alignEyes_, &QCheckBox::toggled, &model_, &ExportSheetModel::setAlignEyes);
    alignLayout->addWidget(alignEyes_);
    // The photos the aligned video would show unaligned: how far the search is, then how many.
    review_ = new QWidget;
    auto* reviewLayout = new QHBoxLayout(review_);
    reviewLayout->setContentsMargins(0, 4, 0, 0);
    reviewText_ = new QLabel;
    reviewText_->setObjectName(QStringLiteral("reviewCount"));
    reviewText_->setWordWrap(true);
    makeSecondary(reviewText_, 0.85);
    reviewProgress_ = new QProgressBar;
    // Percent: refresh scales the model's 0 to 1 fraction to this range.
    reviewProgress_->setRange(0, 100);
    reviewProgress_->setTextVisible(false);
    reviewProgress_->setMaximumWidth(96);
    reviewProgress_->setAccessibleName(tr("Looking at the eyes"));
    reviewButton_ = new QPushButton(tr("Review\u2026"));
    reviewButton_->setAccessibleName(tr("Review"));
    reviewButton_->setAccessibleDescription(tr("Opens eye detection on each photo that needs a look, in turn."));
    reviewButton_->setAutoDefault(false);
    connect(reviewButton_, &QPushButton::clicked, &model_, &ExportSheetModel::review);
    reviewLayout->addWidget(reviewText_, 1);
    reviewLayout->addWidget(reviewProgress_);
    reviewLayout->addWidget(reviewButton_);
    alignSection->addWidget(review_);
    layout->addWidget(align);
    layout->addSpacing(8);

    // 4. The shape of the video and how its frames are finished.
    auto* look = new FormSection;
    auto* lookLayout = sectionLayout(look);
    shape_ = picker(tr("Shape"), ExportSheetModel::shapeLabels());
    // A combo box is read by its current entry: the description says what it chooses.
    shape_->setAccessibleDescription(tr("The shape of the video"));
    connect(shape_, &QComboBox::activated, &model_, &ExportSheetModel::selectShapeIndex);
    lookLayout->addLayout(labelledRow(tr("Shape"), shape_));
    framing_ = picker(tr("Framing"), ExportSheetModel::framingLabels());
    framing_->setAccessibleDescription(tr("What fills the edges that turned or shifted photos leave"));
    connect(framing_, &QComboBox::activated, &model_, &ExportSheetModel::selectFramingIndex);
    lookLayout->addLayout(labelledRow(tr("Framing"), framing_));
    // Photos turned or shifted too far for a crop: say so, and offer the ways out.
    cropProblem_ = new QWidget;
    auto* problem = new QVBoxLayout(cropProblem_);
    problem->setContentsMargins(0, 0, 0, 0);
    cropProblemText_ = new QLabel;
    cropProblemText_->setObjectName(QStringLiteral("cropProblem"));
    cropProblemText_->setWordWrap(true);
    makeSecondary(cropProblemText_);
    problem->addWidget(cropProblemText_);
    auto* ways = new QHBoxLayout;
    auto* leaveOut = new QPushButton(tr("Leave Them Out"));
    leaveOut->setAccessibleName(tr("Leave Them Out"));
    leaveOut->setAutoDefault(false);
    connect(leaveOut, &QPushButton::clicked, &model_, &ExportSheetModel::leaveOutHeavilyCut);
    auto* useBlurred = new QPushButton(tr("Use Blurred"));
    useBlurred->setAccessibleName(tr("Use Blurred"));
    useBlurred->setAutoDefault(false);
    connect(useBlurred, &QPushButton::clicked, &model_, &ExportSheetModel::useBlurredFraming);
    ways->addStretch();
    ways->addWidget(leaveOut);
    ways->addWidget(useBlurred);
    problem->addLayout(ways);
    lookLayout->addWidget(cropProblem_);
    dateStamp_ = new QCheckBox;
    dateStamp_->setAccessibleName(tr("Date Stamp"));
    connect(dateStamp_, &QCheckBox::toggled, &model_, &ExportSheetModel::setDateStamp);
    auto* stampRow = labelledRow(tr("Date Stamp"), dateStamp_);
    stampPosition_ = picker(tr("Date Stamp Position"), ExportSheetModel::stampPositionLabels());
    stampPosition_->setAccessibleDescription(tr("Where the date stamp goes"));
    connect(stampPosition_, &QComboBox::activated, &model_, &ExportSheetModel::selectStampPositionIndex);
    // Inserted at index 1, between the name and the check box, so the row reads name, position
    // picker, check box.
    stampRow->insertWidget(1, stampPosition_);
    lookLayout->addLayout(stampRow);
    evenOutLight_ = new QCheckBox;
    evenOutLight_->setAccessibleName(tr("Even Out Light"));
    evenOutLight_->setAccessibleDescription(tr("Evens out day-to-day changes of light on the face"));
    connect(evenOutLight_, &QCheckBox::toggled, &model_, &ExportSheetModel::setEvenOutLight);
    lookLayout->addLayout(labelledRow(tr("Even Out Light"), evenOutLight_));
    layout->addWidget(look);
    layout->addStretch();

    // The sheet keeps its size; the form scrolls in it, and follows the keyboard focus.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("exportFormScroll"));
    scroll->setWidget(form);
    // The form follows the scroll area's width and only scrolls vertically; the horizontal bar is
    // always off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area itself takes no focus, so Tab moves from control to control inside the form.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

void ExportSheetView::refresh()
{
    // With no photos the empty state replaces the whole form, though the buttons below stay.
    pages_->setCurrentWidget(model_.hasPhotos() ? form_ : emptyState_);
    photoCount_->setText(model_.photoCountText());
    duration_->setText(model_.durationText());
    estimatedSize_->setText(model_.estimatedSizeText());
    // button() returns null for an id the group lacks, such as a model rate outside the offered
    // ones, which leads to the branch below.
    if (QAbstractButton* segment = fpsGroup_->button(model_.selectedFPSIndex())) {
        segment->setChecked(true);
    } else if (QAbstractButton* checked = fpsGroup_->checkedButton()) {
        // A rate outside the offered ones: no segment is on.
        fpsGroup_->setExclusive(false);
        checked->setChecked(false);
        fpsGroup_->setExclusive(true);
    }
    customFPSSegment_->setChecked(model_.customFPSSelected());
    {
        // Blocked so that showing the model's value does not call setCustomFPS with that same
        // value.
        const QSignalBlocker blocker(customFPS_);
        customFPS_->setValue(model_.customFPS());
    }
    customFPS_->setEnabled(model_.customFPSSelected());
    footer_->setText(model_.footerText());
    range_->setCurrentIndex(model_.rangeIndex());
    customRange_->setVisible(model_.customRangeVisible());
    // Both date edits are updated the same way; an invalid day from the model leaves that edit's
    // date as it was.
    for (auto [edit, day] : {std::pair{customFrom_, model_.customFrom()}, std::pair{customTo_, model_.customTo()}}) {
        const QSignalBlocker blocker(edit);
        if (day.isValid())
            edit->setDate(day);
    }
    shape_->setCurrentIndex(model_.shapeIndex());
    framing_->setCurrentIndex(model_.framingIndex());
    cropProblem_->setVisible(model_.cropProblemVisible());
    cropProblemText_->setText(model_.cropProblemText());
    {
        // Blocked so that toggled does not call setDateStamp or setEvenOutLight back while the
        // model's values are being shown.
        const QSignalBlocker stamp(dateStamp_);
        dateStamp_->setChecked(model_.dateStamp());
        const QSignalBlocker light(evenOutLight_);
        evenOutLight_->setChecked(model_.evenOutLight());
    }
    stampPosition_->setCurrentIndex(model_.stampPositionIndex());
    stampPosition_->setEnabled(model_.stampPositionEnabled());
    {
        // Same reason: setting the box must not reach setAlignEyes.
        const QSignalBlocker blocker(alignEyes_);
        alignEyes_->setChecked(model_.alignEyes());
    }
    review_->setVisible(model_.reviewVisible());
    reviewText_->setText(model_.reviewText());
    reviewText_->setAccessibleName(model_.reviewText());
    reviewProgress_->setVisible(model_.reviewAnalysing());
    // Fraction to percent, truncated: 0.456 becomes 45.
    reviewProgress_->setValue(int(model_.reviewProgress() * 100));
    // While the search runs, the progress bar is shown in the button's place.
    reviewButton_->setVisible(model_.reviewOffered() && !model_.reviewAnalysing());
    reviewButton_->setEnabled(model_.reviewEnabled());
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

// The flag lets closeEvent accept this close rather than turn it into a cancel request.
void ExportSheetView::dismiss()
{
    dismissing_ = true;
    done(QDialog::Rejected);
}

// Escape and every other rejection only ask the model to cancel; the dialog stays open until its
// presenter calls dismiss.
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
    // Ignoring the event keeps the window open; only the cancel request goes on.
    event->ignore();
    model_.cancel();
}

void ExportSheetView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the overlay covering the whole dialog after any resize.
    overlay_->setGeometry(rect());
}

}  // namespace dayloom
