/*
 * Paints the camera screen's custom buttons with QPainter and wires the timer's menu. Small
 * helpers supply centred circles, rings stroked inside their bounds, tinted symbols and shared
 * help text. CameraRoundButton keeps its own selected_ flag as the source of truth: a checked
 * state changed from outside is reverted and passed on as a click, so the screen's model decides
 * the state and answers through setSelected. CameraTimerButton builds on it with a menu of timer
 * choices, and setSeconds mirrors the chosen value into the menu checks, badge, accessible
 * description and tooltip.
 */
#include "camera/camera_buttons.h"

#include "platform/appearance.h"

#include "camera/camera_screen_model.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QSignalBlocker>

namespace dayloom {

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    // The colour is passed by value, so the caller's colour keeps its alpha.
    color.setAlphaF(alpha);
    return color;
}

QColor primaryColor(const QWidget& widget)
{
    return widget.palette().color(QPalette::WindowText);
}

// A circle of diameter `diameter` centred in `widget`.
QRectF centredCircle(const QWidget& widget, qreal diameter)
{
    const QRectF bounds = widget.rect();
    // Centred on the widget's rect, so a circle smaller than the widget leaves an equal margin all
    // round.
    return QRectF(bounds.center().x() - diameter / 2, bounds.center().y() - diameter / 2, diameter, diameter);
}

// Strokes a ring whose stroke lies entirely inside the circle of `diameter`.
void strokeRingInside(QPainter& painter, const QRectF& circle, qreal width, const QColor& color)
{
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half the width keeps the whole stroke inside
    // the circle: width 2.5 on a 54 circle strokes a 51.5 ellipse whose outer edge lands at 54.
    const qreal inset = width / 2;
    painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
}

void drawSymbolCentred(QPainter& painter, const QWidget& widget, const QString& symbol, int size, const QColor& color)
{
    // The symbol is requested at the widget's device pixel ratio and placed with its top left half
    // its logical size up and left of the centre.
    const QPixmap pixmap = tintedSymbol(symbol, size, color, widget.devicePixelRatioF());
    const QRectF bounds = widget.rect();
    painter.drawPixmap(QPointF(bounds.center().x() - size / 2.0, bounds.center().y() - size / 2.0), pixmap);
}

void describe(QWidget& button, const QString& help)
{
    // One text serves as tooltip and accessible name, so sighted and screen reader users get the
    // same label.
    button.setToolTip(help);
    button.setAccessibleName(help);
    button.setCursor(Qt::PointingHandCursor);
}

}  // namespace

QColor translucentPanelBackground(const QPalette& palette)
{
    // Translucent panels let the picture show through at 55% cover; the control bar at 92% hides
    // it almost entirely.
    return withAlpha(palette.color(QPalette::Window), 0.55);
}

QColor controlBarBackground(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::Window), 0.92);
}

ShutterButton::ShutterButton(bool compact, QWidget* parent) : QAbstractButton(parent), compact_(compact)
{
    describe(*this, tr("Capture photo"));
    setFocusPolicy(Qt::StrongFocus);
    // The size is fixed to the hint, so the layout never stretches the circles out of the drawn
    // geometry.
    setFixedSize(sizeHint());
}

QSize ShutterButton::sizeHint() const
{
    return compact_ ? QSize(58, 58) : QSize(84, 84);
}

void ShutterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryColor(*this);
    // Pressing fades both ring and disc to three quarters: ring alpha 0.28 → 0.21, disc 0.92 →
    // 0.69.
    const qreal pressedDim = isDown() ? 0.75 : 1.0;
    strokeRingInside(painter, centredCircle(*this, compact_ ? 54 : 76), compact_ ? 2.5 : 3,
                     withAlpha(primary, 0.28 * pressedDim));
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(primary, 0.92 * pressedDim));
    painter.drawEllipse(centredCircle(*this, compact_ ? 42 : 60));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kAccentColor, 2));
        // The focus ring of 82 (57 compact) sits just inside the 84 (58) widget and outside the 76
        // (54) ring.
        painter.drawEllipse(centredCircle(*this, compact_ ? 57 : 82));
    }
}

