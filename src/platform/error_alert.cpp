/*
 * Opens a non-blocking warning alert and, once it finishes, reactivates the window beneath it and
 * restores the focus widget recorded at opening. Both the dismissed callback and the focus return
 * hang on the alert's finished signal.
 */
#include "platform/error_alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace dayloom {

void openErrorAlert(QWidget* parent, const QString& message, std::function<void()> dismissed)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QMessageBox::tr("Error"), message, QMessageBox::Ok, parent);
    // The alert deletes itself on close, so no caller keeps or frees it after open().
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    alert->setAccessibleName(QMessageBox::tr("Error"));
    if (dismissed)
        QObject::connect(alert, &QMessageBox::finished, alert, std::move(dismissed));
    returnFocusWhenClosed(alert);
    alert->open();
}

void returnFocusWhenClosed(QDialog* alert)
{
    QWidget* under = alert->parentWidget() ? alert->parentWidget()->window() : QApplication::activeWindow();
    QPointer<QWidget> window = under;
    QPointer<QWidget> focus = QApplication::focusWidget();
    // Focus held in another window is dropped, so restoring it cannot pull keys away from the
    // window reactivated here.
    if (focus && focus->window() != under)
        focus = nullptr;
    QObject::connect(alert, &QDialog::finished, alert, [window, focus] {
        // QPointer turns null when the window was destroyed while the alert was open.
        if (!window)
            return;
        window->activateWindow();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace dayloom
