/*
 * Tests the eye review queue and the keyboard review flow that the export sheet opens. The fixture
 * saves three photos on consecutive days and sorts them by date, so index i always holds day i + 1
 * and matches the queue's order. Its helpers change a photo's adjustment straight through the
 * store, either leaving it out or giving it hand-placed eyes. The first two tests drive
 * EyeReviewQueue directly and watch its signals and texts follow those store changes. The third
 * presents the export sheet over a window, waits for its background look at the photos, and then
 * walks the review sheet with keys alone.
 */
#include "export/export_sheet_model.h"
#include "export/export_sheet_presenter.h"
#include "export/export_sheet_view.h"
#include "export/export_view_model.h"
#include "gallery/eye_detection_sheet.h"
#include "gallery/eye_review_queue.h"
#include "gallery/gallery_model.h"
#include "store/store_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// Three photos without a face, saved on three days: the order of the video is theirs.
class EyeReviewTest : public StoreTest {
protected:
    // The images are 81, 82 and 83 pixels wide, so no two are equal; sorting by date makes index i
    // the photo of day i + 1 whatever order the store returns them in.
    PhotoList addPhotos()
    {
        startStore();
        for (int day = 1; day <= 3; ++day)
            EXPECT_TRUE(savePhoto(gradientImage(80 + day, 60), QDateTime(QDate(2026, 3, day), QTime(9, 0))));
        PhotoList photos = store->photos();
        std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.date < b.date; });
        return photos;
    }
    // Only the id and the excluded flag are set; the second test shows the queue then counts the
    // photo as fixed.
    void leaveOut(const Photo& photo)
    {
        PhotoAdjustment adjustment{photo.id};
        adjustment.excluded = true;
        store->setAdjustment(adjustment);
    }
    // The photo gets both eyes placed by hand, which the queue counts as fixed while still keeping
    // the photo in turn.
    void placeEyes(const Photo& photo) { store->setAdjustment(PhotoAdjustment{photo.id, QPointF(60, 30), QPointF(20, 30)}); }
};

}  // namespace

TEST_F(EyeReviewTest, TheQueueGoesThroughThePhotosInTurn)
{
    const PhotoList photos = addPhotos();
    EyeReviewQueue queue(photos, *store);
    // previous at the first photo and next at the last must not emit, so after two real steps the
    // count is exactly 2.
    QSignalSpy moved(&queue, &EyeReviewQueue::currentChanged);
    EXPECT_EQ(queue.current().id, photos[0].id);
    EXPECT_FALSE(queue.hasPrevious());
    EXPECT_TRUE(queue.hasNext());
    EXPECT_EQ(queue.positionText(), QStringLiteral("Photo 1 of 3"));

    queue.previous();  // nothing before the first
    EXPECT_EQ(moved.size(), 0);
    queue.next();
    queue.next();
    EXPECT_EQ(queue.current().id, photos[2].id);
    EXPECT_FALSE(queue.hasNext());
    queue.next();  // nothing after the last
    EXPECT_EQ(moved.size(), 2);
    queue.previous();
    EXPECT_EQ(queue.positionText(), QStringLiteral("Photo 2 of 3"));
    // The remaining count is of unfixed photos in the whole queue, not of those ahead of the
    // current one, so moving around leaves it at 3.
    EXPECT_EQ(queue.remainingText(), QStringLiteral("3 still need a look"));
}

TEST_F(EyeReviewTest, WhatIsLeftAfterAPhotoIsFixed)
{
    const PhotoList photos = addPhotos();
    EyeReviewQueue queue(photos, *store);
    QSignalSpy changed(&queue, &EyeReviewQueue::changed);

    // The first is given eyes by hand: it stays in the queue, fixed.
    placeEyes(photos[0]);
    // The queue hears of the store's change by itself: setAdjustment alone, with no call on the
    // queue, makes it emit changed.
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(queue.isFixed(photos[0]));
    EXPECT_EQ(queue.remaining(), 2);
    // From photo 0, now fixed, nextToFix moves to the first unfixed photo after it, photo 1.
    queue.nextToFix();
    EXPECT_EQ(queue.current().id, photos[1].id);

    // The last is left out; from it the next to fix is found by going round.
    queue.next();
    leaveOut(photos[2]);
    // From photo 2, just left out, nextToFix goes round past the end, skips the fixed photo 0 and
    // stops on photo 1.
    queue.nextToFix();
    EXPECT_EQ(queue.current().id, photos[1].id);
    // With one photo left the verb is singular: "needs" rather than "need".
    EXPECT_EQ(queue.remainingText(), QStringLiteral("1 still needs a look"));

    // The last one fixed: the queue stays where it is.
    leaveOut(photos[1]);
    // With nothing left to fix, nextToFix leaves the current photo where it is instead of moving.
    queue.nextToFix();
    EXPECT_EQ(queue.current().id, photos[1].id);
    EXPECT_EQ(queue.remaining(), 0);
    EXPECT_EQ(queue.remainingText(), QStringLiteral("All fixed"));
    // Plain previous and next skip nothing, so fixed photos can still be visited.
    queue.previous();
    EXPECT_EQ(queue.current().id, photos[0].id) << "a fixed photo can be looked at again";
}

