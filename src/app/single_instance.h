#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace dayloom {

// Keeps Dayloom to one running process per user: a second launch hands over to the first,
// which brings its main window forward. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString key, QObject* parent = nullptr);

    // The per-user key of the application.
    static QString defaultKey();

    // True when this process is the one instance (it then listens for later launches); false
    // when another instance runs and has been asked to come forward.
    bool claim();

signals:
    void activationRequested();

private:
    QString key_;
    QLocalServer server_;
};

}  // namespace dayloom
