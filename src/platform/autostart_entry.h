#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    // Writes or removes the entry; false with `error` when that failed.
    bool setEnabled(bool on, QString* error);
    // The desktop entry's text.
    QByteArray entryText() const;

    // `command` as the Exec key of a desktop entry: each argument quoted where it must be, and
    // the escapes of the desktop entry format applied.
    static QString execValue(const QStringList& command);

private:
    QString path_;
    QStringList command_;
};

}  // namespace dayloom
