#pragma once

#include <QWidget>

namespace dayloom {

// The panel that drops from the tray icon: a frameless popup beside the icon. It "opens" when
// shown and activated and "closes" when hidden. Main thread only.
class TrayPanel : public QWidget {
    Q_OBJECT

public:
    explicit TrayPanel(QWidget* parent = nullptr);

    // Shows the panel next to `anchor` (the tray icon's area, or a point), kept on screen.
    void popUp(const QRect& anchor);

signals:
    void openMainWindowRequested();
    void quitRequested();
};

}  // namespace dayloom
