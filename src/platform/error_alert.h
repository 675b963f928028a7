#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace dayloom {

// Opens the window-modal "Error" alert over `parent` with `message`; `dismissed` runs when it
// closes, so the screen's model can forget the error. Every screen reports failures this way.
void openErrorAlert(QWidget* parent, const QString& message, std::function<void()> dismissed = {});

// Once `alert` closes, the window under it is active again and the keyboard is back where it was
// when the alert opened: without a window manager that does so (and with some that do not),
// keys would go on to a window the alert's window blocks.
void returnFocusWhenClosed(QDialog* alert);

}  // namespace dayloom
