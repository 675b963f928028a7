#pragma once

#include "store/photo.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

namespace dayloom {

class PhotoStore;

// What a reminder says.
struct ReminderNotice {
    QString title;
    QString body;  // empty when there is no streak to keep

    friend bool operator==(const ReminderNotice&, const ReminderNotice&) = default;
};

// The reminder's decision, a pure function: due once the reminder is on, the local time of day
// (in `zone`) has reached `time`, today has no photo and no reminder was shown today. The
// notice names the current streak when there is one.
std::optional<ReminderNotice> dueReminder(const QDateTime& now, const QTimeZone& zone, const PhotoList& photos,
                                          bool enabled, const QTime& time, std::optional<QDate> lastReminded);

// Watches the clock for the daily reminder and announces it at most once a day. It looks every
// half minute rather than sleeping until the reminder's time: a timer does not count the time a
// computer sleeps, so a reminder missed while asleep comes on the first look after waking. Before
// announcing, it reloads the photo list, so a photo of today added by another program meanwhile
// cancels the reminder. Main thread only.
class DailyReminder : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    DailyReminder(PhotoStore& store, Clock clock = &QDateTime::currentDateTime,
                  QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);

    // Starts looking at the clock every `interval` milliseconds.
    void start(int interval = kCheckInterval);
    // One look: when the reminder seems due, reloads the photo list and decides on the result.
    void check();

    static constexpr int kCheckInterval = 30'000;

signals:
    void reminderDue(const ReminderNotice& notice);

private:
    std::optional<ReminderNotice> decide() const;
    void photoListArrived();
    void announceIfDue();

    PhotoStore& store_;
    Clock clock_;
    QTimeZone zone_;
    QTimer timer_;
    std::optional<QDate> lastReminded_;
    std::optional<QDateTime> refreshStarted_;
};

}  // namespace dayloom

Q_DECLARE_METATYPE(dayloom::ReminderNotice)
