#pragma once

#include "platform/async.h"

#include <QObject>
#include <QSignalSpy>

namespace dayloom::test {

// A signal to wait for: tests fire it from work posted behind the work they want finished.
class MainThreadBeacon : public QObject {
    Q_OBJECT
signals:
    void fired();
};

// Waits until the main thread has handled everything posted to it before this call.
inline bool waitForMainThread()
{
    MainThreadBeacon beacon;
    QSignalSpy spy(&beacon, &MainThreadBeacon::fired);
    postToMain(&beacon, [&beacon] { emit beacon.fired(); });
    return spy.wait(10000);
}

}  // namespace dayloom::test
