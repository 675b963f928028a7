/*
 * Decides when the daily photo reminder is due and announces it. dueReminder is the pure rule.
 * DailyReminder runs it from a timer against the PhotoStore: check calls decide, and if a reminder
 * seems due it records refreshStarted_ and asks the store to reload its photos. On photosChanged,
 * photoListArrived calls announceIfDue, which decides again on the fresh list and emits
 * reminderDue. If the reload gives no answer within 60 seconds, the next check announces on the
 * old list. lastReminded_ holds the local date of the last announcement.
 */
#include "settings/daily_reminder.h"

#include "store/streaks.h"
#include "store/photo_store.h"

#include <QCoreApplication>

namespace dayloom {
namespace {

// A reload that has not answered by then is not waited for any longer.
constexpr qint64 kRefreshPatienceSeconds = 60;

}  // namespace

std::optional<ReminderNotice> dueReminder(const QDateTime& now, const QTimeZone& zone, const PhotoList& photos,
                                          bool enabled, const QTime& time, std::optional<QDate> lastReminded)
{
    if (!enabled)
        return std::nullopt;
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    // With a time of 20:00 and a local time of 19:59, or with a reminder already shown on today's
    // date, nothing is due.
    if (lastReminded == today || local.time() < time)
        return std::nullopt;
    for (const Photo& photo : photos) {
        // A photo counts for today by its date in the same zone as now.
        if (photo.dateTime().toTimeZone(zone).date() == today)
            return std::nullopt;
    }
    ReminderNotice notice{QCoreApplication::translate("DailyReminder", "Time for today's photo"), QString()};
    if (const int streak = currentStreak(photos, now, zone); streak > 0)
        notice.body = QCoreApplication::translate("DailyReminder", "Keep your %1-day streak going.").arg(streak);
    return notice;
}

DailyReminder::DailyReminder(PhotoStore& store, Clock clock, QTimeZone zone, QObject* parent)
    : QObject(parent), store_(store), clock_(std::move(clock)), zone_(std::move(zone))
{
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &DailyReminder::check);
    connect(&store_, &PhotoStore::photosChanged, this, &DailyReminder::photoListArrived);
}

void DailyReminder::start(int interval)
{
    timer_.start(interval);
    check();
}

std::optional<ReminderNotice> DailyReminder::decide() const
{
    return dueReminder(clock_(), zone_, store_.photos(), store_.dailyReminderEnabled(), store_.dailyReminderTime(),
                       lastReminded_);
}

void DailyReminder::check()
{
    if (refreshStarted_) {
        // With a reload started at 12:00:00, checks before 12:01:00 keep waiting.
        if (refreshStarted_->secsTo(clock_()) < kRefreshPatienceSeconds)
            return;
        // The reload never answered: decide on the list there is.
        announceIfDue();
        return;
    }
    if (!decide())
        return;
    // A set refreshStarted_ also keeps later checks from starting a second reload.
    refreshStarted_ = clock_();
    store_.refreshPhotos();
}

void DailyReminder::photoListArrived()
{
    // Only the answer to this reminder's own reload counts here; other changes of the list are
    // seen at the next look.
    if (refreshStarted_ && !store_.isLoadingPhotoList())
        announceIfDue();
}

void DailyReminder::announceIfDue()
{
    // Cleared before deciding, so the wait ends whether or not a reminder is due.
    refreshStarted_.reset();
    const std::optional<ReminderNotice> notice = decide();
    if (!notice)
        return;
    // Stores the local date, which is what dueReminder compares with today.
    lastReminded_ = clock_().toTimeZone(zone_).date();
    emit reminderDue(*notice);
}

}  // namespace dayloom