TEST_F(EyeReviewTest, ReviewNextAndLeaveOutByKeyboardFromTheExportSheet)
{
    const PhotoList photos = addPhotos();
    QWidget window;
    window.resize(800, 600);
    window.show();
    GalleryModel gallery(*store);
    gallery.exportViewModel().setAlignEyes(true);
    ExportSheetPresenter presenter(gallery, *store, &window);
    // The presenter calls this opener with the widget to open over and the list of photos to
    // review; here it opens the eye detection sheet in review mode on that list.
    presenter.setReviewOpener([this](QWidget* over, const PhotoList& list) {
        EyeDetectionSheet::openReview(list, *store, over);
    });
    presenter.present();
    ExportSheetView* exportSheet = presenter.exportSheet();
    ASSERT_TRUE(exportSheet);
    // Key clicks reach a widget only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(exportSheet));

    // Only visible widgets count, so a hidden widget with the same accessible name is passed over;
    // returns nullptr when none matches.
    const auto named = [](QWidget* in, const QString& name) -> QWidget* {
        for (QWidget* widget : in->findChildren<QWidget*>())
            if (widget->accessibleName() == name && widget->isVisible())
                return widget;
        return nullptr;
    };
    auto* count = exportSheet->findChild<QLabel*>(QStringLiteral("reviewCount"));
    ASSERT_TRUE(count);
    // The photos are looked at in the background; then the count and Review… show.
    auto* sheetModel = exportSheet->findChild<ExportSheetModel*>();
    ASSERT_TRUE(sheetModel);
    QSignalSpy changed(sheetModel, &ExportSheetModel::changed);
    // changed can fire for other reasons before the review is offered, so the loop waits again
    // until reviewEnabled turns true, up to a minute each time for the background check.
    while (!sheetModel->reviewEnabled())
        ASSERT_TRUE(changed.wait(60000));
    QWidget* review = named(exportSheet, QStringLiteral("Review"));
    ASSERT_TRUE(review);
    EXPECT_EQ(count->text(), QStringLiteral("3 photos need a look"));

    review->setFocus(Qt::TabFocusReason);
    // Space on the focused Review button opens the eye sheet as a child of the export sheet, which
    // is why findChild on the export sheet finds it.
    QTest::keyClick(review, Qt::Key_Space);
    auto* eyes = exportSheet->findChild<EyeDetectionSheet*>();
    ASSERT_TRUE(eyes);
    // The platform hands the keyboard to the new window after it shows.
    QSignalSpy focused(qApp, &QGuiApplication::focusWindowChanged);
    // Key clicks sent before the focus window becomes the review sheet's own window would land
    // elsewhere, so the loop waits for each focus change until it does.
    while (QGuiApplication::focusWindow() != eyes->windowHandle())
        ASSERT_TRUE(focused.wait(5000));
    auto* position = eyes->findChild<QLabel*>(QStringLiteral("eyeReviewPosition"));
    ASSERT_TRUE(position);
    // The position label joins the queue's position and remaining texts with a middle dot.
    EXPECT_EQ(position->text(), QStringLiteral("Photo 1 of 3 \u00b7 3 still need a look"));
    EXPECT_EQ(eyes->model().photo().id, photos[0].id);

    // From the switch, Tab passes the disabled Previous to Next.
    QWidget* exclude = named(eyes, QStringLiteral("Leave Out of Time-Lapse"));
    ASSERT_TRUE(exclude);
    // On photo 1 Previous is disabled, so Tab from the switch goes straight to Next.
    exclude->setFocus(Qt::TabFocusReason);
    QTest::keyClick(exclude, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), named(eyes, QStringLiteral("Next Photo")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(eyes->model().photo().id, photos[1].id);
    // Moving on changes the position but not the count: photo 2 is still unfixed.
    EXPECT_EQ(position->text(), QStringLiteral("Photo 2 of 3 \u00b7 3 still need a look"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), named(eyes, QStringLiteral("Leave Out")));
    // Leave Out writes excluded to the store and moves on to photo 3. Both the review label and
    // the export sheet's own count drop to 2, so the export sheet follows the store as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    const std::optional<PhotoAdjustment> leftOut = store->adjustment(photos[1].id);
    ASSERT_TRUE(leftOut);
    EXPECT_TRUE(leftOut->excluded);
    EXPECT_EQ(eyes->model().photo().id, photos[2].id);
    EXPECT_EQ(position->text(), QStringLiteral("Photo 3 of 3 \u00b7 2 still need a look"));
    EXPECT_EQ(count->text(), QStringLiteral("2 photos need a look"));

    QTest::keyClick(eyes, Qt::Key_Escape);
    // Escape hides the review sheet; it is not destroyed, since findChild found it and the pointer
    // is still read here.
    EXPECT_TRUE(eyes->isHidden());
}
