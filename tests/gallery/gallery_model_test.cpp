/*
 * Tests the gallery's model for titles, selection, deletion texts and deletes, eye detection,
 * unreadable photos and the end of an export, and the collage model that lays one month's photos
 * out in rows. The GalleryModel fixture saves photos one per day back from now, so their count is
 * also the streak. Each test changes the model through its public calls, then reads texts and
 * flags back. Deletions are asynchronous, so those tests wait for the store's photo count before
 * checking. The collage tests write real JPEG files into the photos directory, so aspect ratios
 * can be read from them in the background.
 */
#include "export/export_view_model.h"
#include "gallery/gallery_collage_model.h"
#include "gallery/gallery_model.h"
#include "gallery/month_sections.h"
#include "store/store_fixture.h"

#include <QSignalSpy>

using namespace dayloom;
using namespace dayloom::test;

namespace {

class GalleryModelTest : public StoreTest {
protected:
    // A store holding `count` photos taken on consecutive days up to today.
    GalleryModel& startWithPhotos(int count)
    {
        startStore();
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(savePhoto(gradientImage(64, 48), QDateTime::currentDateTime().addDays(-i)));
        model = std::make_unique<GalleryModel>(*store);
        return *model;
    }

    std::unique_ptr<GalleryModel> model;
};

}  // namespace

TEST_F(GalleryModelTest, EmptyLibraryStillEntersSelectionMode)
{
    GalleryModel& gallery = startWithPhotos(0);
    EXPECT_EQ(gallery.title(), "Library");
    // The subtitle is worked out against the time passed in; with no photos it shows only the
    // count.
    EXPECT_EQ(gallery.subtitle(QDateTime::currentDateTime()), "0 photos");
    EXPECT_FALSE(gallery.canExport());
    gallery.enterSelectionMode();
    EXPECT_EQ(gallery.title(), "0 Selected");
    // Zero selected equals zero photos.
    EXPECT_EQ(gallery.selectAllLabel(), "Deselect All");
    EXPECT_FALSE(gallery.canDeleteSelection());
}

TEST_F(GalleryModelTest, SelectionModeTitlesAndSelectAll)
{
    GalleryModel& gallery = startWithPhotos(3);
    EXPECT_TRUE(gallery.canExport());
    EXPECT_EQ(gallery.subtitle(QDateTime::currentDateTime()), "3 photos \u00B7 3-day streak");
    gallery.enterSelectionMode();
    EXPECT_EQ(gallery.title(), "0 Selected");
    // In selection mode the subtitle becomes an instruction instead of the count and streak.
    EXPECT_EQ(gallery.subtitle(QDateTime::currentDateTime()), "Choose photos to delete");
    EXPECT_EQ(gallery.selectAllLabel(), "Select All");
    EXPECT_FALSE(gallery.canDeleteSelection());

    // toggleSelectAll selects every photo when not all are selected, and clears the selection when
    // they are.
    gallery.toggleSelectAll();
    EXPECT_EQ(gallery.title(), "3 Selected");
    EXPECT_EQ(gallery.selectAllLabel(), "Deselect All");
    EXPECT_TRUE(gallery.canDeleteSelection());
    gallery.toggleSelectAll();
    EXPECT_TRUE(gallery.selectedPhotos().isEmpty());

    gallery.toggleSelection(store->photos()[1].id);
    // Leaving selection mode also drops the photo that was just toggled.
    gallery.exitSelectionMode();
    EXPECT_FALSE(gallery.isSelectionMode());
    EXPECT_TRUE(gallery.selectedPhotos().isEmpty());
    EXPECT_EQ(gallery.title(), "Library");
}

