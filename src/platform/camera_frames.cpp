/*
 * Converts camera frames to RGB32 images and back. imageFromCameraFrame maps the frame read-only,
 * picks a fixed-point Y'CbCr matrix from its colour space and range with matrixFor, and hands the
 * planes to fromPacked422 or from420, which run every pixel through yuvToRgb. JPEG goes to Qt's
 * decoder, and other formats go to a QImage over the mapped bytes or to Qt's own conversion.
 * cameraFrameFromImage goes the other way: it encodes with the BT.601 limited-range helpers
 * lumaOf, cbOf and crOf, copies rows for RGB, or stores a JPEG.
 */
#include "platform/camera_frames.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cstring>

namespace dayloom {

namespace {

// Y'CbCr to R'G'B' in 8.8 fixed point: R = y·(Y − offset) + rv·V, G = … − gu·U − gv·V,
// B = … + bu·U, with U and V centred on 128.
struct YuvMatrix {
    // Each coefficient is its factor times 256. offset is the black level taken from Y before
    // scaling: 16 for limited range and 0 for full.
    int y, rv, gu, gv, bu, offset;
};

constexpr YuvMatrix kBt601Limited{298, 409, 100, 208, 516, 16};
constexpr YuvMatrix kBt601Full{256, 359, 88, 183, 454, 0};
constexpr YuvMatrix kBt709Limited{298, 459, 55, 136, 541, 16};
constexpr YuvMatrix kBt709Full{256, 403, 48, 120, 475, 0};

YuvMatrix matrixFor(const QVideoFrameFormat& format)
{
    // Any colour space other than BT.709 gets BT.601, and any range other than full gets limited,
    // so a frame that says nothing decodes as BT.601 limited range.
    const bool bt709 = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709;
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    if (bt709)
        return full ? kBt709Full : kBt709Limited;
    return full ? kBt601Full : kBt601Limited;
}

inline uchar clamp8(int value)
{
    return uchar(std::clamp(value, 0, 255));
}

inline QRgb yuvToRgb(const YuvMatrix& m, int y, int u, int v)
{
    // The +128 rounds the later >> 8. Example, limited range with U = V = 128: Y 235 gives c = 298
    // × 219 + 128 = 65390, and 65390 >> 8 = 255 in each channel, while Y 16 gives 128 >> 8 = 0.
    const int c = m.y * (y - m.offset) + 128;
    const int d = u - 128;
    const int e = v - 128;
    // Combinations outside the RGB gamut fall outside 0..255 and clamp8 pins them to the ends.
    return qRgb(clamp8((c + m.rv * e) >> 8), clamp8((c - m.gu * d - m.gv * e) >> 8), clamp8((c + m.bu * d) >> 8));
}

// BT.601 limited range, the other way.
inline uchar lumaOf(QRgb p)
{
    // White (255, 255, 255) gives (220 × 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
    // These are the limits yuvToRgb maps back to 255 and 0.
    return uchar(((66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p) + 128) >> 8) + 16);
}
inline uchar cbOf(int r, int g, int b)
{
    // The three weights sum to zero, so any grey gives (0 + 128) >> 8 = 0, and thus the neutral
    // 128.
    return clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uchar crOf(int r, int g, int b)
{
    // Here too 112 − 94 − 18 = 0, so grey maps to 128.
    return clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Packed 4:2:2: two pixels in four bytes, at `yFirst` Y0 U Y1 V (YUYV), else U Y0 V Y1 (UYVY).
QImage fromPacked422(const QVideoFrame& frame, bool yFirst, const YuvMatrix& m)
{
    const int width = frame.width();
    const int height = frame.height();
    QImage out(width, height, QImage::Format_RGB32);
    // Byte offsets of Y0, U, Y1 and V inside one four-byte group, for each of the two orderings.
    const int y0 = yFirst ? 0 : 1, u = yFirst ? 1 : 0, y1 = yFirst ? 2 : 3, v = yFirst ? 3 : 2;
    for (int row = 0; row < height; ++row) {
        // Rows are addressed through bytesPerLine because a row may be longer than width × 2
        // bytes.
        const uchar* in = frame.bits(0) + qsizetype(row) * frame.bytesPerLine(0);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        // Both pixels of a pair share the group's U and V. `in` moves one group per pair, so after
        // the loop it points at the group of an odd last pixel.
        for (int x = 0; x + 1 < width; x += 2, in += 4) {
            line[x] = yuvToRgb(m, in[y0], in[u], in[v]);
            line[x + 1] = yuvToRgb(m, in[y1], in[u], in[v]);
        }
        // Width 5: the loop covers x 0 to 3 and leaves `in` 8 bytes in, so pixel 4 takes the first
        // Y and the chroma of that group.
        if (width % 2)
            line[width - 1] = yuvToRgb(m, in[y0], in[u], in[v]);
    }
    return out;
}

// 4:2:0 with a luma plane and either one interleaved chroma plane (NV12: U V, NV21: V U) or two
// planes (YUV420P: U then V; YV12: V then U).
QImage from420(const QVideoFrame& frame, QVideoFrameFormat::PixelFormat format, const YuvMatrix& m)
{
    const int width = frame.width();
    const int height = frame.height();
    QImage out(width, height, QImage::Format_RGB32);
    // Only NV12 and NV21 interleave chroma in one plane; YUV420P and YV12 take the planar branch.
    const bool semiPlanar = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
    // NV21 and YV12 store V before U, so this flag swaps which byte or plane is read as U.
    const bool vFirst = format == QVideoFrameFormat::Format_NV21 || format == QVideoFrameFormat::Format_YV12;
    for (int row = 0; row < height; ++row) {
        const uchar* luma = frame.bits(0) + qsizetype(row) * frame.bytesPerLine(0);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        // One chroma row serves two luma rows: rows 4 and 5 both read chroma row 2.
        const int chromaRow = row / 2;
        if (semiPlanar) {
            const uchar* chroma = frame.bits(1) + qsizetype(chromaRow) * frame.bytesPerLine(1);
            for (int x = 0; x < width; ++x) {
                // Two pixels share one two-byte U V pair: pixels 4 and 5 both read bytes 4 and 5.
                const uchar* pair = chroma + (x / 2) * 2;
                line[x] = yuvToRgb(m, luma[x], pair[vFirst ? 1 : 0], pair[vFirst ? 0 : 1]);
            }
        } else {
            const uchar* first = frame.bits(1) + qsizetype(chromaRow) * frame.bytesPerLine(1);
            const uchar* second = frame.bits(2) + qsizetype(chromaRow) * frame.bytesPerLine(2);
            const uchar* us = vFirst ? second : first;
            const uchar* vs = vFirst ? first : second;
            for (int x = 0; x < width; ++x)
                line[x] = yuvToRgb(m, luma[x], us[x / 2], vs[x / 2]);
        }
    }
    return out;
}

}  // namespace

QString cameraFrameFormatName(CameraFrameFormat format)
{
    // Rgb falls through to "rgb".
    switch (format) {
    case CameraFrameFormat::Yuyv:
        return QStringLiteral("yuyv");
    case CameraFrameFormat::Nv12:
        return QStringLiteral("nv12");
    case CameraFrameFormat::Mjpeg:
        return QStringLiteral("mjpeg");
    case CameraFrameFormat::Rgb:
        break;
    }
    return QStringLiteral("rgb");
}

std::optional<CameraFrameFormat> cameraFrameFormatFromName(const QString& name)
{
    // Compares against each format's name in turn, so "NV12" gives Nv12; a name that matches none
    // gives nullopt.
    for (const CameraFrameFormat format :
         {CameraFrameFormat::Rgb, CameraFrameFormat::Yuyv, CameraFrameFormat::Nv12, CameraFrameFormat::Mjpeg}) {
        if (name.compare(cameraFrameFormatName(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

QVideoFrameFormat::PixelFormat videoPixelFormat(CameraFrameFormat format)
{
    switch (format) {
    case CameraFrameFormat::Yuyv:
        return QVideoFrameFormat::Format_YUYV;
    case CameraFrameFormat::Nv12:
        return QVideoFrameFormat::Format_NV12;
    case CameraFrameFormat::Mjpeg:
        return QVideoFrameFormat::Format_Jpeg;
    case CameraFrameFormat::Rgb:
        break;
    }
    return QVideoFrameFormat::Format_BGRX8888;
}

QImage imageFromCameraFrame(const QVideoFrame& source)
{
    if (!source.isValid())
        return {};
    // map() is not const, so a second handle on the same frame is mapped rather than `source`.
    QVideoFrame frame(source);
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    // The matrix is chosen before the format is looked at; the JPEG and direct paths never use it.
    const YuvMatrix matrix = matrixFor(frame.surfaceFormat());
    QImage out;
    bool handled = true;
    switch (format) {
    case QVideoFrameFormat::Format_YUYV:
        out = fromPacked422(frame, true, matrix);
        break;
    case QVideoFrameFormat::Format_UYVY:
        out = fromPacked422(frame, false, matrix);
        break;
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        out = from420(frame, format, matrix);
        break;
    case QVideoFrameFormat::Format_Jpeg:
        // JPEG data need not fill the buffer; the decoder stops at its end marker.
        out = QImage::fromData(frame.bits(0), frame.mappedBytes(0), "JPEG").convertToFormat(QImage::Format_RGB32);
        break;
    default:
        // A format Qt can show as a QImage is wrapped around the mapped plane with the frame's own
        // stride. Anything else is left to the fallback below.
        if (const QImage::Format direct = QVideoFrameFormat::imageFormatFromPixelFormat(format);
            direct != QImage::Format_Invalid) {
            out = QImage(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), direct)
                      .convertToFormat(QImage::Format_RGB32);
        } else {
            handled = false;
        }
    }
    // The mapping is released before the fallback reads `source` on its own.
    frame.unmap();
    if (!handled)
        out = source.toImage().convertToFormat(QImage::Format_RGB32);
    return out;
}

QVideoFrame cameraFrameFromImage(const QImage& image, CameraFrameFormat format, int jpegQuality)
{
    if (image.isNull())
        return {};
    // Every path below reads 32-bit 0xffRRGGBB pixels from this image.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSize size = rgb.size();
    // YUYV pairs pixels side by side, so an odd width loses its last column: 641 becomes 640.
    if (format == CameraFrameFormat::Yuyv)
        size.setWidth(size.width() & ~1);
    // NV12 shares chroma over 2 × 2 blocks, so both sides are rounded down to even.
    if (format == CameraFrameFormat::Nv12)
        size = QSize(size.width() & ~1, size.height() & ~1);
    // A one-pixel-wide image rounds to zero width, which gives an invalid frame.
    if (size.isEmpty())
        return {};

    QByteArray jpeg;
    // The JPEG is encoded before the frame is made, so a failed encode returns before any frame
    // exists.
    if (format == CameraFrameFormat::Mjpeg) {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(jpegQuality);
        if (!writer.write(rgb))
            return {};
    }

    QVideoFrameFormat frameFormat(size, videoPixelFormat(format));
    // These match what imageFromCameraFrame expects: JPEG is full range, YUYV and NV12 are BT.601
    // limited range as lumaOf, cbOf and crOf write them, and RGB gets no colour space.
    if (format == CameraFrameFormat::Mjpeg) {
        frameFormat.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
        frameFormat.setColorRange(QVideoFrameFormat::ColorRange_Full);
    } else if (format != CameraFrameFormat::Rgb) {
        frameFormat.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
        frameFormat.setColorRange(QVideoFrameFormat::ColorRange_Video);
    }
    QVideoFrame frame(frameFormat);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    bool ok = true;
    switch (format) {
    case CameraFrameFormat::Rgb:
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), rgb.constScanLine(y), size_t(size.width()) * 4);
        break;
    case CameraFrameFormat::Yuyv:
        for (int y = 0; y < size.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            uchar* out = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
            for (int x = 0; x < size.width(); x += 2, out += 4) {
                const QRgb a = in[x], b = in[x + 1];
                // Chroma comes from the pair's average, rounded half up by the + 1: reds 10 and 11
                // give (21 + 1) / 2 = 11.
                const int r = (qRed(a) + qRed(b) + 1) / 2, g = (qGreen(a) + qGreen(b) + 1) / 2,
                          bl = (qBlue(a) + qBlue(b) + 1) / 2;
                // Luma is written per pixel and chroma once per pair, in the order Y0 U Y1 V.
                out[0] = lumaOf(a);
                out[1] = cbOf(r, g, bl);
                out[2] = lumaOf(b);
                out[3] = crOf(r, g, bl);
            }
        }
        break;
    case CameraFrameFormat::Nv12:
        for (int y = 0; y < size.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            uchar* luma = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
            for (int x = 0; x < size.width(); ++x)
                luma[x] = lumaOf(in[x]);
        }
        // Second pass: one chroma row per two image rows, each pair of bytes taken from the 2 × 2
        // block at an even x.
        for (int y = 0; y < size.height(); y += 2) {
            const auto* top = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            const auto* bottom = reinterpret_cast<const QRgb*>(rgb.constScanLine(y + 1));
            uchar* chroma = frame.bits(1) + qsizetype(y / 2) * frame.bytesPerLine(1);
            for (int x = 0; x < size.width(); x += 2) {
                const QRgb p[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
                // Starting at 2 rounds the later / 4 to nearest: sums 1 + 1 + 1 + 2 = 5, plus 2
                // gives 7, and 7 / 4 = 1.
                int r = 2, g = 2, b = 2;
                for (const QRgb q : p) {
                    r += qRed(q);
                    g += qGreen(q);
                    b += qBlue(q);
                }
                // U and V of the block go to bytes x and x + 1, so the chroma row is as many bytes
                // wide as the image is pixels.
                chroma[x] = cbOf(r / 4, g / 4, b / 4);
                chroma[x + 1] = crOf(r / 4, g / 4, b / 4);
            }
        }
        break;
    case CameraFrameFormat::Mjpeg: {
        const qsizetype room = frame.mappedBytes(0);
        // A JPEG larger than the mapped plane fails the whole frame; it is never cut short.
        ok = room >= jpeg.size();
        if (ok) {
            std::memcpy(frame.bits(0), jpeg.constData(), size_t(jpeg.size()));
            // The rest of the plane is zeroed; the reader's decoder stops at the JPEG's end
            // marker, so the padding is never decoded.
            std::memset(frame.bits(0) + jpeg.size(), 0, size_t(room - jpeg.size()));
        }
        break;
    }
    }
    frame.unmap();
    // The frame is unmapped either way, and only a JPEG that did not fit returns an invalid frame.
    return ok ? frame : QVideoFrame();
}

}  // namespace dayloom
