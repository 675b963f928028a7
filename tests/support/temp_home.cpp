/*
 * Points HOME and the three XDG base folders at a fresh temporary folder while the object lives,
 * creates those folders, and puts the old values back when it is destroyed; it also resolves names
 * in the build's test data folder.
 */
#include "support/temp_home.h"

#include <QDir>

namespace dayloom::test {
namespace {

void setOrUnset(const char* name, const QByteArray& value)
{
    // A null value means the variable was unset beforehand, so it is removed again rather than set
    // to an empty string.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

}  // namespace

TempHome::TempHome()
    : savedHome_(qgetenv("HOME")),
      savedConfig_(qgetenv("XDG_CONFIG_HOME")),
      savedData_(qgetenv("XDG_DATA_HOME")),
      savedCache_(qgetenv("XDG_CACHE_HOME"))
{
    // The old values were captured in the initialiser list, before any of these calls overwrites
    // them.
    const QString home = dir_.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    for (const char* folder : {"/.config", "/.local/share", "/.cache"})
        QDir().mkpath(home + QLatin1String(folder));
}

TempHome::~TempHome()
{
    setOrUnset("HOME", savedHome_);
    setOrUnset("XDG_CONFIG_HOME", savedConfig_);
    setOrUnset("XDG_DATA_HOME", savedData_);
    setOrUnset("XDG_CACHE_HOME", savedCache_);
}

QString TempHome::documents() const { return filePath(QStringLiteral("Documents")); }
QString TempHome::pictures() const { return filePath(QStringLiteral("Pictures")); }
QString TempHome::filePath(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

QString testDataPath(const QString& name)
{
    // DAYLOOM_TEST_DATA_DIR must be defined at build time as a string literal.
    return QDir(QStringLiteral(DAYLOOM_TEST_DATA_DIR)).filePath(name);
}

}  // namespace dayloom::test