CompactShutterButton::CompactShutterButton(QWidget* parent) : QAbstractButton(parent)
{
    describe(*this, tr("Capture photo"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize CompactShutterButton::sizeHint() const
{
    // The widget is 50 wide so its centre is 25 from each edge, exactly the shadow radius
    // kShadowOuter.
    return QSize(50, 50);
}

void CompactShutterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pressedDim = isDown() ? 0.75 : 1.0;
    const QPointF centre = QRectF(rect()).center();
    // A soft dark edge just outside the white ring: on a white wall the ring still has an outline.
    constexpr qreal kShadowOuter = 25, kRingOuter = 22.5, kRingWidth = 2.5, kDisc = 18;
    QRadialGradient shadow(centre, kShadowOuter);
    // Gradient stops are fractions of the 25 radius: 22.5 / 25 = 0.9 is the dark edge of the ring
    // at alpha 0.7, (22.5 + 1.5) / 25 = 0.96 is alpha 0.6, and the shadow fades to nothing at the
    // widget's edge.
    shadow.setColorAt(kRingOuter / kShadowOuter, withAlpha(Qt::black, 0.7));
    shadow.setColorAt((kRingOuter + 1.5) / kShadowOuter, withAlpha(Qt::black, 0.6));
    shadow.setColorAt(1.0, withAlpha(Qt::black, 0.0));
    QPainterPath edge;
    edge.addEllipse(centre, kShadowOuter, kShadowOuter);
    edge.addEllipse(centre, kRingOuter, kRingOuter);  // odd-even: only the band between them
    painter.setPen(Qt::NoPen);
    painter.fillPath(edge, shadow);
    // The gap between ring and disc, darkened, so the disc stands apart from the ring on any picture.
    const qreal gapOuter = kRingOuter - kRingWidth;
    painter.setBrush(withAlpha(Qt::black, 0.35));
    painter.drawEllipse(centre, gapOuter, gapOuter);
    strokeRingInside(painter, QRectF(centre - QPointF(kRingOuter, kRingOuter), QSizeF(2 * kRingOuter, 2 * kRingOuter)),
                     kRingWidth, withAlpha(Qt::white, 0.95 * pressedDim));
    // A faint dark outline of one pixel keeps the white disc's edge visible against the white
    // ring.
    painter.setPen(QPen(withAlpha(Qt::black, 0.18), 1));
    painter.setBrush(withAlpha(Qt::white, 0.95 * pressedDim));
    painter.drawEllipse(centre, kDisc, kDisc);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kAccentColor, 2));
        // Diameter 48 puts the focus ring at radius 24, inside the shadow band.
        painter.drawEllipse(centredCircle(*this, 48));
    }
}

CameraRoundButton::CameraRoundButton(Style style, QString symbol, QString selectedSymbol, const QString& help,
                                     QWidget* parent)
    : QAbstractButton(parent), style_(style), symbol_(std::move(symbol)), selectedSymbol_(std::move(selectedSymbol))
{
    describe(*this, help);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    // Turned by someone other than the model (a screen reader's Toggle action calls toggle()):
    // the state goes back to the model's, which hears of it as of a click.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked == selected_)
            return;
        {
            // Blocking signals stops the revert from setting off this handler again.
            const QSignalBlocker quiet(this);
            setChecked(selected_);
        }
        emit clicked(checked);
    });
}

int CameraRoundButton::diameter(Style style)
{
    switch (style) {
    case Style::Glass:
        return 56;
    case Style::GlassCompact:
        return 40;
    case Style::CompactOverlay:
        break;
    }
    // CompactOverlay and any other value get 34.
    return 34;
}

QSize CameraRoundButton::sizeHint() const
{
    return QSize(diameter(style_), diameter(style_));
}

void CameraRoundButton::setSelected(bool selected)
{
    // A toggle tells screen readers its state as checked or not (QAccessible::State::checked).
    selected_ = selected;
    // Checkable is set here rather than in the constructor, so only buttons the model drives as
    // toggles report a checked state.
    setCheckable(true);
    setChecked(selected);
    update();
}

void CameraRoundButton::showSelected(bool selected)
{
    // Changes only the look: the button stays uncheckable, so screen readers do not hear it as a
    // toggle.
    selected_ = selected;
    update();
}

