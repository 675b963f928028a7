#include "platform/autostart_entry.h"

#include "platform/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace dayloom {
namespace {

// One argument of an Exec key: quoted when it holds a reserved character; inside quotes
// `"`, `` ` ``, `$` and `\` take a backslash. A literal '%' is "%%" (field codes start with it).
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString text = argument;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool needsQuotes = text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return text;
    QString quoted;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

AutostartEntry::AutostartEntry(QString path, QStringList command) : path_(std::move(path)), command_(std::move(command)) {}

AutostartEntry AutostartEntry::forThisProgram()
{
    return AutostartEntry(defaultPath(), {QCoreApplication::applicationFilePath(), QStringLiteral("--background")});
}

QString AutostartEntry::defaultPath()
{
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when it is unset.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/dayloom.desktop"));
}

bool AutostartEntry::isEnabled() const
{
    return QFileInfo(path_).isFile();
}

bool AutostartEntry::setEnabled(bool on, QString* error)
{
    if (!on) {
        QFile file(path_);
        if (!file.exists() || file.remove())
            return true;
        *error = file.errorString();
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        *error = QCoreApplication::translate("AutostartEntry", "Could not create the folder %1")
                     .arg(QFileInfo(path_).absolutePath());
        return false;
    }
    return writeFileAtomically(path_, entryText(), error);
}

QByteArray AutostartEntry::entryText() const
{
    const QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Dayloom\n"
        "Comment=Keep Dayloom in the tray for the daily photo\n"
        "Exec=%1\n"
        "Icon=dayloom\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n").arg(execValue(command_));
    return text.toUtf8();
}

QString AutostartEntry::execValue(const QStringList& command)
{
    QStringList arguments;
    for (const QString& argument : command)
        arguments << execArgument(argument);
    // The desktop entry format reads a backslash in a string value as an escape: double it.
    return arguments.join(QLatin1Char(' ')).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

}  // namespace dayloom
