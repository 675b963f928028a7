#include "camera/camera_buttons.h"
#include "platform/appearance.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace dayloom {
namespace {


// `button` painted over a picture of one colour, at `scale` device pixels per pixel, as the
// panel's backing store draws it.
QImage renderedOver(QWidget& button, QColor picture, qreal scale)
{
    QImage image(button.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(picture);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The strongest contrast with `picture` met along the ray from the centre at `angle`, between the
// radii `from` and `to` (pixels): where the ring's outline shows against the picture.
double ringContrast(const QImage& image, qreal scale, QColor picture, double angle, double from, double to)
{
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    double best = 1.0;
    for (double r = from * scale; r <= to * scale; r += 0.5) {
        const QPoint at = (centre + QPointF(std::cos(angle), std::sin(angle)) * r).toPoint();
        if (!image.rect().contains(at))
            continue;
        best = std::max(best, contrastRatio(image.pixelColor(at), picture));
    }
    return best;
}

TEST(CompactShutterButton, ItsRingShowsOnAWhiteAndOnABlackPictureAtEveryScale)
{
    CompactShutterButton button;
    ASSERT_EQ(button.size(), QSize(50, 50));
    for (const qreal scale : {1.0, 2.0}) {
        for (const QColor picture : {QColor(Qt::white), QColor(Qt::black), QColor(250, 246, 235)}) {
            SCOPED_TRACE(QStringLiteral("scale %1 over %2").arg(scale).arg(picture.name()).toStdString());
            const QImage image = renderedOver(button, picture, scale);
            ASSERT_EQ(image.size(), QSize(50, 50) * scale);
            // All the way round, the ring (the band outside the disc) stands out from the picture
            // by at least the 3:1 asked of the parts of a control.
            for (int step = 0; step < 24; ++step) {
                const double angle = step * M_PI / 12;
                EXPECT_GE(ringContrast(image, scale, picture, angle, 18.5, 25), 3.0) << "at " << step * 15 << "°";
            }
            // And the disc inside it, the shutter itself, is white on any picture.
            const QColor disc = image.pixelColor(image.width() / 2, image.height() / 2);
            EXPECT_GE(disc.lightness(), 235) << disc.name().toStdString();
        }
    }
}

TEST(CompactShutterButton, ItsRingIsAsCrispAtTwiceTheScale)
{
    CompactShutterButton button;
    const QImage one = renderedOver(button, Qt::white, 1.0);
    const QImage two = renderedOver(button, Qt::white, 2.0);
    // The same picture, twice as many pixels: sampled at the same places they agree.
    int differing = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            const QColor a = one.pixelColor(x, y);
            const QColor b = two.pixelColor(2 * x + 1, 2 * y + 1);
            if (std::abs(a.lightness() - b.lightness()) > 60)
                ++differing;
        }
    }
    EXPECT_LT(differing, 50 * 50 / 20);
    // At scale 2 the darkest ring pixels are as dark as at scale 1: drawn, not scaled up.
    EXPECT_GE(ringContrast(two, 2.0, Qt::white, 0, 18.5, 25), ringContrast(one, 1.0, Qt::white, 0, 18.5, 25) * 0.9);
}

QAccessibleInterface* accessible(QWidget& widget)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&widget);
    EXPECT_TRUE(interface);
    return interface;
}

TEST(CameraRoundButton, AToggleReportsItsCheckedStateNotADescription)
{
    for (const auto style : {CameraRoundButton::Style::Glass, CameraRoundButton::Style::CompactOverlay}) {
        CameraRoundButton button(style, QStringLiteral("person.crop.rectangle.stack"),
                                 QStringLiteral("person.crop.rectangle.stack.fill"), QStringLiteral("Show last photo overlay"));
        button.setSelected(false);
        QAccessibleInterface* access = accessible(button);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Show last photo overlay"));
        EXPECT_TRUE(access->state().checkable);
        EXPECT_FALSE(access->state().checked);
        EXPECT_TRUE(access->text(QAccessible::Description).isEmpty() ||
                    access->text(QAccessible::Description) == QStringLiteral("Show last photo overlay"))
            << access->text(QAccessible::Description).toStdString();

        button.setSelected(true);
        EXPECT_TRUE(access->state().checkable);
        EXPECT_TRUE(access->state().checked);
        EXPECT_NE(access->text(QAccessible::Description), QStringLiteral("On"));
        EXPECT_TRUE(button.accessibleDescription().isEmpty());
        button.setSelected(false);
        EXPECT_FALSE(access->state().checked);
    }
}

TEST(CameraRoundButton, TheStateFollowsTheModelNotTheClick)
{
    CameraRoundButton button(CameraRoundButton::Style::Glass, QStringLiteral("eye"), QString(), QStringLiteral("Eye Guide"));
    button.setSelected(false);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // A model that turns the guide on when asked.
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&] { button.setSelected(!button.isSelected()); });
    button.click();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(accessible(button)->state().checked);

    // A screen reader's Toggle action asks the model the same way.
    QAccessibleActionInterface* actions = accessible(button)->actionInterface();
    ASSERT_TRUE(actions);
    const QStringList names = actions->actionNames();
    const QString toggle = names.contains(QAccessibleActionInterface::toggleAction())
                               ? QAccessibleActionInterface::toggleAction()
                               : QAccessibleActionInterface::pressAction();
    ASSERT_TRUE(names.contains(toggle)) << names.join(QLatin1Char(',')).toStdString();
    actions->doAction(toggle);
    if (toggle == QAccessibleActionInterface::pressAction())
        QTRY_COMPARE(clicked.count(), 2);  // pressing animates the click
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_FALSE(button.isChecked());
    EXPECT_FALSE(accessible(button)->state().checked);

    // A model that refuses (the guide is not available) keeps the state where it was.
    QObject::disconnect(&button, &QAbstractButton::clicked, &button, nullptr);
    button.click();
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_FALSE(button.isChecked());
    button.toggle();
    EXPECT_EQ(clicked.count(), 4);
    EXPECT_FALSE(button.isChecked());
}

TEST(CameraRoundButton, TheTimerIsNoToggle)
{
    CameraTimerButton timer(CameraRoundButton::Style::Glass);
    timer.setSeconds(3);
    QAccessibleInterface* access = accessible(timer);
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->state().checkable);
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("3 Seconds"));
}

}  // namespace
}  // namespace dayloom
