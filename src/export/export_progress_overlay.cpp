/*
 * Draws the dimmed layer with a centred card (ring, title, percent, status and Stop) that covers
 * the export form while an export runs. Progress arrives through the model's progressChanged
 * signal into showProgress. refresh, also run at construction, syncs the Stop button and fades the
 * layer when the model's overlayVisible differs from shown_. One property animation drives the
 * opacity effect, and the widget hides itself only when a fade-out ends.
 */
#include "export/export_progress_overlay.h"

#include "export/export_sheet_model.h"
#include "export/form_section.h"
#include "export/progress_ring.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace dayloom {

namespace {
constexpr int kFadeMs = 250;
constexpr int kCardWidth = 260;
constexpr int kCardPadding = 28;
constexpr int kCardSpacing = 16;

// The card behind the progress: an opaque rounded panel in the window colour.
class ProgressCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.15);
        painter.setPen(QPen(border, 1));
        painter.setBrush(palette().color(QPalette::Window));
        // Inset by half a pixel so the one-pixel border falls on whole pixels instead of being
        // clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};
}  // namespace

ExportProgressOverlay::ExportProgressOverlay(ExportSheetModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("exportProgressOverlay"));
    setAccessibleName(tr("Export progress"));

    auto* card = new ProgressCard;
    card->setFixedWidth(kCardWidth);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    cardLayout->setSpacing(kCardSpacing);

    ring_ = new ProgressRing;
    ring_->setAccessibleName(tr("Creating Montage"));
    cardLayout->addWidget(ring_, 0, Qt::AlignHCenter);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(2);
    auto* title = new QLabel(tr("Creating Montage"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setAlignment(Qt::AlignCenter);
    titleBlock->addWidget(title);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("exportPercent"));
    percent_->setAlignment(Qt::AlignCenter);
    titleBlock->addWidget(percent_);
    cardLayout->addLayout(titleBlock);

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("exportStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setMinimumHeight(20);
    makeSecondary(status_);
    cardLayout->addWidget(status_);

    stop_ = new QPushButton(tr("Stop"));
    stop_->setAccessibleName(tr("Stop"));
    stop_->setAccessibleDescription(tr("Stops the export; no video is kept"));
    // Kept from becoming a default button, so Enter does not press Stop.
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, &model_, &ExportSheetModel::stopExport);
    cardLayout->addWidget(stop_, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();

    opacity_ = new QGraphicsOpacityEffect(this);
    // Starts fully transparent and hidden; the first fadeTo(true) runs from 0 up to 1.
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(kFadeMs);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    // Hides only if no fade-in was asked for meanwhile: a fadeTo(true) sets shown_ again, and the
    // finished fade then leaves the layer visible.
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (!shown_)
            hide();
    });
    connect(&model_, &ExportSheetModel::progressChanged, this, &ExportProgressOverlay::showProgress);
    hide();
    refresh();
}

void ExportProgressOverlay::refresh()
{
    showProgress();
    stop_->setEnabled(model_.stopEnabled());
    // Fades only on a change, so repeated refreshes do not restart a fade that is running.
    if (model_.overlayVisible() != shown_)
        fadeTo(model_.overlayVisible());
}

void ExportProgressOverlay::showProgress()
{
    ring_->setProgress(model_.progress(), model_.percentText());
    percent_->setText(model_.percentText());
    status_->setText(model_.statusText());
}

void ExportProgressOverlay::fadeTo(bool shown)
{
    shown_ = shown;
    fade_->stop();
    // Starting from the current opacity lets a reversed fade carry on from midway instead of
    // jumping to 0 or 1.
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(shown ? 1.0 : 0.0);
    if (shown) {
        // Raised above its siblings so it lies over the form rather than beneath it.
        raise();
        show();
        // Keyboard focus moves off the form beneath, onto the one control that works now.
        stop_->setFocus();
    }
    fade_->start();
}

void ExportProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // About 35% black (alpha 89) over the whole overlay; the card paints its opaque panel on top
    // of it.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
}

}  // namespace dayloom