void CameraRoundButton::nextCheckState()
{
    // A click does not turn the toggle itself: the model answers with setSelected().
}

void CameraRoundButton::setBadge(const QString& badge)
{
    badge_ = badge;
    update();
}

void CameraRoundButton::changeEvent(QEvent* event)
{
    // The disabled look depends on isEnabled() in paintEvent, so a change of enabled state needs a
    // repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void CameraRoundButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool compactOverlay = style_ == Style::CompactOverlay;
    // Disabled buttons are painted fainter as a whole, compact overlays slightly more so.
    painter.setOpacity(isEnabled() ? 1.0 : (compactOverlay ? 0.35 : 0.38));
    const QRectF circle = centredCircle(*this, diameter(style_));
    const QColor foreground = compactOverlay ? QColor(Qt::white) : primaryColor(*this);

    painter.setPen(Qt::NoPen);
    painter.setBrush(compactOverlay ? withAlpha(Qt::black, 0.38) : translucentPanelBackground(palette()));
    painter.drawEllipse(circle);
    // A pressed button gets a second pass of the foreground colour at 12% over the background.
    if (isDown()) {
        painter.setBrush(withAlpha(foreground, 0.12));
        painter.drawEllipse(circle);
    }
    if (compactOverlay)
        strokeRingInside(painter, circle, selected_ ? 1.5 : 1, withAlpha(Qt::white, selected_ ? 0.7 : 0.25));
    else
        strokeRingInside(painter, circle, selected_ ? 2 : 1, withAlpha(foreground, selected_ ? 0.35 : 0.14));
    if (hasFocus())
        strokeRingInside(painter, circle, 2, kAccentColor);

    // Symbol sizes by style: Glass 22, GlassCompact 17, CompactOverlay 15.
    const int symbolSize = style_ == Style::Glass ? 22 : (style_ == Style::GlassCompact ? 17 : 15);
    // With no selected symbol given, the same symbol is shown in both states and only the ring
    // marks the selection.
    const QString& shown = selected_ && !selectedSymbol_.isEmpty() ? selectedSymbol_ : symbol_;
    drawSymbolCentred(painter, *this, shown, symbolSize, foreground);
    if (!badge_.isEmpty()) {
        QFont font = this->font();
        font.setBold(true);
        // The font scales with the circle but never goes below 9 pixels: 56 × 0.24 gives 13, while
        // 40 and 34 both give 9.
        font.setPixelSize(std::max(9, int(circle.height() * 0.24)));
        painter.setFont(font);
        // The badge starts at the circle's centre and a little below it. On a 56 circle it spans x
        // 28 to 51.5 and y about 32.5 to 52.6, the lower right quadrant.
        const QRectF badgeRect(circle.center().x(), circle.center().y() + circle.height() * 0.08,
                               circle.width() * 0.42, circle.height() * 0.36);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kAccentColor);
        painter.drawRoundedRect(badgeRect, badgeRect.height() / 2, badgeRect.height() / 2);
        painter.setPen(Qt::white);
        painter.drawText(badgeRect, Qt::AlignCenter, badge_);
    }
}

