#pragma once

#include <QScrollArea>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace dayloom {

// A grouped form: sections of rows on a rounded panel, each with an optional header and footer,
// in a scrolling column. Main thread only.
class DayloomSettingsForm : public QScrollArea {
    Q_OBJECT

public:
    explicit DayloomSettingsForm(const QString& title, QWidget* parent = nullptr);

    // Whether the form shows its title above the sections: not under a header that shows it.
    void setTitleShown(bool shown);
    // Adds a section; `rows` are laid out top to bottom with separators between them.
    void addSection(const QString& header, const QList<QWidget*>& rows, const QString& footer = QString());

private:
    QVBoxLayout* sections_ = nullptr;
    QLabel* heading_ = nullptr;
};

// A switch with a title and, when given, a caption below it. Main thread only.
class DayloomSettingsToggle : public QWidget {
    Q_OBJECT

public:
    DayloomSettingsToggle(const QString& title, const QString& subtitle = QString(), QWidget* parent = nullptr);

    bool isOn() const;
    // Shows `on` without announcing it as the user's change.
    void setOn(bool on);
    QAbstractButton* control() const { return switch_; }

signals:
    // The user switched it.
    void toggled(bool on);

private:
    QAbstractButton* switch_ = nullptr;
};

// A titled slider over a closed range with a step, showing `suffix(value)` at the title's end.
// Main thread only.
class DayloomSettingsSlider : public QWidget {
    Q_OBJECT

public:
    DayloomSettingsSlider(const QString& title, double minimum, double maximum, double step,
                          std::function<QString(double)> suffix, QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows `value` (the slider at the nearest step) without announcing it as the user's change.
    void setValue(double value);
    QSlider* control() const { return slider_; }

signals:
    // The user chose a value: a step by key or click, or the end of a drag.
    void valueChanged(double value);
    // The slider passed a step while being dragged (valueChanged follows when the drag ends).
    void valueDragged(double value);

private:
    void showSuffix();

    double minimum_;
    double step_;
    double value_;
    bool changedInDrag_ = false;
    std::function<QString(double)> suffix_;
    QSlider* slider_ = nullptr;
    QLabel* suffixLabel_ = nullptr;
};


}  // namespace dayloom
