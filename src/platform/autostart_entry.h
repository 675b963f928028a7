#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace dayloom {

// The XDG autostart entry ($XDG_CONFIG_HOME/autostart/dayloom.desktop) through which the desktop
// session starts Dayloom at login. Its presence is the setting: nothing else records it, so the
// switch on screen and the file cannot disagree. Main thread only.
class AutostartEntry {
public:
    // `command`: the program and its arguments that the session runs.
    AutostartEntry(QString path, QStringList command);
    // The entry of the running program, started in the background (tray only).
    static AutostartEntry forThisProgram();
    // $XDG_CONFIG_HOME/autostart/dayloom.desktop (~/.config when the variable is unset).
    static QString defaultPath();

    QString path() const { return path_; }
    bool isEnabled() const;
    // Writes or removes the entry; false with `error` when that failed. A symbolic link at the
    // entry's path is replaced by the entry (or removed), never written through.
    bool setEnabled(bool on, QString* error);
    // The desktop entry's text; none when the command cannot be written in one (see execValue).
    std::optional<QByteArray> entryText() const;

    // `command` as the Exec key of a desktop entry: each argument quoted where it must be, and
    // the escapes of the desktop entry format applied (a newline, tab or carriage return in an
    // argument becomes \n, \t or \r). None when an argument holds any other control character,
    // which the format has no way to write.
    static std::optional<QString> execValue(const QStringList& command);

private:
    QString path_;
    QStringList command_;
};

}  // namespace dayloom