TEST_F(GalleryModelTest, TapOpensTheViewerOrTogglesAndLongPressAsksToDelete)
{
    GalleryModel& gallery = startWithPhotos(2);
    const Photo first = store->photos()[0];
    // Outside selection mode a tap opens the viewer, and a long press asks to delete that one
    // photo.
    gallery.handleTap(first);
    EXPECT_EQ(gallery.viewerPhotoID(), first.id);
    gallery.handleLongPress(first);
    EXPECT_TRUE(gallery.showSingleDeleteConfirmation());
    EXPECT_EQ(gallery.deleteTargetPhoto(), first);

    // Both are cleared so that the checks in selection mode start from nothing shown.
    gallery.setViewerPhotoID(std::nullopt);
    gallery.setShowSingleDeleteConfirmation(false);
    gallery.enterSelectionMode();
    // In selection mode a tap toggles selection instead of opening the viewer, and a long press
    // asks nothing.
    gallery.handleTap(first);
    EXPECT_TRUE(gallery.isSelected(first.id));
    EXPECT_FALSE(gallery.viewerPhotoID());
    gallery.handleTap(first);
    EXPECT_FALSE(gallery.isSelected(first.id));
    gallery.handleLongPress(first);
    EXPECT_FALSE(gallery.showSingleDeleteConfirmation());
}

TEST_F(GalleryModelTest, DeleteDialogTextsFollowTheCount)
{
    EXPECT_EQ(GalleryModel::deleteSelectionButtonText(2), "Delete 2 Photos");
    EXPECT_EQ(GalleryModel::deleteSelectionButtonText(1), "Delete 1 Photo");
}

// Photos whose album copy goes to the Trash are never said to be removed permanently; only those
// without an album copy, which no Trash takes, are.
TEST_F(GalleryModelTest, DeleteTextsSayWhereEachPhotoGoes)
{
    // The number without an album copy picks the wording. With 0, every copy goes to the Trash.
    // When it equals the count, all photos are deleted permanently. In between the message splits:
    // for 3 with 1, the copies of 2 go to the Trash and 1 is permanent.
    const struct {
        int count, withoutAlbumCopy;
        const char* selection;
    } cases[] = {
        {1, 0, "Are you sure you want to delete 1 photo? It leaves your diary, and its copy in the album folder goes to "
               "the Trash."},
        {2, 0, "Are you sure you want to delete 2 photos? They leave your diary, and their copies in the album folder "
               "go to the Trash."},
        {1, 1, "Are you sure you want to delete 1 photo? It has no copy in the album folder, so it is deleted "
               "permanently and cannot be recovered."},
        {3, 3, "Are you sure you want to delete 3 photos? They have no copies in the album folder, so they are deleted "
               "permanently and cannot be recovered."},
        {3, 1, "Are you sure you want to delete 3 photos? They leave your diary. The album folder's copies of 2 photos "
               "go to the Trash; the 1 photo without a copy there is deleted permanently and cannot be recovered."},
        {3, 2, "Are you sure you want to delete 3 photos? They leave your diary. The album folder's copy of 1 photo "
               "goes to the Trash; the 2 photos without a copy there are deleted permanently and cannot be recovered."},
    };
    for (const auto& c : cases) {
        const QString text = GalleryModel::deleteSelectionMessage(c.count, c.withoutAlbumCopy);
        EXPECT_EQ(text, QString::fromUtf8(c.selection)) << c.count << " " << c.withoutAlbumCopy;
        // "Trash" appears only when some photo has a copy (withoutAlbumCopy < count), and
        // "permanently" only when some photo lacks one.
        EXPECT_EQ(text.contains(QStringLiteral("Trash")), c.withoutAlbumCopy < c.count);
        EXPECT_EQ(text.contains(QStringLiteral("permanently")), c.withoutAlbumCopy > 0);
    }
    EXPECT_EQ(GalleryModel::deletePhotoMessage(true),
              "This photo leaves your diary, and its copy in the album folder goes to the Trash.");
    EXPECT_EQ(GalleryModel::deletePhotoMessage(false),
              "This photo has no copy in the album folder, so it is deleted permanently and cannot be recovered.");
}

