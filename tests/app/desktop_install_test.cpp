#include "platform/appearance.h"
#include "support/process_runner.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// The keys of a desktop entry file (its one group), as plain text.
QHash<QString, QString> desktopEntryKeys(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

}  // namespace

TEST(DesktopInstall, InstallsProgramsEntryIconsAndMetainfoThatValidate)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const ProcessResult install = runProgram(QStringLiteral(CMAKE_COMMAND_PATH),
                                             {QStringLiteral("--install"), QStringLiteral(DAYLOOM_BUILD_DIR),
                                              QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    const QDir root(prefix.path());
    for (const char* file : {"bin/dayloom", "bin/dayloom-cli", "share/applications/dayloom.desktop",
                             "share/metainfo/io.github.dayloom.Dayloom.metainfo.xml",
                             "share/icons/hicolor/scalable/apps/dayloom.svg",
                             "share/icons/hicolor/symbolic/apps/dayloom-symbolic.svg"})
        EXPECT_TRUE(QFile::exists(root.filePath(QLatin1String(file)))) << file;

    const QString desktop = root.filePath(QStringLiteral("share/applications/dayloom.desktop"));
    const ProcessResult entry = runProgram(QStringLiteral(DESKTOP_FILE_VALIDATE), {desktop});
    EXPECT_EQ(entry.exitCode, 0) << entry.out.join(QLatin1Char('\n')).toStdString() << entry.err.toStdString();
    const QString metainfo = root.filePath(QStringLiteral("share/metainfo/io.github.dayloom.Dayloom.metainfo.xml"));
    const ProcessResult appstream = runProgram(QStringLiteral(APPSTREAMCLI), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out.join(QLatin1Char('\n')).toStdString() << appstream.err.toStdString();
    QFile metainfoFile(metainfo);
    ASSERT_TRUE(metainfoFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(metainfoFile.readAll().contains("<release version=\"" DAYLOOM_VERSION "\""));

    // The entry's icon resolves in the hicolor theme, its window class is the one Qt gives the
    // program's windows, and its command is the installed program.
    const QHash<QString, QString> keys = desktopEntryKeys(desktop);
    const QString icon = keys.value(QStringLiteral("Icon"));
    EXPECT_FALSE(QImage(root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))).isNull());
    EXPECT_EQ(keys.value(QStringLiteral("StartupWMClass")), QStringLiteral("Dayloom"));
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("dayloom"));
    const QStringList categories = keys.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_EQ(categories, (QStringList{QStringLiteral("Graphics"), QStringLiteral("Photography")}));

    const ProcessResult version = runProgram(root.filePath(QStringLiteral("bin/dayloom")), {QStringLiteral("--version")});
    EXPECT_EQ(version.out, QStringList{QStringLiteral("Dayloom " DAYLOOM_VERSION)});
}

// The windows' icon is the application's colourful one, not a silhouette in the text colour.
TEST(ApplicationIcon, KeepsItsOwnColours)
{
    const QImage image = applicationIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_FALSE(image.isNull());
    // Inside the orange square, beside the white corner marks.
    const QColor face = image.pixelColor(image.width() / 8 + 2, image.height() / 2);
    EXPECT_GT(face.red(), 200) << face.name().toStdString();
    EXPECT_LT(face.blue(), 140) << face.name().toStdString();
    EXPECT_GT(face.red() - face.green(), 40) << face.name().toStdString();
}

TEST(SymbolicIcon, TakesTheColourOfTheSurfaceText)
{
    const QIcon source = symbolicIcon(QStringLiteral("dayloom-symbolic"));
    ASSERT_FALSE(source.isNull());
    for (const QColor colour : {QColor(Qt::white), QColor(0x2e, 0x34, 0x36)}) {
        const QImage image = symbolicIcon(source, colour).pixmap(QSize(22, 22), 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(44, 44));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 255)
                    continue;
                ++drawn;
                EXPECT_EQ(pixel.rgb(), colour.rgb()) << x << "," << y;
            }
        }
        EXPECT_GT(drawn, 40);
    }
    QPalette dark;
    dark.setColor(QPalette::WindowText, Qt::white);
    EXPECT_EQ(symbolicColour(dark), QColor(Qt::white));
}

// Under a desktop icon theme a symbol takes the theme's symbolic drawing in the tint, never the
// theme's full-colour icon of the same name (a green bin beside one-colour symbols).
TEST(SymbolicIcon, AThemeIconIsTheSymbolicVariantInTheTint)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString theme = root.filePath(QStringLiteral("testtheme"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/scalable/places")));
    auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile file(theme + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("/index.theme"),
          "[Icon Theme]\nName=testtheme\nDirectories=scalable/places\n\n"
          "[scalable/places]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    // The full-colour icon fills its square in green; the symbolic one is a small dark square.
    write(QStringLiteral("/scalable/places/user-trash.svg"),
          R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#00ff00"/></svg>)");
    write(QStringLiteral("/scalable/places/user-trash-symbolic.svg"),
          R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect x="4" y="4" width="8" height="8" fill="#2e3436"/></svg>)");
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeBefore = QIcon::themeName();
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("testtheme"));

    const QColor tint(Qt::white);
    const QImage image = symbolicIcon(QStringLiteral("trash"), tint).pixmap(QSize(16, 16), 1.0).toImage();
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeBefore);

    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the full-colour icon was used";
    EXPECT_EQ(image.pixelColor(8, 8).rgb(), tint.rgb());
}

// A colour of its own (a green "ready", a link) is moved just far enough to read on its
// background, towards black on light and white on dark; one that reads already stays.
TEST(LegibleOn, MovesAColourJustFarEnoughToRead)
{
    struct Case {
        const char* name;
        QColor colour, background;
    };
    const Case cases[] = {
        {"green on white", QColor(0x34, 0xC7, 0x59), Qt::white},
        {"link blue on dark grey", QColor(0x1b, 0x6a, 0xcb), QColor(0x24, 0x24, 0x24)},
        {"accent on the light window", QColor(0xFF, 0x8A, 0x3D), QColor(0xfa, 0xfa, 0xfa)},
        {"black on white", Qt::black, Qt::white},
    };
    for (const Case& c : cases) {
        const QColor legible = legibleOn(c.colour, c.background);
        EXPECT_GE(contrastRatio(legible, c.background), 4.5) << c.name;
        if (contrastRatio(c.colour, c.background) >= 4.5)
            EXPECT_EQ(legible, c.colour) << c.name;
        else  // still the colour it was, not black or white
            EXPECT_LT(contrastRatio(legible, c.background), 6.5) << c.name;
    }
}

// Selected rows, menu entries and the sidebar's current section are accent-coloured, with text
// that reads on it (the 4.5:1 of WCAG for body text), in a light and a dark scheme alike.
TEST(AccentPalette, SelectionsAreInTheAccentWithReadableText)
{
    QPalette light(Qt::black, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::HighlightedText, Qt::white);
    QPalette dark(Qt::white, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette& scheme : {light, dark}) {
        const QPalette tinted = accentPalette(scheme);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(tinted.color(group, QPalette::Highlight), kAccentColor);
            EXPECT_GE(contrastRatio(tinted.color(group, QPalette::HighlightedText), tinted.color(group, QPalette::Highlight)), 4.5);
        }
        EXPECT_EQ(tinted.color(QPalette::WindowText), scheme.color(QPalette::WindowText));
    }
    // White, as the schemes have it, would not do.
    EXPECT_LT(contrastRatio(Qt::white, kAccentColor), 3.0);
}
