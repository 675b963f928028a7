#pragma once

// The camera screen's drawn buttons. Sizes are in device-independent pixels; everything is
// painted with antialiasing at the widget's device pixel ratio, so the rings and symbols stay
// crisp at any scale. Each button's help text is also its tooltip and accessible name.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace dayloom {

// Backgrounds drawn over the live picture, in the palette's window colour: a translucent panel
// lets the picture show through, the control bar's background hides it almost entirely.
QColor translucentPanelBackground(const QPalette& palette);
QColor controlBarBackground(const QPalette& palette);

// The big shutter of the control bar: a ring and a disc in the palette's text colour.
class ShutterButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ShutterButton(bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool compact_;
};

// The white shutter floating on the panel's preview: a white ring and disc with a dark edge
// around the ring and a darkened gap inside it, so it stands out from a bright picture as from a
// dark one.
class CompactShutterButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CompactShutterButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A round symbol button: the control bar's glass button, or the panel's compact one (white on
// translucent black). It shows `selectedSymbol` while selected, when one is given.
//
// A button whose state is set with setSelected() is a toggle (overlay, Eye Guide, Mirror
// Preview): checkable, checked while selected, so screen readers hear it as a toggle that is on
// or off. Its state follows only setSelected(), the screen's model: a click, or a screen reader's
// Toggle action, emits clicked() and leaves the state to the model's answer.
class CameraRoundButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { Glass, GlassCompact, CompactOverlay };

    CameraRoundButton(Style style, QString symbol, QString selectedSymbol, const QString& help,
                      QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Makes the button a toggle and sets its state (see above).
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // A short text in the lower right of the circle (the timer's seconds); empty for none.
    void setBadge(const QString& badge);
    // The diameter of `style`'s circle.
    static int diameter(Style style);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void nextCheckState() override;
    // The selected look only, for a button that is not a toggle (the timer).
    void showSelected(bool selected);

private:
    const Style style_;
    const QString symbol_;
    const QString selectedSymbol_;
    bool selected_ = false;
    QString badge_;
};

// The timer control: a round button named "Timer" whose menu offers the timer's choices (off,
// 3 s, 10 s); it shows the seconds chosen and is selected while a timer is set.
class CameraTimerButton : public CameraRoundButton {
    Q_OBJECT

public:
    explicit CameraTimerButton(Style style, QWidget* parent = nullptr);
    void setSeconds(int seconds);

signals:
    void secondsChosen(int seconds);

private:
    QList<QAction*> choices_;
};

// The round close button in the top left corner.
class CameraCloseButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CameraCloseButton(bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool compact_;
};

// The "Alignment overlay" capsule; it lets clicks through.
class OverlayBadge : public QWidget {
    Q_OBJECT

public:
    explicit OverlayBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Use Photo": the filled accent-coloured button; `large` is the control bar's size.
class ProminentButton : public QAbstractButton {
    Q_OBJECT

public:
    ProminentButton(const QString& text, bool large, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool large_;
};

}  // namespace dayloom
