#include "platform/autostart_entry.h"

#include "platform/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace dayloom {
namespace {

// The control characters that a desktop entry's string values can hold, as \n, \t and \r.
const QString kControlEscapes = QStringLiteral("\n\t\r");
constexpr char kEscapeLetters[] = "ntr";

// One argument of an Exec key: quoted when it holds a reserved character; inside quotes
// `"`, `` ` ``, `$` and `\` take a backslash. A literal '%' is "%%" (field codes start with it).
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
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
    const std::optional<QByteArray> text = on ? entryText() : std::nullopt;
    if (on && !text) {
        *error = QCoreApplication::translate("AutostartEntry",
                                             "The command %1 holds a control character that a desktop entry cannot hold")
                     .arg(command_.join(QLatin1Char(' ')));
        return false;
    }
    const QFileInfo info(path_);
    if (!on || info.isSymLink()) {
        // A link in the entry's place (a dotfile manager's, a stale one) goes before a new entry
        // is written, so that whatever it points to stays as it is: QFile::remove() removes the
        // link itself.
        QFile file(path_);
        if ((info.exists() || info.isSymLink()) && !file.remove()) {
            *error = file.errorString();
            return false;
        }
        if (!on)
            return true;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QCoreApplication::translate("AutostartEntry", "Could not create the folder %1").arg(info.absolutePath());
        return false;
    }
    return writeFileAtomically(path_, *text, error);
}

std::optional<QByteArray> AutostartEntry::entryText() const
{
    const std::optional<QString> exec = execValue(command_);
    if (!exec)
        return std::nullopt;
    const QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Dayloom\n"
        "Comment=Keep Dayloom in the tray for the daily photo\n"
        "Exec=%1\n"
        "Icon=dayloom\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n").arg(*exec);
    return text.toUtf8();
}

std::optional<QString> AutostartEntry::execValue(const QStringList& command)
{
    QStringList arguments;
    for (const QString& argument : command) {
        if (std::any_of(argument.begin(), argument.end(), [](QChar c) {
                return c.category() == QChar::Other_Control && !kControlEscapes.contains(c);
            }))
            return std::nullopt;
        arguments << execArgument(argument);
    }
    // The desktop entry format reads a backslash in a string value as an escape: double it. Then
    // the control characters it has an escape for (quoted already, as the Exec key reserves
    // them).
    QString value = arguments.join(QLatin1Char(' ')).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (qsizetype i = 0; i < kControlEscapes.size(); ++i)
        value.replace(kControlEscapes[i], QStringLiteral("\\") + QLatin1Char(kEscapeLetters[i]));
    return value;
}

}  // namespace dayloom