CameraTimerButton::CameraTimerButton(Style style, QWidget* parent)
    : CameraRoundButton(style, QStringLiteral("timer"), QString(), tr("Timer"), parent)
{
    auto* menu = new QMenu(this);
    menu->setAccessibleName(tr("Timer"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    // The choices and their labels come from CameraScreenModel, so the menu and the model agree on
    // the values.
    for (const int seconds : CameraScreenModel::captureTimerChoices()) {
        QAction* choice = menu->addAction(CameraScreenModel::captureTimerText(seconds));
        choice->setCheckable(true);
        choice->setData(seconds);
        group->addAction(choice);
        // Choosing only emits secondsChosen; the checks and badge change when the model answers
        // through setSeconds.
        connect(choice, &QAction::triggered, this, [this, seconds] { emit secondsChosen(seconds); });
        choices_.append(choice);
    }
    // Opened above the button, which sits at the foot of the picture (below it when there is
    // no room above).
    connect(this, &QAbstractButton::clicked, this, [this, menu] {
        const QSize hint = menu->sizeHint();
        // Placing the menu's height above the button's top left puts its bottom edge on the
        // button's top.
        QPoint at = mapToGlobal(QPoint(0, -hint.height()));
        const QScreen* screen = this->screen();
        if (screen && at.y() < screen->availableGeometry().top())
            at = mapToGlobal(QPoint(0, height()));
        menu->popup(at);
    });
    // Starts with the timer off: no badge, not selected, and the 0 entry checked when 0 is one of
    // the choices.
    setSeconds(0);
}

void CameraTimerButton::setSeconds(int seconds)
{
    for (QAction* choice : choices_)
        choice->setChecked(choice->data().toInt() == seconds);
    // showSelected is used rather than setSelected, so the timer stays a plain button that opens
    // its menu rather than a toggle.
    showSelected(seconds > 0);
    setBadge(seconds > 0 ? QString::number(seconds) : QString());
    // Screen readers hear the choice after the name.
    setAccessibleDescription(CameraScreenModel::captureTimerText(seconds));
    setToolTip(tr("Timer: %1").arg(CameraScreenModel::captureTimerText(seconds)));
}

CameraCloseButton::CameraCloseButton(bool compact, QWidget* parent) : QAbstractButton(parent), compact_(compact)
{
    describe(*this, tr("Close"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize CameraCloseButton::sizeHint() const
{
    // The painted circle matches these sizes exactly, leaving no margin around it.
    return compact_ ? QSize(28, 28) : QSize(36, 36);
}

void CameraCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = centredCircle(*this, compact_ ? 28 : 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(translucentPanelBackground(palette()));
    painter.drawEllipse(circle);
    if (hasFocus())
        strokeRingInside(painter, circle, 2, kAccentColor);
    drawSymbolCentred(painter, *this, QStringLiteral("xmark"), compact_ ? 11 : 14, primaryColor(*this));
}

OverlayBadge::OverlayBadge(QWidget* parent) : QWidget(parent)
{
    // Being transparent to mouse events lets clicks fall through to the picture underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Alignment overlay"));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    setFont(caption);
    setFixedSize(sizeHint());
}

QSize OverlayBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbol = metrics.height();
    // Layout from left to right: 12 padding, a square symbol one line high, 6 gap, the text, 12
    // padding; the height is one line plus 7 above and below.
    return QSize(12 + symbol + 6 + metrics.horizontalAdvance(tr("Alignment overlay")) + 12, 7 + metrics.height() + 7);
}

void OverlayBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel keeps the antialiased edge of the capsule inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(translucentPanelBackground(palette()));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const QFontMetrics metrics(font());
    const int symbol = metrics.height();
    const QColor primary = primaryColor(*this);
    // Uses the same symbol size and offsets as sizeHint, so the text starts where the hint left
    // room for it.
    painter.drawPixmap(QPointF(12, (height() - symbol) / 2.0),
                       tintedSymbol(QStringLiteral("person.crop.rectangle.stack.fill"), symbol, primary, devicePixelRatioF()));
    painter.setPen(primary);
    painter.drawText(QRectF(12 + symbol + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     tr("Alignment overlay"));
}

ProminentButton::ProminentButton(const QString& text, bool large, QWidget* parent)
    : QAbstractButton(parent), large_(large)
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The large variant also uses a 10% bigger font, which enlarges the sizeHint measured from it.
    if (large) {
        QFont bigger = font();
        bigger.setPointSizeF(bigger.pointSizeF() * 1.1);
        setFont(bigger);
    }
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int padding = large_ ? 18 : 10;
    // Large: text plus 18 on each side, at least 34 high or one line plus 16; small: 10 each side,
    // at least 22 or one line plus 8.
    return QSize(metrics.horizontalAdvance(text()) + 2 * padding, std::max(large_ ? 34 : 22, metrics.height() + (large_ ? 16 : 8)));
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = kAccentColor;
    // darker(120) gives pressed feedback without leaving the accent colour.
    if (isDown())
        fill = fill.darker(120);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = large_ ? 8 : 6;
    // Focus is shown by a text-coloured outline and not by a separate ring.
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::WindowText), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, radius, radius);
    painter.setPen(kOnAccentColor);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace dayloom
