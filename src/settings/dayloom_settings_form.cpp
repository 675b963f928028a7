/*
 * Builds the settings widgets. DayloomSettingsForm is a scrolling page with a centred column at
 * most 640 pixels wide, holding a heading and sections inserted before a closing stretch. Each
 * section is a rounded SectionPanel whose rows are divided by RowSeparator lines, with optional
 * header and footer labels around it. DayloomSettingsToggle pairs a title and caption with a
 * painted SettingsSwitch and forwards its toggled signal. DayloomSettingsSlider maps a double
 * range onto an integer QSlider counted in hundredths and snaps to steps. It emits valueDragged
 * during a drag and valueChanged on release or on a key or click. setOn and setValue update the
 * widgets without emitting.
 */
#include "settings/dayloom_settings_form.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dayloom {
namespace {

// The text colour made faint: lines and off-states that read on light and dark panels alike.
QColor faintText(const QPalette& palette, qreal alpha)
{
    QColor colour = palette.color(QPalette::WindowText);
    // alpha runs from 0 (invisible) to 1 (the full text colour).
    colour.setAlphaF(alpha);
    return colour;
}

// A hair line between the rows of a section.
class RowSeparator : public QWidget {
public:
    RowSeparator() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), faintText(palette(), 0.15)); }
};

// The rounded panel behind a section's rows, in the palette's base colour.
class SectionPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Insetting by half a pixel puts the 1-pixel outline on whole pixels, so it is not cut off
        // at the widget's edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(QPen(faintText(palette(), 0.15), 1));
        painter.drawPath(path);
    }
};

// An on/off switch: a pill in the accent colour when on, with a round knob at the end that is
// on. Drawn from the palette, so it reads in light and dark schemes alike.
class SettingsSwitch : public QAbstractButton {
public:
    SettingsSwitch()
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return QSize(40, 22); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 1.5-pixel inset leaves room for the 1.5-pixel focus outline.
        const QRectF track = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // Half the height gives round ends: at 22 pixels high, the track is 19 high with radius
        // 9.5.
        const qreal radius = track.height() / 2;
        QColor fill = isChecked() ? palette().color(QPalette::Highlight) : faintText(palette(), 0.3);
        if (!isEnabled())
            fill.setAlphaF(0.4);
        painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight).darker(130), 1.5) : Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, radius, radius);
        const qreal knob = track.height() - 4;
        // Knob diameter is the track height minus 4, leaving 2 pixels around it; at 40 × 22 the
        // knob is 15, with x = 3.5 off and 38.5 − 2 − 15 = 21.5 on.
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::white));
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    }
};

QLabel* secondaryLabel(const QString& text, qreal scale)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

DayloomSettingsForm::DayloomSettingsForm(const QString& title, QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 20, 24, 24);
    auto* column = new QWidget;
    // The column takes spare width up to 640 pixels; the stretches on either side share the rest,
    // which centres it.
    column->setMaximumWidth(640);
    sections_ = new QVBoxLayout(column);
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(6);
    heading_ = new QLabel(title);
    heading_->setAccessibleName(title);
    QFont headingFont = heading_->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    heading_->setFont(headingFont);
    sections_->addWidget(heading_);
    // The closing stretch keeps the sections at the top; addSection always inserts before it.
    sections_->addStretch();
    outer->addStretch();
    outer->addWidget(column, 100);
    outer->addStretch();
    setWidget(page);
}

void DayloomSettingsForm::setTitleShown(bool shown)
{
    heading_->setVisible(shown);
}

void DayloomSettingsForm::addSection(const QString& header, const QList<QWidget*>& rows, const QString& footer)
{
    // A new form holds the heading and the stretch, so at = 1; after a section with a header and a
    // footer the count is 5, and the next section starts at 4.
    const int at = sections_->count() - 1;  // before the closing stretch
    int index = at;
    if (!header.isEmpty()) {
        QLabel* label = secondaryLabel(header, 0.9);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setContentsMargins(12, 14, 0, 0);
        sections_->insertWidget(index++, label);
    }
    auto* panel = new SectionPanel;
    // The panel is announced by its header; it has no name when the header is empty.
    panel->setAccessibleName(header);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A separator goes before every row but the first: three rows get two separators.
        if (i > 0) {
            layout->addWidget(new RowSeparator);
        }
        rows[i]->setMinimumHeight(36);
        layout->addWidget(rows[i]);
    }
    sections_->insertWidget(index++, panel);
    if (!footer.isEmpty()) {
        QLabel* label = secondaryLabel(footer, 0.85);
        label->setContentsMargins(12, 0, 0, 0);
        sections_->insertWidget(index, label);
    }
}

