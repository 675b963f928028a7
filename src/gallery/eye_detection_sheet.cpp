#include "gallery/eye_detection_sheet.h"

#include "platform/appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dayloom {
namespace {

constexpr double kMarkerDiameter = 24;
constexpr double kMarkerLineWidth = 3;
const QColor kMarkerColor(52, 199, 89);

QWidget* centredMessage(const QString& text, const QString& symbol, const QString& objectName)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    if (!symbol.isEmpty()) {
        auto* icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(symbolicIcon(symbol).pixmap(QSize(44, 44), page->devicePixelRatioF()));
        layout->addWidget(icon);
    }
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label);
    layout->addStretch();
    return page;
}

}  // namespace

EyeDetectionContentView::EyeDetectionContentView(EyeDetectionModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("eyeDetectionPicture"));
    setAccessibleName(tr("Photo with eye markers"));
}

void EyeDetectionContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.04)));
    const QImage& image = model_.loadedImage();
    if (image.isNull())
        return;
    const EyeMarkerLayout layout = eyeMarkerLayout(size(), image.size(), model_.eyeLocations());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(layout.imageRect, image);
    painter.setPen(QPen(kMarkerColor, kMarkerLineWidth));
    painter.setBrush(Qt::NoBrush);
    for (const auto& eye : {layout.leftEye, layout.rightEye}) {
        if (eye) {
            const QPointF centre = layout.imageRect.topLeft() + *eye;
            painter.drawEllipse(centre, kMarkerDiameter / 2, kMarkerDiameter / 2);
        }
    }
}

EyeDetectionSheet::EyeDetectionSheet(const Photo& photo, PhotoStore& store, QWidget* parent,
                                     EyeDetectionModel::Detector detector)
    : QDialog(parent), model_(photo, store, std::move(detector))
{
    setObjectName(QStringLiteral("eyeDetectionSheet"));
    setWindowTitle(tr("Eye Detection"));
    setAccessibleName(tr("Eye Detection"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(580, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 12, 10);
    auto* close = new QPushButton(tr("Close"));
    close->setAccessibleName(tr("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* title = new QLabel(tr("Eye Detection"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    detect_ = new QPushButton(tr("Detect Eyes"));
    detect_->setAccessibleName(tr("Detect Eyes"));
    detect_->setDefault(true);
    connect(detect_, &QPushButton::clicked, &model_, &EyeDetectionModel::startDetection);
    bar->addWidget(close);
    bar->addStretch();
    bar->addWidget(title);
    bar->addStretch();
    bar->addWidget(detect_);
    layout->addLayout(bar);

    content_ = new QStackedWidget;
    content_->addWidget(centredMessage(tr("Loading\u2026"), QString(), QStringLiteral("eyeDetectionLoading")));
    content_->addWidget(centredMessage(tr("Could not load photo"), QStringLiteral("photo"),
                                       QStringLiteral("eyeDetectionLoadFailed")));
    picture_ = new EyeDetectionContentView(model_);
    content_->addWidget(picture_);
    layout->addWidget(content_, 1);

    connect(&model_, &EyeDetectionModel::changed, this, &EyeDetectionSheet::refresh);
    refresh();
    model_.start();
}

void EyeDetectionSheet::refresh()
{
    content_->setCurrentIndex(!model_.loadedImage().isNull() ? 2 : model_.loadFailed() ? 1 : 0);
    detect_->setEnabled(model_.canDetect());
    // While detecting, the button says so instead of offering a second run.
    detect_->setText(model_.isDetecting() ? tr("Detecting\u2026") : tr("Detect Eyes"));
    picture_->update();
    if (model_.errorMessage() && !alert_) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Detection Error"), *model_.errorMessage(),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("detectionError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, &model_, &EyeDetectionModel::clearErrorMessage);
        alert_ = box;
        box->open();
    }
}

}  // namespace dayloom
