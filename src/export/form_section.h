#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

namespace dayloom {

// One group of a grouped form: a rounded panel in the base colour holding its rows, as the export
// sheets lay out their sections.
class FormSection : public QFrame {
    Q_OBJECT

public:
    explicit FormSection(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The secondary text colour of `palette`: the text colour at reduced strength.
QColor secondaryTextColor(const QPalette& palette);

// A label in the secondary colour and a smaller size (captions, footers, status lines).
void makeSecondary(QLabel* label, qreal sizeFactor = 0.9);

}  // namespace dayloom
