/*
 * Test helpers for frame export. They draw a face-like image at a chosen brightness and turn it
 * into a jittered sequence whose alignments map each photo back onto the unmoved face's place on
 * the canvas. Frames are then measured by dark pixels, black squares, changed pixels and mean
 * luminance. The measures read pixels as QRgb scan lines and clip their area to the image, and
 * keepForLooking optionally saves a frame for inspection.
 */
#include "frame_finishing_fixture.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace dayloom::test {

namespace {

QColor scaled(QColor colour, double brightness)
{
    // Each channel is scaled, truncated and clamped: (90, 120, 170) at 0.65 becomes (58, 78, 110).
    return QColor(std::clamp(int(colour.red() * brightness), 0, 255), std::clamp(int(colour.green() * brightness), 0, 255),
                  std::clamp(int(colour.blue() * brightness), 0, 255));
}

}  // namespace

QImage faceLikeImage(QSize size, double brightness)
{
    // 32-bit RGB pixels, the layout the measures below read through QRgb pointers.
    QImage image(size, QImage::Format_RGB32);
    const double w = size.width();
    const double h = size.height();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, w * 0.3, h);
        sky.setColorAt(0, scaled(QColor(90, 120, 170), brightness));
        sky.setColorAt(1, scaled(QColor(170, 160, 120), brightness));
        // The gradient covers every pixel before the shapes go on, so nothing is left unpainted.
        painter.fillRect(image.rect(), sky);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scaled(QColor(110, 80, 60), brightness));  // hair
        painter.drawEllipse(QRectF(w * 0.22, h * 0.12, w * 0.56, h * 0.5));
        painter.setBrush(scaled(QColor(225, 180, 150), brightness));  // face
        painter.drawEllipse(QRectF(w * 0.27, h * 0.22, w * 0.46, h * 0.52));
        painter.setBrush(scaled(QColor(70, 55, 45), brightness));  // eyes
        for (const double x : {0.38, 0.62})
            painter.drawEllipse(QPointF(w * x, h * 0.42), w * 0.04, h * 0.02);
        painter.setBrush(scaled(QColor(170, 80, 80), brightness));  // mouth
        painter.drawEllipse(QPointF(w * 0.5, h * 0.6), w * 0.08, h * 0.025);
    }
    return image;
}

EyePair faceLikeEyes(QSize size)
{
    return EyePair{QPointF(size.width() * 0.38, size.height() * 0.42), QPointF(size.width() * 0.62, size.height() * 0.42)};
}

std::vector<AlignedFrame> alignedJitteredSequence(QSize faceSize, const std::vector<Jitter>& jitters,
                                                  const std::vector<double>& brightness)
{
    std::vector<AlignedFrame> frames;
    for (std::size_t i = 0; i < jitters.size(); ++i) {
        const QImage face = faceLikeImage(faceSize, i < brightness.size() ? brightness[i] : 1.0);
        // A jitter with only the canvas size set gives the unmoved face's placement, the reference
        // that every frame is aligned to.
        Jitter still;
        still.canvasSize = jitters[i].canvasSize;
        const QTransform reference = jitterTransform(face.size(), still);
        const JitteredImage taken = makeJitteredImage(face, jitters[i]);
        // In QTransform's order this first undoes the jitter, back to face coordinates, then
        // applies the reference placement, so the photo's face lands where the unmoved face sits.
        const QTransform t = taken.transform.inverted() * reference;
        frames.push_back({taken.image, QRectF(QPointF(0, 0), QSizeF(taken.image.size())),
                          AffineTransform{t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}});
    }
    return frames;
}

EyePair jitteredSequenceEyes(QSize faceSize, QSize canvasSize)
{
    Jitter still;
    still.canvasSize = canvasSize;
    const QTransform reference = jitterTransform(faceSize, still);
    const EyePair eyes = faceLikeEyes(faceSize);
    return EyePair{reference.map(eyes.left), reference.map(eyes.right)};
}

int darkPixelsIn(const QImage& image, const QRect& area, int threshold)
{
    int count = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qRed(line[x]) < threshold && qGreen(line[x]) < threshold && qBlue(line[x]) < threshold)
                ++count;
    }
    return count;
}

int darkPixels(const QImage& image, int threshold)
{
    return darkPixelsIn(image, image.rect(), threshold);
}

bool hasBlackBlock(const QImage& image, int block)
{
    // Windows step by half a block, so any black square 1.5 blocks wide holds a whole window: for
    // block 8, any black 12 × 12 area is found. The block must be at least 2 for the step to move.
    for (int y = 0; y + block <= image.height(); y += block / 2)
        for (int x = 0; x + block <= image.width(); x += block / 2)
            if (darkPixelsIn(image, QRect(x, y, block, block), 16) == block * block)
                return true;
    return false;
}

QRect differenceBounds(const QImage& a, const QImage& b)
{
    QRect bounds;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((la[x] & 0xffffff) != (lb[x] & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

double meanLuminance(const QImage& image, const QRect& area)
{
    double sum = 0;
    int count = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x, ++count)
            sum += 0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
    }
    // An empty or off-image area gives 0.
    return count ? sum / count : 0;
}

void keepForLooking(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("DAYLOOM_FRAME_CHECK_DIR");
    // When the variable is unset or the folder cannot be created, nothing is written.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace dayloom::test
