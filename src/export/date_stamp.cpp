#include "export/date_stamp.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace dayloom {

namespace {

// Text height: 3 % of the output's height, and at least 4.5 % of its short side, so that a
// landscape video watched on a phone held upright still shows a readable date.
constexpr double kHeightShare = 0.03;
constexpr double kShortSideShare = 0.045;
// Stamps kept for reuse: photos of one day come together, so few are needed.
constexpr std::size_t kKeptStamps = 8;

// Blurs the alpha of a premultiplied black image (three box passes each way), softening a
// shadow drawn in black. The alpha is blurred in a plain array of its own: walking the image's
// pixels column by column would cost a look-up of the row for every pixel.
void blurAlpha(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] = qAlpha(line[x]);
    }
    std::vector<int> line(std::size_t(std::max(w, h)));
    const int window = 2 * radius + 1;
    // One box pass along `count` lines of `length` values, `stride` apart within a line and
    // `step` apart between lines; the values beyond the ends count as clear.
    const auto pass = [&](int count, int length, std::size_t step, std::size_t stride) {
        for (int i = 0; i < count; ++i) {
            int* first = alpha.data() + std::size_t(i) * step;
            for (int k = 0; k < length; ++k)
                line[std::size_t(k)] = first[std::size_t(k) * stride];
            int sum = 0;
            for (int k = 0; k <= radius && k < length; ++k)
                sum += line[std::size_t(k)];
            for (int k = 0; k < length; ++k) {
                first[std::size_t(k) * stride] = sum / window;
                const int gone = k - radius;
                const int next = k + radius + 1;
                sum += (next < length ? line[std::size_t(next)] : 0) - (gone >= 0 ? line[std::size_t(gone)] : 0);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, std::size_t(w), 1);
        pass(w, h, 1, std::size_t(w));
    }
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = qRgba(0, 0, 0, alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
    }
}

}  // namespace

DateStamp::DateStamp(QSize outputSize, StampPosition position, QLocale locale)
    : outputSize_(outputSize), position_(position), locale_(std::move(locale))
{
    const int shortSide = std::min(outputSize.width(), outputSize.height());
    pixelSize_ = std::max(10, int(std::lround(std::max(outputSize.height() * kHeightShare, shortSide * kShortSideShare))));
    // Clear of the edges by about one line, where players put their controls and phones round
    // their corners.
    margin_ = pixelSize_;
    shadowRadius_ = std::max(1, pixelSize_ / 12);
}

QString DateStamp::dateText(QDate date, const QLocale& locale)
{
    // The locale's long format without the weekday: "15 December 2026", "December 15, 2026",
    // "15. Dezember 2026". The weekday would make the line too long for an upright video.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,،]?\\s*"));
    format.remove(weekday);
    format = format.trimmed();
    while (format.endsWith(QLatin1Char(',')))
        format = format.chopped(1).trimmed();
    return locale.toString(date, format.isEmpty() ? locale.dateFormat(QLocale::LongFormat) : format);
}

DateStamp::Rendered DateStamp::render(const QString& text) const
{
    QFont font;
    font.setPixelSize(pixelSize_);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // The shadow spreads three blur radii around the text and falls a little below it.
    const int pad = shadowRadius_ * 3 + 1;
    const int drop = std::max(1, pixelSize_ / 20);
    const QRect bounds = metrics.boundingRect(text);
    const QSize size(bounds.width() + 2 * pad, metrics.height() + 2 * pad + drop);
    Rendered stamp;
    stamp.text = text;
    stamp.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    stamp.image.fill(Qt::transparent);
    const QPointF baseline(pad - bounds.x(), pad + metrics.ascent());
    {
        QPainter painter(&stamp.image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(baseline + QPointF(0, drop), text);
    }
    blurAlpha(stamp.image, shadowRadius_);
    {
        QPainter painter(&stamp.image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(baseline, text);
    }
    // The text's baseline sits one margin plus its descent above the bottom edge.
    const int y = outputSize_.height() - margin_ - metrics.descent() - int(std::lround(baseline.y()));
    int x = 0;
    switch (position_) {
    case StampPosition::BottomLeft:
        x = margin_ - pad;
        break;
    case StampPosition::BottomCentre:
        x = (outputSize_.width() - size.width()) / 2;
        break;
    case StampPosition::BottomRight:
        x = outputSize_.width() - margin_ - size.width() + pad;
        break;
    }
    stamp.position = QPoint(x, y);
    return stamp;
}

const DateStamp::Rendered& DateStamp::rendered(const QString& text)
{
    const auto found = std::find_if(recent_.begin(), recent_.end(), [&](const Rendered& r) { return r.text == text; });
    if (found != recent_.end()) {
        std::rotate(found, found + 1, recent_.end());
        return recent_.back();
    }
    if (recent_.size() >= kKeptStamps)
        recent_.erase(recent_.begin());
    recent_.push_back(render(text));
    ++renderedCount_;
    return recent_.back();
}

QRect DateStamp::stampRect(const QString& text)
{
    const Rendered& stamp = rendered(text);
    return QRect(stamp.position, stamp.image.size());
}

void DateStamp::draw(QImage& frame, QDate date)
{
    if (!date.isValid() || frame.isNull())
        return;
    const Rendered& stamp = rendered(dateText(date));
    QPainter painter(&frame);
    painter.drawImage(stamp.position, stamp.image);
}

}  // namespace dayloom
