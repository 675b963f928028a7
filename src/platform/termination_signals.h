#pragma once

#include <QObject>

class QSocketNotifier;

namespace dayloom {

// SIGTERM, SIGINT and SIGHUP (the desktop session ending, Ctrl+C in a terminal, the terminal
// closing) told on the main thread, so that the program can end as it does when quit: its event
// loop left, its pending writes finished. Left to their default, they end the process at once,
// a photo still being written with it. One at a time; the default handling comes back when it
// goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the signals are caught; false when the pipe to the main thread cannot be made.
    bool isActive() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace dayloom
