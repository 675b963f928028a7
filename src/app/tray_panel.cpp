#include "app/tray_panel.h"

#include "platform/appearance.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace dayloom {

TrayPanel::TrayPanel(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("trayPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    auto* heading = new QLabel(QStringLiteral("Dayloom"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* open = new QPushButton(QStringLiteral("Open Dayloom"));
    open->setObjectName(QStringLiteral("openButton"));
    open->setDefault(true);
    connect(open, &QPushButton::clicked, this, [this] {
        hide();
        emit openMainWindowRequested();
    });
    layout->addWidget(open);

    auto* quit = new QPushButton(QStringLiteral("Quit Dayloom"));
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QPushButton::clicked, this, &TrayPanel::quitRequested);
    layout->addWidget(quit);
    setMinimumWidth(240);
}

void TrayPanel::popUp(const QRect& anchor)
{
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Below the icon when it sits at the top of the screen, above it otherwise.
    QPoint origin(anchor.center().x() - width() / 2, anchor.bottom() + 4);
    if (origin.y() + height() > available.bottom())
        origin.setY(anchor.top() - height() - 4);
    origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width())));
    origin.setY(std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() - height())));
    move(origin);
    show();
    raise();
    activateWindow();
}

}  // namespace dayloom
