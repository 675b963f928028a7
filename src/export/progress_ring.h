#pragma once

#include <QProgressBar>

namespace dayloom {

// A large circular progress indicator: a track circle with an arc for the fraction done, drawn
// at the screen's pixel density. It is a progress bar to assistive technology, so a screen
// reader reads its value and hears it change; its text is the percentage the caller sets.
class ProgressRing : public QProgressBar {
    Q_OBJECT

public:
    // Whole percents, so the value a screen reader announces matches the percentage shown.
    static constexpr int kSteps = 100;

    explicit ProgressRing(QWidget* parent = nullptr);

    // Shows `fraction` (0…1) with `text` ("45%") as its readable value.
    void setProgress(double fraction, const QString& text);
    QString text() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace dayloom
