#pragma once

#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <vector>

namespace dayloom {

// Where a frame's date goes.
enum class StampPosition { BottomLeft, BottomCentre, BottomRight };

// Draws each frame's date onto it: white text with a soft shadow, in the person's own long date
// format, sized from the output's height so that it reads on a phone. The text is laid out and
// drawn at the output's resolution once per distinct text and kept, so that frames of one date
// (and, further back, the few most recent texts) only blend a ready stamp. One object per export,
// used on one thread at a time (the export's writer).
class DateStamp {
public:
    DateStamp(QSize outputSize, StampPosition position, QLocale locale = QLocale::system());

    // "15 December 2026": the locale's long format without the weekday.
    static QString dateText(QDate date, const QLocale& locale);
    QString dateText(QDate date) const { return dateText(date, locale_); }

    // The text's height in output pixels.
    int pixelSize() const { return pixelSize_; }

    // Draws the stamp of `date` onto `frame`, which has the output's size. An invalid date draws
    // nothing.
    void draw(QImage& frame, QDate date);

    // Where the stamp of `text`, its shadow included, lies on the output.
    QRect stampRect(const QString& text);

    // How many stamps have been drawn from text so far (the rest were reused).
    std::size_t renderedCount() const { return renderedCount_; }

private:
    struct Rendered {
        QString text;
        QImage image;  // premultiplied ARGB, the shadow's blur included
        QPoint position;
    };
    const Rendered& rendered(const QString& text);
    Rendered render(const QString& text) const;

    QSize outputSize_;
    StampPosition position_;
    QLocale locale_;
    int pixelSize_ = 0;
    int margin_ = 0;
    int shadowRadius_ = 0;
    std::vector<Rendered> recent_;  // most recently used last
    std::size_t renderedCount_ = 0;
};

}  // namespace dayloom