DayloomSettingsToggle::DayloomSettingsToggle(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty())
        texts->addWidget(secondaryLabel(subtitle, 0.85));
    row->addLayout(texts, 1);
    switch_ = new SettingsSwitch;
    switch_->setAccessibleName(title);
    switch_->setAccessibleDescription(subtitle);
    // The title's mnemonic, if it has one, moves focus to the switch.
    titleLabel->setBuddy(switch_);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // toggled also fires for setChecked, which is why setOn blocks the switch's signals.
    connect(switch_, &QAbstractButton::toggled, this, &DayloomSettingsToggle::toggled);
}

bool DayloomSettingsToggle::isOn() const
{
    return switch_->isChecked();
}

void DayloomSettingsToggle::setOn(bool on)
{
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(on);
}

DayloomSettingsSlider::DayloomSettingsSlider(const QString& title, double minimum, double maximum, double step,
                                             std::function<QString(double)> suffix, QWidget* parent)
    : QWidget(parent), minimum_(minimum), step_(step), value_(minimum), suffix_(std::move(suffix))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2 + 4, 0, 2 + 4);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(title));
    top->addStretch();
    suffixLabel_ = secondaryLabel(QString(), 0.95);
    suffixLabel_->setWordWrap(false);
    suffixLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The widest value keeps the text from shifting as the digits change.
    suffixLabel_->setMinimumWidth(suffixLabel_->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2);
    top->addWidget(suffixLabel_);
    column->addLayout(top);

    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(title);
    // The slider counts in hundredths of the value, so assistive technology, which reads the
    // slider's own number, says 40 (per cent) for 0.4 and not the 4th step.
    const int hundredthsPerStep = std::max(1, int(std::lround(step * 100)));
    // A range of 0 to 1 becomes positions 0 to 100.
    slider_->setRange(int(std::lround(minimum * 100)), int(std::lround(maximum * 100)));
    slider_->setSingleStep(hundredthsPerStep);
    slider_->setPageStep(hundredthsPerStep);
    slider_->setTickPosition(QSlider::NoTicks);
    column->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this, hundredthsPerStep](int position) {
        // A drag may stop between steps: the value is the nearest step, counted in whole steps
        // and divided once, so the third step of 0.1 is 0.3 and not 0.30000000000000004 (steps
        // are fractions 1/n of a unit).
        const int steps = int(std::lround(double(position - slider_->minimum()) / hundredthsPerStep));
        const double stepsPerUnit = std::round(1.0 / step_);
        const double value = (std::round(minimum_ * stepsPerUnit) + steps) / stepsPerUnit;
        const bool dragging = slider_->isSliderDown();
        // During a drag, only a move to a different step is reported.
        if (dragging && value == value_)
            return;
        value_ = value;
        showSuffix();
        if (dragging) {
            changedInDrag_ = true;
            emit valueDragged(value_);
        } else {
            emit valueChanged(value_);
        }
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        // exchange clears the flag and returns its old value, so one valueChanged follows a drag
        // only if the drag changed the value.
        if (std::exchange(changedInDrag_, false))
            emit valueChanged(value_);
    });
    showSuffix();
}

void DayloomSettingsSlider::setValue(double value)
{
    value_ = value;
    {
        const QSignalBlocker blocker(slider_);
        // A non-finite value puts the slider at its minimum; the clamp keeps lround within int,
        // and QSlider limits the position to its range, while value_ keeps the value as given.
        slider_->setValue(std::isfinite(value) ? int(std::lround(std::clamp(value * 100, -1e6, 1e6))) : slider_->minimum());
    }
    showSuffix();
}

void DayloomSettingsSlider::showSuffix()
{
    const QString text = suffix_(value_);
    suffixLabel_->setText(text);
    // The same text becomes the slider's accessible description, so assistive technology reads the
    // shown suffix.
    slider_->setAccessibleDescription(text);
}

}  // namespace dayloom