TEST_F(GalleryModelTest, TheDialogsTextsFollowThePhotosAlbumCopies)
{
    startStore();
    // No file is written for either photo; they differ in id, time and filename, the first under a
    // folder path and the second a bare id name.
    const Photo inAlbum{QUuid::createUuid(), 800000000, QStringLiteral("Dayloom/IMG_0001.jpg")};
    const Photo onlyHere{QUuid::createUuid(), 800086400, QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg"};
    store->setPhotos({inAlbum, onlyHere});
    GalleryModel gallery(*store);
    EXPECT_TRUE(GalleryModel::hasAlbumCopy(*store, inAlbum));
    EXPECT_FALSE(GalleryModel::hasAlbumCopy(*store, onlyHere));

    gallery.requestDelete(inAlbum);
    EXPECT_EQ(gallery.singleDeleteMessage(), GalleryModel::deletePhotoMessage(true));
    // Each confirmation is closed before the next request.
    gallery.setShowSingleDeleteConfirmation(false);
    gallery.requestDelete(onlyHere);
    EXPECT_EQ(gallery.singleDeleteMessage(), GalleryModel::deletePhotoMessage(false));
    gallery.setShowSingleDeleteConfirmation(false);

    gallery.enterSelectionMode();
    gallery.toggleSelection(inAlbum.id);
    // The model counts the selection's photos without an album copy and hands both numbers to the
    // static builder: (1, 0) for the album photo alone, (2, 1) once the other joins it.
    EXPECT_EQ(gallery.deleteSelectionMessage(), GalleryModel::deleteSelectionMessage(1, 0));
    gallery.toggleSelection(onlyHere.id);
    EXPECT_EQ(gallery.deleteSelectionMessage(), GalleryModel::deleteSelectionMessage(2, 1));
}

TEST_F(GalleryModelTest, DeletingTheSelectionRemovesPhotosAndLeavesSelectionMode)
{
    GalleryModel& gallery = startWithPhotos(3);
    const PhotoList before = store->photos();
    gallery.enterSelectionMode();
    gallery.toggleSelection(before[0].id);
    gallery.toggleSelection(before[2].id);
    // An id the store doesn't hold can still be toggled in, but the delete skips it.
    gallery.toggleSelection(QUuid::createUuid());  // no longer in the store: skipped
    gallery.deleteSelectedPhotos();
    ASSERT_TRUE(waitForPhotoCount(1));
    EXPECT_EQ(store->photos()[0].id, before[1].id);
    // The photo's image file is removed from the photos directory, not only its entry in the
    // store.
    EXPECT_FALSE(QFile::exists(QDir(store->photosDirectory()).filePath(before[0].filename)));
    EXPECT_FALSE(gallery.isSelectionMode());
    EXPECT_TRUE(gallery.selectedPhotos().isEmpty());
}

TEST_F(GalleryModelTest, SingleDeleteUsesTheTargetOnceAndClearsIt)
{
    GalleryModel& gallery = startWithPhotos(2);
    const Photo target = store->photos()[1];
    // requestDelete sets the target and shows the confirmation; confirming deletes it and clears
    // both.
    gallery.requestDelete(target);
    gallery.confirmSingleDelete();
    ASSERT_TRUE(waitForPhotoCount(1));
    EXPECT_NE(store->photos()[0].id, target.id);
    EXPECT_FALSE(gallery.deleteTargetPhoto());
    EXPECT_FALSE(gallery.showSingleDeleteConfirmation());
    // With no target left, a second confirm deletes nothing.
    gallery.confirmSingleDelete();  // nothing targeted any more
    EXPECT_EQ(store->photos().size(), 1u);
}

TEST_F(GalleryModelTest, EyeDetectionIsOfferedOnlyWhileTheImageExists)
{
    GalleryModel& gallery = startWithPhotos(1);
    Photo photo = store->photos()[0];
    EXPECT_TRUE(gallery.canDetectEyes(photo));
    // canDetectEyes turns false once the image file is gone; detectEyes still sets the photo to
    // show.
    QFile::remove(QDir(store->photosDirectory()).filePath(photo.filename));
    EXPECT_FALSE(gallery.canDetectEyes(photo));
    gallery.detectEyes(photo);
    EXPECT_EQ(gallery.showEyeDetectionPhoto(), photo);
}

// A photo whose thumbnail came back empty is known to be unreadable until one comes back again:
// its day leaves the streak, its eyes are not looked for, and what is known goes with the photo.
TEST_F(GalleryModelTest, APhotoWhoseThumbnailComesBackEmptyLeavesTheStreak)
{
    GalleryModel& gallery = startWithPhotos(3);
    // Of three consecutive days the middle one is yesterday, whichever end sortedPhotos starts
    // from.
    const PhotoList sorted = sortedPhotos(store->photos());
    const Photo yesterday = sorted[1];
    const auto subtitle = [&] { return gallery.subtitle(QDateTime::currentDateTime()); };
    QSignalSpy unreadable(&gallery, &GalleryModel::unreadablePhotosChanged);
    QSignalSpy texts(&gallery, &GalleryModel::textsChanged);

    // A good thumbnail for a photo not known as unreadable changes nothing and emits nothing.
    gallery.thumbnailLoaded(sorted[0].id, true);
    EXPECT_EQ(unreadable.count(), 0);
    EXPECT_EQ(texts.count(), 0);
    // Yesterday's day leaves the streak, so only today counts (1-day streak), while the photo
    // count stays at 3.
    gallery.thumbnailLoaded(yesterday.id, false);
    EXPECT_TRUE(gallery.isUnreadable(yesterday.id));
    EXPECT_EQ(unreadable.count(), 1);
    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(subtitle(), "3 photos \u00B7 1-day streak");
    EXPECT_FALSE(gallery.canDetectEyes(yesterday));
    EXPECT_TRUE(gallery.canDetectEyes(sorted[0]));
    // A second empty thumbnail for the same photo emits nothing more.
    gallery.thumbnailLoaded(yesterday.id, false);
    EXPECT_EQ(unreadable.count(), 1);

    // Mended: a thumbnail of it came back.
    gallery.thumbnailLoaded(yesterday.id, true);
    EXPECT_FALSE(gallery.isUnreadable(yesterday.id));
    EXPECT_EQ(unreadable.count(), 2);
    EXPECT_EQ(subtitle(), "3 photos \u00B7 3-day streak");
    EXPECT_TRUE(gallery.canDetectEyes(yesterday));

    // Deleted: forgotten with the photo.
    gallery.thumbnailLoaded(yesterday.id, false);
    EXPECT_EQ(deletePhoto(yesterday), QString());
    ASSERT_TRUE(waitForPhotoCount(2));
    EXPECT_TRUE(gallery.unreadablePhotos().isEmpty());
    EXPECT_EQ(unreadable.count(), 4);
    EXPECT_EQ(subtitle(), "2 photos \u00B7 1-day streak");
}

TEST_F(GalleryModelTest, HidePhotosIsSaved)
{
    GalleryModel& gallery = startWithPhotos(0);
    gallery.setHidePhotos(true);
    EXPECT_TRUE(store->hidePhotosInGallery());
    // Setting the flag saves it into the store's settings document as well as in memory.
    EXPECT_TRUE(readDocument("app_settings.json").contains("\"hidePhotosInGallery\":true"));
}

TEST_F(GalleryModelTest, FinishedExportClosesTheSheetThenOpensTheResultOnce)
{
    GalleryModel& gallery = startWithPhotos(1);
    ExportViewModel& exporter = gallery.exportViewModel();
    gallery.setShowExportSheet(true);
    // Exporting, then a video path, then the end of exporting: the path is what makes the end
    // count as finished.
    exporter.setIsExporting(true);
    exporter.setExportedVideoPath(QStringLiteral("/tmp/montage.mp4"));
    QSignalSpy completions(&exporter, &ExportViewModel::completedExportChanged);
    // The end closes the sheet at once and leaves nothing pending, but the completed export is
    // only set later, after the sheet has gone.
    exporter.setIsExporting(false);
    EXPECT_FALSE(gallery.showExportSheet());
    EXPECT_FALSE(gallery.pendingExportCompletion());
    // Not at once: the export sheet must have gone first.
    EXPECT_FALSE(exporter.completedExport());
    ASSERT_TRUE(completions.wait(5000));
    ASSERT_TRUE(exporter.completedExport());
    EXPECT_EQ(exporter.completedExport()->videoPath, "/tmp/montage.mp4");
    // No second completion arrives within 700 ms, so the result opens once.
    EXPECT_FALSE(completions.wait(700));
    EXPECT_EQ(completions.count(), 1);

    exporter.setExportPreviewImage(gradientImage(8, 8));
    exporter.setLeftOutPhotos({{store->photos()[0], LeftOutReason::Unreadable}});
    // dismissCompletion clears the completed export, the video path, the preview image and the
    // left-out list together.
    gallery.dismissCompletion();
    EXPECT_FALSE(exporter.completedExport());
    EXPECT_FALSE(exporter.exportedVideoPath());
    EXPECT_TRUE(exporter.exportPreviewImage().isNull());
    EXPECT_TRUE(exporter.leftOutPhotos().empty());
}

TEST_F(GalleryModelTest, ExportWithoutAFileKeepsTheSheetOpen)
{
    GalleryModel& gallery = startWithPhotos(1);
    ExportViewModel& exporter = gallery.exportViewModel();
    gallery.setShowExportSheet(true);
    exporter.setIsExporting(true);
    // With no video path set, the end of exporting leaves the sheet open and nothing pending.
    exporter.setIsExporting(false);
    EXPECT_TRUE(gallery.showExportSheet());
    EXPECT_FALSE(gallery.pendingExportCompletion());
}

// --- one month's collage ---

class GalleryCollageModelTest : public StoreTest {
protected:
    // Writes a real JPEG of the given size into the photos directory; the returned Photo, dated 0,
    // is not added to the store, only handed to the collage.
    Photo addFile(const QString& name, int width, int height)
    {
        writeBytes(QDir(store->photosDirectory()).filePath(name), gradientJpeg(width, height));
        return Photo{QUuid::createUuid(), 0, name};
    }
};

TEST_F(GalleryCollageModelTest, WidthChangesOfHalfAPointOrLessAreIgnored)
{
    startStore();
    GalleryCollageModel collage(*store, 1, 168);
    EXPECT_EQ(collage.containerWidth(), 720);
    // A width of 0 is refused and 720 stays. 0.6 is taken though below one point, and 800.4 is
    // refused as only 0.4 from 800, while 801 is taken.
    EXPECT_FALSE(collage.reportWidth(0));
    EXPECT_EQ(collage.containerWidth(), 720);
    EXPECT_TRUE(collage.reportWidth(0.6));
    EXPECT_EQ(collage.containerWidth(), 0.6);
    EXPECT_TRUE(collage.reportWidth(800));
    EXPECT_FALSE(collage.reportWidth(800.4));
    EXPECT_EQ(collage.containerWidth(), 800);
    EXPECT_TRUE(collage.reportWidth(801));
}

TEST_F(GalleryCollageModelTest, TinyWidthLaysOutAtOnePoint)
{
    startStore();
    GalleryCollageModel collage(*store, 1, 168);
    collage.setPhotos({Photo{QUuid::createUuid(), 0, "a.jpg"}});
    // At width 0.6 the layout uses one point, so the single tile is 1 wide.
    collage.reportWidth(0.6);
    ASSERT_EQ(collage.rows().size(), 1u);
    EXPECT_DOUBLE_EQ(collage.rows()[0].tiles[0].width, 1.0);
}

TEST_F(GalleryCollageModelTest, RatiosArriveTogetherInOneChange)
{
    startStore();
    const PhotoList photos{addFile("wide.jpg", 200, 100), addFile("tall.jpg", 100, 200), addFile("square.jpg", 90, 90),
                           Photo{QUuid::createUuid(), 0, "gone.jpg"}};
    GalleryCollageModel collage(*store, 1, 168);
    collage.setPhotos(photos);
    // Squares until the ratios are in.
    for (const auto& tile : collage.rows()[0].tiles)
        EXPECT_DOUBLE_EQ(tile.width, tile.height);

    QSignalSpy changes(&collage, &GalleryCollageModel::layoutChanged);
    // The spy is made after setPhotos, so it counts only loading's changes; all four ratios land
    // in one layoutChanged, and none follows within 300 ms.
    collage.startLoadingAspectRatios();
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(collage.isLoadingAspectRatios());
    ASSERT_EQ(collage.aspectRatios().size(), 4);
    // 200 × 100 gives 2.0 and 100 × 200 gives 0.5.
    EXPECT_DOUBLE_EQ(collage.aspectRatios().value(photos[0].id), 2.0);
    EXPECT_DOUBLE_EQ(collage.aspectRatios().value(photos[1].id), 0.5);
    EXPECT_DOUBLE_EQ(collage.aspectRatios().value(photos[3].id), 1.0);
    const auto& tiles = collage.rows()[0].tiles;
    // Once the ratios are in, the first tile takes the wide photo's 2:1 shape.
    EXPECT_NEAR(tiles[0].width / tiles[0].height, 2.0, 1e-9);
    EXPECT_FALSE(changes.wait(300));
}

TEST_F(GalleryCollageModelTest, StoppingDropsTheAnswersStillDue)
{
    startStore();
    GalleryCollageModel collage(*store, 1, 168);
    collage.setPhotos({addFile("a.jpg", 200, 100)});
    collage.startLoadingAspectRatios();
    // Stopping right after starting drops the answers still due: no layout change comes and no
    // ratio is kept.
    collage.stopLoadingAspectRatios();
    QSignalSpy changes(&collage, &GalleryCollageModel::layoutChanged);
    EXPECT_FALSE(changes.wait(500));
    EXPECT_TRUE(collage.aspectRatios().isEmpty());
}

TEST_F(GalleryModelTest, CtrlAndShiftClicksSelectWithoutSelectModeFirst)
{
    GalleryModel& gallery = startWithPhotos(5);
    std::vector<QUuid> order;
    for (const Photo& photo : sortedPhotos(store->photos()))
        order.push_back(photo.id);
    // Turns the selection back into positions in the display order, so each expectation reads as
    // an index list.
    auto selectedIndexes = [&] {
        std::vector<int> indexes;
        for (int i = 0; i < int(order.size()); ++i)
            if (gallery.isSelected(order[size_t(i)]))
                indexes.push_back(i);
        return indexes;
    };

    // Ctrl+click enters selection mode with the photo toggled.
    gallery.toggleSelectionOf(order[1]);
    EXPECT_TRUE(gallery.isSelectionMode());
    EXPECT_EQ(selectedIndexes(), std::vector<int>({1}));
    gallery.toggleSelectionOf(order[3]);
    EXPECT_EQ(selectedIndexes(), std::vector<int>({1, 3}));
    gallery.toggleSelectionOf(order[1]);
    EXPECT_EQ(selectedIndexes(), std::vector<int>({3}));

    // Shift+click: from the last photo Ctrl+clicked (also when that click deselected it), in
    // either direction, redrawn from the same anchor.
    gallery.selectRange(order[0], order);
    // The anchor is order[1], the photo last toggled even though it was deselected; the range
    // replaces the selection, dropping order[3].
    EXPECT_EQ(selectedIndexes(), std::vector<int>({0, 1}));
    gallery.selectRange(order[4], order);
    // From the same anchor the range is redrawn the other way, covering 1 to 4.
    EXPECT_EQ(selectedIndexes(), std::vector<int>({1, 2, 3, 4}));
    // A photo the screen does not show changes nothing.
    gallery.selectRange(QUuid::createUuid(), order);
    EXPECT_EQ(selectedIndexes(), std::vector<int>({1, 2, 3, 4}));

    // Leaving selection mode forgets the anchor: the focused photo is the other end, else the
    // photo alone.
    gallery.exitSelectionMode();
    // With no anchor after leaving selection mode, the third argument, the focused photo, is the
    // other end: 2 to 4. Without it, only the photo itself is selected.
    gallery.selectRange(order[2], order, order[4]);
    EXPECT_TRUE(gallery.isSelectionMode());
    EXPECT_EQ(selectedIndexes(), std::vector<int>({2, 3, 4}));
    gallery.exitSelectionMode();
    gallery.selectRange(order[2], order);
    EXPECT_EQ(selectedIndexes(), std::vector<int>({2}));
    EXPECT_EQ(gallery.title(), "1 Selected");
}
