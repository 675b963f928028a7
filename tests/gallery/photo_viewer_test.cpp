/*
 * Tests PhotoViewerModel's paging, deleting, title and position text, and the PhotoZoom gesture
 * arithmetic. PhotoViewerTest saves generated images dated one day apart. It then takes their
 * order from a viewer built with no selection, so the expected indices use the model's own
 * sorting. Deletes finish asynchronously: tests wait for the store's photo count before checking
 * which photo the viewer moved to.
 */
#include "gallery/gallery_model.h"
#include "gallery/photo_viewer_model.h"
#include "store/store_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace dayloom;
using namespace dayloom::test;

namespace {

class PhotoViewerTest : public StoreTest {
protected:
    // Three photos on consecutive days; sorted[0] is the newest.
    void startWithPhotos(int count)
    {
        startStore();
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(savePhoto(gradientImage(40, 30), QDateTime::currentDateTime().addDays(-i)));
        sorted = PhotoViewerModel(*store, std::nullopt).sortedPhotos();
    }
    PhotoList sorted;
};

}  // namespace

TEST_F(PhotoViewerTest, OpensOnTheNewestWithoutASelection)
{
    startWithPhotos(3);
    PhotoViewerModel viewer(*store, std::nullopt);
    // Without a selection the viewer takes the first sorted photo, and its position text counts
    // from 1.
    EXPECT_EQ(viewer.selectedPhotoID(), sorted[0].id);
    EXPECT_EQ(viewer.positionText(), "1 of 3");
}

TEST_F(PhotoViewerTest, SinglePhotoShowsOnlyTheDate)
{
    startWithPhotos(1);
    PhotoViewerModel viewer(*store, sorted[0].id);
    EXPECT_FALSE(viewer.titleText().isEmpty());
    // With a single photo the position text is empty.
    EXPECT_TRUE(viewer.positionText().isEmpty());
}

TEST_F(PhotoViewerTest, ArrowsPageAndStopAtTheEnds)
{
    startWithPhotos(3);
    PhotoViewerModel viewer(*store, sorted[1].id);
    EXPECT_EQ(viewer.positionText(), "2 of 3");
    viewer.setIsZoomed(true);
    viewer.showNext();
    EXPECT_EQ(viewer.selectedPhotoID(), sorted[2].id);
    EXPECT_FALSE(viewer.isZoomed());  // a new page is never zoomed
    // At the oldest photo, showNext keeps the selection; three showPrevious calls from index 2
    // stop at 0.
    viewer.showNext();
    EXPECT_EQ(viewer.selectedPhotoID(), sorted[2].id);
    viewer.showPrevious();
    viewer.showPrevious();
    viewer.showPrevious();
    EXPECT_EQ(viewer.selectedPhotoID(), sorted[0].id);
}

