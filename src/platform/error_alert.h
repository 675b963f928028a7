#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace dayloom {

// Opens the window-modal "Error" alert over `parent` with `message`; `dismissed` runs when it
// closes, so the screen's model can forget the error. Every screen reports failures this way.
void openErrorAlert(QWidget* parent, const QString& message, std::function<void()> dismissed = {});

}  // namespace dayloom
