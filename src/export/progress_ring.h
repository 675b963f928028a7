#pragma once

#include <QProgressBar>
#include <QTimer>

namespace dayloom {

// A circular progress indicator: a track circle with an arc for the fraction done, or, when
// busy, a short arc that turns. Drawn at the screen's pixel density. It is a progress bar to
// assistive technology, so a screen reader reads its value and hears it change; its text is the
// percentage the caller sets.
class ProgressRing : public QProgressBar {
    Q_OBJECT

public:
    // Whole percents, so the value a screen reader announces matches the percentage shown.
    static constexpr int kSteps = 100;
    static constexpr int kLargeDiameter = 64;

    explicit ProgressRing(int diameter = kLargeDiameter, QWidget* parent = nullptr);

    // Shows `fraction` (0…1) with `text` ("45%") as its readable value.
    void setProgress(double fraction, const QString& text);
    // An indeterminate ring: work is going on, with no fraction to show.
    void setBusy(bool busy);
    bool isBusy() const { return minimum() == maximum(); }
    QString text() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinning();

    int diameter_;
    QString text_;
    QTimer spin_;
    int spinAngle_ = 0;  // degrees
};

}  // namespace dayloom
