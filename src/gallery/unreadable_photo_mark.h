#pragma once

#include <QCoreApplication>
#include <QString>

class QColor;
class QFont;
class QPainter;
class QRectF;

namespace dayloom {

// How a photo whose image cannot be read is shown, alike in the library's tiles and on the
// viewer's pages: a warning sign over "Cannot be read", in the text colour of the surface under
// it, so it reads in light and dark schemes. The sign is drawn as lines, not as a bitmap, so it
// stays crisp at every device pixel ratio. Main thread only.
class UnreadablePhotoMark {
    Q_DECLARE_TR_FUNCTIONS(UnreadablePhotoMark)

public:
    enum class Size {
        Tile,  // a library tile: the sign, and the words where the tile has room for them
        Page,  // a viewer page: a larger sign, the words and what they mean
    };

    // "Cannot be read"
    static QString text();
    // What assistive technology says of such a photo, and what the viewer explains.
    static QString description();

    // Paints the mark centred in `area` with `ink`, its words in `font` or sizes derived from it.
    // Nothing is painted outside `area`.
    static void paint(QPainter& painter, const QRectF& area, const QColor& ink, const QFont& font, Size size);
};

}  // namespace dayloom
