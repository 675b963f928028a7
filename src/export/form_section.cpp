/*
 * Paints the rounded base-coloured panel that groups form rows, and dims and shrinks labels into
 * secondary text.
 */
#include "export/form_section.h"

#include <QLabel>
#include <QPainter>

namespace dayloom {

FormSection::FormSection(QWidget* parent) : QFrame(parent)
{
    // The border comes from paintEvent instead of the frame style.
    setFrameShape(QFrame::NoFrame);
}

void FormSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    // The half-pixel inset centres the 1-pixel pen on whole pixels, keeping the border sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QColor secondaryTextColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

void makeSecondary(QLabel* label, qreal sizeFactor)
{
    QFont font = label->font();
    // Scales the label's current size, e.g. 10 pt × 0.9 gives 9 pt.
    font.setPointSizeF(font.pointSizeF() * sizeFactor);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
}

}  // namespace dayloom
