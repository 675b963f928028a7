#pragma once

#include "support/face_jitter.h"
#include "support/temp_home.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace dayloom::test {

// `jpeg` cut where its picture begins: the header still reads (size, orientation, date) but the
// pixels are gone, as in a file damaged after it joined the diary.
inline QByteArray jpegWithoutPixels(const QByteArray& jpeg)
{
    const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    EXPECT_GT(scan, 0);
    return jpeg.left(scan);
}

// A temporary HOME whose system temporary directory lies inside it too, so the export's
// temporary files stay in the sandbox.
class ExportTest : public TempHomeTest {
protected:
    ExportTest() : savedTmp_(qgetenv("TMPDIR"))
    {
        const QString tmp = home.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toUtf8());
    }
    ~ExportTest() override
    {
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }

    // Saves `image` as a JPEG at `relative` inside HOME and returns its path.
    QString writeJpeg(const QString& relative, const QImage& image)
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImageWriter writer(path, "jpeg");
        writer.setQuality(92);
        EXPECT_TRUE(writer.write(image)) << path.toStdString();
        return path;
    }

    // A plain image of one colour with a darker bar on the left, so orientation shows.
    static QImage solidImage(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 8; ++x)
                image.setPixel(x, y, colour.darker(300).rgb());
        return image;
    }

private:
    QByteArray savedTmp_;
};

}  // namespace dayloom::test
