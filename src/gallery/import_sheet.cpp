/*
 * Builds the import dialog as two stacked pages, progress at index 0 and summary at index 1, and
 * keeps them in step with ImportModel through its signals. progressChanged and isStoppingChanged
 * redraw the progress page, and summaryChanged fills the summary and switches to it, so which page
 * shows follows the model rather than anything the sheet decides. The constructor draws the
 * progress at once and goes straight to the summary when no import is running. The sheet writes to
 * the model only through stop(), from the Stop button or from reject().
 */
#include "gallery/import_sheet.h"

#include "store/import_model.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dayloom {
namespace {

// Headings are demibold and one fifth larger than the label's default font, e.g. 10 pt becomes 12
// pt; the label gets its parent when a layout adds it.
QLabel* headingLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

}  // namespace

ImportSheet::ImportSheet(ImportModel& model, QWidget* parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("importSheet"));
    setWindowTitle(tr("Import Photos"));
    setAccessibleName(tr("Import Photos"));
    // Window-modal: it blocks input to the window it sits on, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);

    pages_ = new QStackedWidget;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);

    auto* progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(headingLabel(tr("Importing Photos")));
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("importProgressText"));
    progressLayout->addWidget(progressText_);
    currentFile_ = new QLabel;
    currentFile_->setObjectName(QStringLiteral("importCurrentFile"));
    currentFile_->setForegroundRole(QPalette::PlaceholderText);
    currentFile_->setTextFormat(Qt::PlainText);
    progressLayout->addWidget(currentFile_);
    progressBar_ = new QProgressBar;
    // A per-mille range, so the model's fraction from 0 to 1 maps onto 0 to 1000 in
    // refreshProgress().
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setAccessibleName(tr("Import progress"));
    progressLayout->addWidget(progressBar_);
    auto* progressButtons = new QHBoxLayout;
    progressButtons->addStretch();
    stop_ = new QPushButton(tr("Stop"));
    stop_->setAccessibleName(tr("Stop"));
    // Stop only asks the model; the sheet changes page when the model reports its summary, not
    // when the button is pressed.
    connect(stop_, &QPushButton::clicked, &model_, &ImportModel::stop);
    progressButtons->addWidget(stop_);
    progressLayout->addLayout(progressButtons);
    pages_->addWidget(progressPage);

    auto* summaryPage = new QWidget;
    auto* summaryLayout = new QVBoxLayout(summaryPage);
    summaryLayout->addWidget(headingLabel(tr("Import Finished")));
    summaryText_ = new QLabel;
    summaryText_->setObjectName(QStringLiteral("importSummary"));
    summaryText_->setWordWrap(true);
    summaryLayout->addWidget(summaryText_);
    details_ = new QListWidget;
    details_->setObjectName(QStringLiteral("importDetails"));
    details_->setAccessibleName(tr("Import Details"));
    // A file name, its date and where that came from outgrow the sheet: lines wrap instead of
    // hiding their ends behind a sideways scroll.
    details_->setWordWrap(true);
    details_->setTextElideMode(Qt::ElideNone);
    details_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    details_->setResizeMode(QListView::Adjust);
    // Hidden until Show Details; once shown it takes the page's stretch (factor 1).
    details_->setVisible(false);
    summaryLayout->addWidget(details_, 1);
    auto* summaryButtons = new QHBoxLayout;
    showDetails_ = new QPushButton(tr("Show Details"));
    // Flips the list, relabels the button to match, and adjustSize() grows or shrinks the dialog
    // around the list.
    connect(showDetails_, &QPushButton::clicked, this, [this] {
        const bool shown = !details_->isVisible();
        details_->setVisible(shown);
        showDetails_->setText(shown ? tr("Hide Details") : tr("Show Details"));
        showDetails_->setAccessibleName(showDetails_->text());
        adjustSize();
    });
    showDetails_->setAccessibleName(showDetails_->text());
    summaryButtons->addWidget(showDetails_);
    summaryButtons->addStretch();
    done_ = new QPushButton(tr("Done"));
    done_->setAccessibleName(tr("Done"));
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    summaryButtons->addWidget(done_);
    summaryLayout->addLayout(summaryButtons);
    pages_->addWidget(summaryPage);

    connect(&model_, &ImportModel::progressChanged, this, &ImportSheet::refreshProgress);
    connect(&model_, &ImportModel::isStoppingChanged, this, &ImportSheet::refreshProgress);
    connect(&model_, &ImportModel::summaryChanged, this, &ImportSheet::refreshSummary);
    // A sheet opened mid-import shows the current progress at once; one opened after the import
    // ended goes straight to its summary.
    refreshProgress();
    if (!model_.isImporting())
        refreshSummary();
}

bool ImportSheet::showsSummary() const
{
    // Index 1 is the summary page, the second page the constructor adds.
    return pages_->currentIndex() == 1;
}

void ImportSheet::reject()
{
    // While importing, Escape or closing the window only asks the model to stop and leaves the
    // dialog open.
    if (model_.isImporting()) {
        model_.stop();
        return;
    }
    QDialog::reject();
}

void ImportSheet::refreshProgress()
{
    // While stopping, "Stopping…" replaces the model's own progress text.
    progressText_->setText(model_.isStopping() ? tr("Stopping…") : model_.progressText());
    progressText_->setAccessibleName(progressText_->text());
    currentFile_->setText(model_.currentFileName());
    currentFile_->setAccessibleName(model_.currentFileName());
    // Scales the fraction to the bar's range, truncating, e.g. 0.4567 becomes 456.
    progressBar_->setValue(int(model_.fractionCompleted() * 1000));
    stop_->setEnabled(model_.canStop());
}

void ImportSheet::refreshSummary()
{
    summaryText_->setText(model_.summaryText());
    summaryText_->setAccessibleName(summaryText_->text());
    // Cleared first, so a repeated summaryChanged does not add the entries twice.
    details_->clear();
    const std::vector<ImportModel::DetailGroup> groups = model_.detailGroups();
    for (const ImportModel::DetailGroup& group : groups) {
        // Each group gets a demibold heading row that is enabled but not selectable, followed by
        // its lines as ordinary items.
        auto* heading = new QListWidgetItem(group.heading, details_);
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        heading->setFlags(Qt::ItemIsEnabled);
        details_->addItems(group.lines);
    }
    // With no groups there is nothing to show, so Show Details is hidden.
    showDetails_->setVisible(!groups.empty());
    pages_->setCurrentIndex(1);
    // Done becomes the default button and takes focus, so Enter closes the sheet through accept().
    done_->setDefault(true);
    done_->setFocus();
}

}  // namespace dayloom
