#include "platform/error_alert.h"

#include <QMessageBox>

namespace dayloom {

void openErrorAlert(QWidget* parent, const QString& message, std::function<void()> dismissed)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QMessageBox::tr("Error"), message, QMessageBox::Ok, parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    alert->setAccessibleName(QMessageBox::tr("Error"));
    if (dismissed)
        QObject::connect(alert, &QMessageBox::finished, alert, std::move(dismissed));
    alert->open();
}

}  // namespace dayloom