TEST_F(PhotoViewerTest, DeletingChoosesThePhotoThatTookItsPlace)
{
    const struct {
        const char* name;
        int deleted;
        int shownAfter;  // position in the original sorted list
        const char* position;
    } cases[] = {
        {"middle shows the older one", 1, 2, "2 of 2"},
        {"oldest shows the new oldest", 2, 1, "2 of 2"},
        {"newest shows the next newest", 0, 1, "1 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over with three new photos in a new store.
        store.reset();
        startWithPhotos(3);
        PhotoViewerModel viewer(*store, sorted[size_t(c.deleted)].id);
        viewer.deletePhoto(*viewer.selectedPhotoID());
        ASSERT_TRUE(waitForPhotoCount(2));
        // Deleting index 1 of three shows old index 2, which is now "2 of 2"; deleting index 0
        // shows old index 1 as "1 of 2".
        EXPECT_EQ(viewer.selectedPhotoID(), sorted[size_t(c.shownAfter)].id);
        EXPECT_EQ(viewer.positionText(), c.position);
        const PhotoList remaining = store->photos();
        for (const Photo& photo : remaining)
            EXPECT_EQ(deletePhoto(photo), QString());
    }
}

// The question is about the photo shown when it was asked: a refresh that moves the viewer while
// it is open never turns "Delete" onto another photo.
TEST_F(PhotoViewerTest, DeleteTakesThePhotoTheQuestionWasAbout)
{
    startWithPhotos(3);
    PhotoViewerModel viewer(*store, sorted[0].id);
    const QUuid asked = *viewer.selectedPhotoID();
    viewer.showNext();
    // The selection has moved to the next photo, yet the delete is given the id that was asked
    // about.
    viewer.deletePhoto(asked);
    ASSERT_TRUE(waitForPhotoCount(2));
    for (const Photo& photo : store->photos())
        EXPECT_NE(photo.id, asked);

    // Gone from the diary meanwhile (another program deleted it): nothing else goes in its place.
    const QUuid gone = *viewer.selectedPhotoID();
    // Keeps only the photo that is not selected, so the selected one has vanished from the store.
    store->setPhotos({store->photos().front().id == gone ? store->photos().back() : store->photos().front()});
    ASSERT_EQ(store->photos().size(), 1u);
    viewer.deletePhoto(gone);
    // A fixed wait gives any delete time to run; the count must stay 1.
    QTest::qWait(200);
    EXPECT_EQ(store->photos().size(), 1u);
}

TEST_F(PhotoViewerTest, TheDeleteQuestionSaysWhereThePhotoGoes)
{
    startStore();
    // The first filename lies under a folder and the second is a bare uuid name. The first has the
    // larger timestamp, so it sorts first and showNext reaches the second.
    const Photo inAlbum{QUuid::createUuid(), 800086400, QStringLiteral("Dayloom/IMG_0001.jpg")};
    const Photo onlyHere{QUuid::createUuid(), 800000000, QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg"};
    store->setPhotos({inAlbum, onlyHere});
    PhotoViewerModel viewer(*store, inAlbum.id);
    // The first photo's question is the one deletePhotoMessage gives for true, and it does not say
    // "permanently".
    EXPECT_EQ(viewer.deleteMessage(), GalleryModel::deletePhotoMessage(true));
    EXPECT_FALSE(viewer.deleteMessage().contains(QStringLiteral("permanently")));
    viewer.showNext();
    ASSERT_EQ(viewer.selectedPhotoID(), onlyHere.id);
    EXPECT_EQ(viewer.deleteMessage(), GalleryModel::deletePhotoMessage(false));
}

TEST_F(PhotoViewerTest, DeletingTheLastPhotoCloses)
{
    startWithPhotos(1);
    PhotoViewerModel viewer(*store, sorted[0].id);
    QSignalSpy dismissed(&viewer, &PhotoViewerModel::dismissRequested);
    viewer.deletePhoto(*viewer.selectedPhotoID());
    ASSERT_TRUE(waitForPhotoCount(0));
    // Removing the last photo asks exactly once for the viewer to close.
    EXPECT_EQ(dismissed.count(), 1);
}

TEST(PhotoZoom, PinchDoubleClickAndSpringBack)
{
    PhotoZoom zoom;
    // A pinch of 12 from 1× gives 8×, so the scale is kept at most 8.
    zoom.pinchChanged(12);
    EXPECT_DOUBLE_EQ(zoom.scale(), 8);
    EXPECT_TRUE(zoom.isZoomed());
    // pinchEnded returns false after this 8× pinch and true after the pinch that springs back
    // below.
    EXPECT_FALSE(zoom.pinchEnded());
    zoom.dragChanged(QPointF(30, -10));
    zoom.dragEnded();
    zoom.dragChanged(QPointF(5, 5));
    // Offsets add up across drags: (30, -10) plus (5, 5) gives (35, -5).
    EXPECT_EQ(zoom.offset(), QPointF(35, -5));
    zoom.dragEnded();
    // From 8×, a pinch of 0.1 ends below 1×: back to 1× and the centre.
    zoom.pinchChanged(0.1);
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
    EXPECT_TRUE(zoom.pinchEnded());
    EXPECT_EQ(zoom.offset(), QPointF());
    EXPECT_FALSE(zoom.isZoomed());

    // Double click switches between 2.5× and 1×, and the return to 1× clears the offset.
    zoom.doubleClick();
    EXPECT_DOUBLE_EQ(zoom.scale(), 2.5);
    EXPECT_TRUE(zoom.isZoomed());
    zoom.dragChanged(QPointF(10, 10));
    zoom.dragEnded();
    zoom.doubleClick();
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
    EXPECT_EQ(zoom.offset(), QPointF());
    // A later pinch starts from the double click's scale.
    zoom.doubleClick();
    zoom.pinchChanged(2);
    // A pinch multiplies the scale it starts from: 2.5 × 2 gives 5.
    EXPECT_DOUBLE_EQ(zoom.scale(), 5);
}
