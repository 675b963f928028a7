#include "gallery/date_text.h"
#include "gallery/gallery_collage_accessible.h"
#include "gallery/gallery_collage_widget.h"
#include "gallery/gallery_model.h"
#include "gallery/gallery_view.h"
#include "gallery/photo_viewer_dialog.h"
#include "gallery/thumbnail_scheduler.h"
#include "gallery/unreadable_photo_mark.h"
#include "store/store_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include "support/qt_wait.h"
#include <QToolBar>
#include <QToolButton>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// A library of photos one per day, ending today, on a screen of 800 × 600.
class GalleryViewTest : public StoreTest {
protected:
    void startWithPhotos(int count)
    {
        startStore();
        PhotoList photos;
        const QDateTime today = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("day%1.jpg").arg(i);
            writeBytes(QDir(store->photosDirectory()).filePath(name), gradientJpeg(i % 3 == 0 ? 60 : 80, 60));
            photos.push_back(Photo{QUuid::createUuid(), referenceSecondsFrom(today.addDays(-i)), name});
        }
        if (damage)
            damage(photos);
        store->setPhotos(photos);
        view = std::make_unique<GalleryView>(*store);
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    GalleryCollageWidget& collage() { return view->collage(); }

    std::vector<GalleryCollageWidget::Item> visibleTiles()
    {
        std::vector<GalleryCollageWidget::Item> tiles;
        for (const auto& item : collage().visibleItems())
            if (item.kind == GalleryCollageWidget::Item::Tile)
                tiles.push_back(item);
        return tiles;
    }

    // Waits until every tile on screen shows its thumbnail.
    bool allVisibleThumbnailsShown()
    {
        const auto tiles = visibleTiles();
        return std::all_of(tiles.begin(), tiles.end(), [&](const auto& t) { return collage().hasThumbnail(t.photo.id); });
    }
    void waitForVisibleThumbnails() { QTRY_VERIFY_WITH_TIMEOUT(allVisibleThumbnailsShown(), 10000); }

    QPoint centreOf(const GalleryCollageWidget::Item& tile)
    {
        return tile.rect.translated(0, -collage().verticalScrollBar()->value()).center().toPoint();
    }

    std::unique_ptr<GalleryView> view;
    // Runs on the photos' files after they are written and before the library is shown.
    std::function<void(const PhotoList&)> damage;
};

}  // namespace

TEST_F(GalleryViewTest, MonthsNewestFirstWithTilesNamedByDate)
{
    startWithPhotos(3);
    const auto items = collage().visibleItems();
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].kind, GalleryCollageWidget::Item::Header);
    const PhotoList sorted = sortedPhotos(store->photos());
    std::vector<QUuid> shown;
    for (const auto& tile : visibleTiles())
        shown.push_back(tile.photo.id);
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(shown[i], sorted[i].id);

    // Assistive technology sees the header and the tiles.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(collage().viewport());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), int(items.size()));
    QAccessibleInterface* tile = list->child(1);
    EXPECT_EQ(tile->role(), QAccessible::ListItem);
    EXPECT_TRUE(tile->text(QAccessible::Name).startsWith(QStringLiteral("Photo, ")));
    EXPECT_FALSE(tile->state().selectable);
    view->model().enterSelectionMode();
    view->model().toggleSelection(sorted[0].id);
    EXPECT_TRUE(tile->state().selectable);
    EXPECT_TRUE(tile->state().selected);
    EXPECT_FALSE(list->child(2)->state().selected);
}

TEST_F(GalleryViewTest, ThumbnailsOnlyForTilesOnScreen)
{
    startWithPhotos(90);
    waitForVisibleThumbnails();
    const auto onScreen = visibleTiles();
    ASSERT_LT(onScreen.size(), 90u);
    EXPECT_LE(collage().thumbnailCount(), int(onScreen.size()));
    // Nothing more is asked for while the view stands still.
    EXPECT_EQ(collage().scheduler().inFlightCount(), 0);
    EXPECT_EQ(collage().scheduler().queuedCount(), 0);
    const PhotoList sorted = sortedPhotos(store->photos());
    EXPECT_FALSE(collage().hasThumbnail(sorted.back().id));

    // Far down the library: the old tiles let go of their images, the new ones get theirs. The
    // rows below settle as their photos' shapes arrive, which can lengthen the library, so the
    // bottom is sought again until it holds the oldest photo.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            collage().verticalScrollBar()->setValue(collage().verticalScrollBar()->maximum());
            return allVisibleThumbnailsShown() && collage().hasThumbnail(sorted.back().id);
        }(),
        10000);
    EXPECT_FALSE(collage().hasThumbnail(sorted.front().id));
    // Requested at the tile's longer side times the pixel ratio, bounded as the store bounds it.
    const auto tile = visibleTiles().back();
    const int pixels = PhotoStore::thumbnailPixelDimension(std::max(tile.rect.width(), tile.rect.height()),
                                                           collage().devicePixelRatioF());
    EXPECT_TRUE(store->thumbnailCache().contains(PhotoStore::thumbnailCacheKey(tile.photo.id, pixels)));
}

TEST_F(GalleryViewTest, HidingReplacesEveryThumbnailAndAsksForNone)
{
    startWithPhotos(6);
    waitForVisibleThumbnails();
    view->model().setHidePhotos(true);
    EXPECT_EQ(collage().thumbnailCount(), 0);
    EXPECT_EQ(collage().scheduler().inFlightCount(), 0);
    store->clearThumbnailCache();
    collage().viewport()->repaint();
    EXPECT_EQ(store->thumbnailCache().count(), 0);
    view->model().setHidePhotos(false);
    waitForVisibleThumbnails();
}

TEST_F(GalleryViewTest, ClickOpensTheViewerAtThatPhotoAndSelectionModeToggles)
{
    startWithPhotos(3);
    const auto tile = visibleTiles()[1];
    QTest::mouseClick(collage().viewport(), Qt::LeftButton, {}, centreOf(tile));
    ASSERT_EQ(view->model().viewerPhotoID(), tile.photo.id);
    auto* viewer = view->findChild<PhotoViewerDialog*>();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->model().positionText(), "2 of 3");
    EXPECT_GE(viewer->minimumWidth(), 760);
    viewer->reject();
    EXPECT_FALSE(view->model().viewerPhotoID());

    view->model().enterSelectionMode();
    QTest::mouseClick(collage().viewport(), Qt::LeftButton, {}, centreOf(tile));
    EXPECT_TRUE(view->model().isSelected(tile.photo.id));
    EXPECT_FALSE(view->model().viewerPhotoID());
}

TEST_F(GalleryViewTest, LongPressAsksToDeleteThatPhoto)
{
    startWithPhotos(3);
    const auto tile = visibleTiles()[0];
    QTest::mousePress(collage().viewport(), Qt::LeftButton, {}, centreOf(tile));
    QTRY_VERIFY_WITH_TIMEOUT(view->model().showSingleDeleteConfirmation(), 3000);
    QTest::mouseRelease(collage().viewport(), Qt::LeftButton, {}, centreOf(tile));
    EXPECT_EQ(view->model().deleteTargetPhoto(), tile.photo);
    // The press ended as a long press: it does not also open the viewer.
    EXPECT_FALSE(view->model().viewerPhotoID());
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Delete Photo");
    // The test's photos are kept only in the storage folder: no Trash takes them.
    EXPECT_EQ(box->text(), GalleryModel::deletePhotoMessage(false));
    EXPECT_EQ(box->text(), view->model().singleDeleteMessage());
}

TEST_F(GalleryViewTest, KeyboardMovesFocusOpensAndDeletes)
{
    startWithPhotos(4);
    const PhotoList sorted = sortedPhotos(store->photos());
    collage().setFocus();
    ASSERT_TRUE(collage().focusedPhoto());
    EXPECT_EQ(collage().focusedPhoto()->id, sorted[0].id);
    QTest::keyClick(&collage(), Qt::Key_Right);
    EXPECT_EQ(collage().focusedPhoto()->id, sorted[1].id);
    QTest::keyClick(&collage(), Qt::Key_Delete);
    EXPECT_EQ(view->model().deleteTargetPhoto(), sorted[1]);
    QTest::keyClick(&collage(), Qt::Key_Return);
    EXPECT_EQ(view->model().viewerPhotoID(), sorted[1].id);
    if (auto* viewer = view->findChild<PhotoViewerDialog*>())
        viewer->reject();

    view->model().enterSelectionMode();
    QTest::keyClick(&collage(), Qt::Key_Space);
    EXPECT_TRUE(view->model().isSelected(sorted[1].id));
    QTest::keyClick(&collage(), Qt::Key_Escape);
    EXPECT_FALSE(view->model().isSelectionMode());
}

TEST_F(GalleryViewTest, ToolbarFollowsTheMode)
{
    startWithPhotos(2);
    auto labels = [&] {
        QStringList visible;
        for (QAction* action : view->toolBar()->actions())
            if (action->isVisible())
                visible << action->text();
        return visible;
    };
    EXPECT_EQ(labels(), QStringList({"Export", "Select", "More"}));
    view->model().enterSelectionMode();
    EXPECT_EQ(labels(), QStringList({"Cancel", "Select All", "Delete"}));
    QAction* deleteAction = view->toolBar()->actions().last();
    EXPECT_FALSE(deleteAction->isEnabled());
    view->model().toggleSelectAll();
    EXPECT_EQ(labels(), QStringList({"Cancel", "Deselect All", "Delete"}));
    EXPECT_TRUE(deleteAction->isEnabled());
    deleteAction->trigger();
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Delete Photos");
    EXPECT_EQ(box->text(), GalleryModel::deleteSelectionMessage(2, 2));
}

TEST_F(GalleryViewTest, ViewerHoldsOnlyTheCurrentPageAndItsNeighbours)
{
    startWithPhotos(6);
    const PhotoList sorted = sortedPhotos(store->photos());
    PhotoViewerDialog viewer(*store, sorted[3].id);
    const QSet<QUuid> held = viewer.pages().heldPhotos();
    EXPECT_EQ(held, QSet<QUuid>({sorted[2].id, sorted[3].id, sorted[4].id}));
    QTest::keyClick(&viewer, Qt::Key_Left);
    EXPECT_EQ(viewer.model().selectedPhotoID(), sorted[2].id);
    EXPECT_EQ(viewer.pages().heldPhotos(), QSet<QUuid>({sorted[1].id, sorted[2].id, sorted[3].id}));
    QTRY_VERIFY_WITH_TIMEOUT(viewer.pages().isLoaded(sorted[2].id), 5000);
}

// Ways a photo's file stops being readable after it joined the diary.
struct Damage {
    const char* name;
    std::function<void(const QString& path)> apply;
};

class UnreadablePhotoTest : public GalleryViewTest, public ::testing::WithParamInterface<Damage> {
protected:
    // Three photos, one a day up to today; yesterday's file damaged.
    void startWithYesterdayDamaged()
    {
        damage = [this](const PhotoList& photos) { GetParam().apply(pathOf(photos[1])); };
        startWithPhotos(3);
        sorted = sortedPhotos(store->photos());
    }
    QString pathOf(const Photo& photo) const { return QDir(store->photosDirectory()).filePath(photo.filename); }
    QAccessibleInterface* tileAccessible(const QUuid& id)
    {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(collage().viewport());
        const auto items = collage().visibleItems();
        for (size_t i = 0; list && i < items.size(); ++i) {
            if (items[i].kind == GalleryCollageWidget::Item::Tile && items[i].photo.id == id)
                return list->child(int(i));
        }
        return nullptr;
    }
    QString subtitle() const { return view->findChild<QLabel*>(QStringLiteral("librarySubtitle"))->text(); }

    PhotoList sorted;
};

TEST_P(UnreadablePhotoTest, ItsTileSaysSoItsDayLeavesTheStreakAndAMendedFileShowsAgain)
{
    startWithYesterdayDamaged();
    const Photo yesterday = sorted[1];
    QTRY_VERIFY_WITH_TIMEOUT(view->model().isUnreadable(yesterday.id), 10000);
    // Once the tiles have their final sizes and every answer is in, it still says so.
    QTRY_VERIFY_WITH_TIMEOUT(collage().scheduler().inFlightCount() == 0 && collage().scheduler().queuedCount() == 0 &&
                                 collage().hasThumbnail(sorted[0].id) && collage().hasThumbnail(sorted[2].id),
                             10000);
    EXPECT_TRUE(view->model().isUnreadable(yesterday.id));
    EXPECT_FALSE(collage().hasThumbnail(yesterday.id));
    EXPECT_EQ(subtitle(), QStringLiteral("3 photos \u00B7 1-day streak"));
    QAccessibleInterface* damaged = tileAccessible(yesterday.id);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->text(QAccessible::Description), UnreadablePhotoMark::description());
    EXPECT_TRUE(damaged->text(QAccessible::Name).startsWith(QStringLiteral("Photo, ")));
    EXPECT_EQ(tileAccessible(sorted[0].id)->text(QAccessible::Description), QString());

    // The viewer shows the same state on its page, and says it.
    {
        PhotoViewerDialog viewer(*store, yesterday.id);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.pages().isLoaded(yesterday.id), 5000);
        EXPECT_TRUE(viewer.pages().failedToLoad(yesterday.id));
        EXPECT_EQ(viewer.pages().accessibleDescription(), UnreadablePhotoMark::description());
        QTest::keyClick(&viewer, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.pages().isLoaded(sorted[0].id), 5000);
        EXPECT_EQ(viewer.pages().accessibleDescription(), QString());
    }

    // The file is mended and the list reloads: the tile is asked for again and shows it.
    writeBytes(pathOf(yesterday), gradientJpeg(80, 60));
    store->setPhotos(store->photos());
    QTRY_VERIFY_WITH_TIMEOUT(collage().hasThumbnail(yesterday.id), 10000);
    EXPECT_FALSE(view->model().isUnreadable(yesterday.id));
    EXPECT_EQ(subtitle(), QStringLiteral("3 photos \u00B7 3-day streak"));
    EXPECT_EQ(damaged->text(QAccessible::Description), QString());
}

INSTANTIATE_TEST_SUITE_P(Damages, UnreadablePhotoTest,
                         ::testing::Values(Damage{"Gone", [](const QString& path) { QFile::remove(path); }},
                                           Damage{"NotAPicture",
                                                  [](const QString& path) { writeBytes(path, "no longer a JPEG"); }}),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The mark stays inside its area at every pixel ratio, centred, with its words where they fit:
// as wide as the sign alone (at most 26 points in a tile) where they do not, as wide as the words
// where they do.
TEST(UnreadablePhotoMarkTest, StaysInsideItsAreaWithWordsOnlyWhereTheyFit)
{
    const struct {
        const char* name;
        QSizeF area;
        UnreadablePhotoMark::Size size;
        double minWidth, maxWidth;
    } cases[] = {
        {"wide tile", {220, 168}, UnreadablePhotoMark::Size::Tile, 60, 200},
        {"narrow tile", {40, 72}, UnreadablePhotoMark::Size::Tile, 8, 28},
        {"low tile", {300, 40}, UnreadablePhotoMark::Size::Tile, 8, 28},
        {"viewer page", {760, 560}, UnreadablePhotoMark::Size::Page, 250, 420},
    };
    QFont font;
    font.setPixelSize(13);
    for (const auto& c : cases) {
        for (const double dpr : {1.0, 2.0}) {
            const QRectF area(QPointF(10, 10), c.area);
            QImage canvas((c.area + QSizeF(20, 20)).toSize() * dpr, QImage::Format_ARGB32);
            canvas.setDevicePixelRatio(dpr);
            canvas.fill(Qt::black);
            {
                QPainter painter(&canvas);
                UnreadablePhotoMark::paint(painter, area, Qt::white, font, c.size);
            }
            QRect inked;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (qGray(canvas.pixel(x, y)) > 60)
                        inked |= QRect(x, y, 1, 1);
            const std::string what = std::string(c.name) + " at " + std::to_string(dpr);
            ASSERT_FALSE(inked.isEmpty()) << what;
            const QRectF shown(QPointF(inked.topLeft()) / dpr, QSizeF(inked.size()) / dpr);
            EXPECT_TRUE(area.contains(shown)) << what;
            EXPECT_NEAR(shown.center().x(), area.center().x(), 1.5) << what;
            EXPECT_NEAR(shown.center().y(), area.center().y(), 1.5) << what;
            EXPECT_GE(shown.width(), c.minWidth) << what;
            EXPECT_LE(shown.width(), c.maxWidth) << what;
        }
    }
}

// --- the scheduler on its own ---

class ThumbnailSchedulerTest : public StoreTest {};

TEST_F(ThumbnailSchedulerTest, BoundedInFlightAndDroppedWhenNoLongerWanted)
{
    albums->setWriteProblem({});
    for (int i = 0; i < 5; ++i)
        albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("photo%1.jpg").arg(i),
                                                     QDateTime::currentDateTime().addDays(-i), gradientImage(120, 90), {}});
    albums->setHoldReads(true);
    startStore();
    int delivered = 0;
    ThumbnailScheduler scheduler(*store, [&](const QUuid&, int, const QImage&) { ++delivered; }, 2);
    std::vector<ThumbnailScheduler::Request> wanted;
    for (const Photo& photo : store->photos())
        wanted.push_back({photo, 100, 1});
    ASSERT_EQ(wanted.size(), 5u);
    scheduler.setWanted(wanted);
    EXPECT_EQ(scheduler.inFlightCount(), 2);
    EXPECT_EQ(scheduler.queuedCount(), 3);
    EXPECT_EQ(store->pendingAlbumThumbnails().size(), 2);

    // The view moved on: pending album thumbnail loads are cancelled, nothing arrives.
    scheduler.setWanted({});
    EXPECT_EQ(scheduler.inFlightCount(), 0);
    EXPECT_EQ(scheduler.queuedCount(), 0);
    EXPECT_TRUE(store->pendingAlbumThumbnails().isEmpty());
    albums->releaseReads();
    QTest::qWait(0);
    EXPECT_EQ(delivered, 0);

    scheduler.setWanted({wanted[0]});
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 1, 5000);
    // Delivered once: the same size is not asked again.
    scheduler.setWanted({wanted[0]});
    EXPECT_EQ(scheduler.inFlightCount(), 0);
}

namespace {

// What assistive technology is told while a test runs.
std::vector<std::pair<QAccessible::Event, QString>> accessibilityEvents;
void recordAccessibilityEvent(QAccessibleEvent* event)
{
    QAccessibleInterface* target = event->accessibleInterface();
    accessibilityEvents.emplace_back(event->type(), target ? target->text(QAccessible::Name) : QString());
}

}  // namespace

TEST_F(GalleryViewTest, CtrlClickTogglesAndShiftClickSelectsARangeWithoutSelectMode)
{
    startWithPhotos(4);
    const auto tiles = visibleTiles();
    ASSERT_EQ(tiles.size(), 4u);
    accessibilityEvents.clear();
    const auto previous = setGalleryAccessibilitySink(recordAccessibilityEvent);

    QTest::mouseClick(collage().viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(tiles[1]));
    EXPECT_TRUE(view->model().isSelectionMode());
    EXPECT_FALSE(view->model().viewerPhotoID());
    EXPECT_EQ(view->model().selectedPhotos(), QSet<QUuid>({tiles[1].photo.id}));
    QTest::mouseClick(collage().viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(tiles[3]));
    EXPECT_EQ(view->model().selectedPhotos(), QSet<QUuid>({tiles[1].photo.id, tiles[2].photo.id, tiles[3].photo.id}));
    QTest::mouseClick(collage().viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(tiles[2]));
    EXPECT_EQ(view->model().selectedPhotos(), QSet<QUuid>({tiles[1].photo.id, tiles[3].photo.id}));
    // A plain click in selection mode still toggles; Select mode is what it was.
    QTest::mouseClick(collage().viewport(), Qt::LeftButton, {}, centreOf(tiles[0]));
    EXPECT_EQ(view->model().selectedPhotos().size(), 3);

    setGalleryAccessibilitySink(previous);
    // Each change of a tile's selection was told, by the tile's name.
    const QString nameOf2 = galleryTileAccessibleName(tiles[2].photo);
    auto told = [&](QAccessible::Event type, const QString& name) {
        return std::count(accessibilityEvents.begin(), accessibilityEvents.end(), std::pair(type, name));
    };
    EXPECT_EQ(told(QAccessible::SelectionAdd, galleryTileAccessibleName(tiles[1].photo)), 1);
    EXPECT_EQ(told(QAccessible::SelectionAdd, nameOf2), 1);
    EXPECT_EQ(told(QAccessible::SelectionRemove, nameOf2), 1);
    EXPECT_EQ(told(QAccessible::SelectionAdd, galleryTileAccessibleName(tiles[0].photo)), 1);
    EXPECT_GE(told(QAccessible::StateChanged, nameOf2), 2);
}

TEST_F(GalleryViewTest, TilesOfOneDayAreNamedApartByTheirTime)
{
    startWithPhotos(0);
    const QDateTime morning(QDate(2026, 12, 15), QTime(8, 30));
    const PhotoList photos{Photo{QUuid::createUuid(), referenceSecondsFrom(morning), QStringLiteral("a.jpg")},
                           Photo{QUuid::createUuid(), referenceSecondsFrom(morning.addSecs(3600 * 10)), QStringLiteral("b.jpg")}};
    const QString first = galleryTileAccessibleName(photos[0]);
    EXPECT_NE(first, galleryTileAccessibleName(photos[1]));
    EXPECT_EQ(first, QStringLiteral("Photo, %1, %2")
                         .arg(mediumDateText(QDate(2026, 12, 15)), shortTimeText(QTime(8, 30))));
}

TEST_F(GalleryViewTest, SelectAndCancelPressedByKeyboardHandTheFocusToEachOther)
{
    startWithPhotos(2);
    // The bar stands in the window beside the screen, as the main window's section header holds it.
    view->toolBar()->setParent(view.get());
    view->toolBar()->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto buttonOf = [&](const QString& text) -> QWidget* {
        for (QAction* action : view->toolBar()->actions())
            if (action->text() == text)
                return view->toolBar()->widgetForAction(action);
        return nullptr;
    };
    QWidget* select = buttonOf(QStringLiteral("Select"));
    QWidget* cancel = buttonOf(QStringLiteral("Cancel"));
    ASSERT_TRUE(select && cancel);
    select->setFocus();
    QTest::keyClick(select, Qt::Key_Space);
    EXPECT_TRUE(view->model().isSelectionMode());
    QTRY_COMPARE(QApplication::focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_FALSE(view->model().isSelectionMode());
    QTRY_COMPARE(QApplication::focusWidget(), select);
}

TEST_F(GalleryViewTest, ShortcutsReachTheToolbarsActions)
{
    startWithPhotos(3);
    QApplication::setActiveWindow(view.get());
    collage().setFocus();

    QTest::keyClick(view.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(view->model().showExportSheet());
    view->model().setShowExportSheet(false);


    // Ctrl+A from outside selection mode selects every photo; again leaves them selected.
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(&collage(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(view->model().isSelectionMode());
        EXPECT_EQ(view->model().selectedPhotos().size(), 3);
    }
    // Delete asks before deleting the selection, with the usual confirmation.
    QTest::keyClick(&collage(), Qt::Key_Delete);
    EXPECT_TRUE(view->model().showDeleteConfirmation());
    auto* box = view->findChild<QMessageBox*>(QStringLiteral("confirmation"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Delete Photos");
    box->reject();
    EXPECT_EQ(store->photos().size(), 3u);
    EXPECT_FALSE(view->model().showDeleteConfirmation());

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->model().isSelectionMode());
    EXPECT_TRUE(view->model().selectedPhotos().isEmpty());

    // Last: the photos of this library are not in its metadata file, so a refresh empties it.
    LogCapture log;
    QTest::keyClick(view.get(), Qt::Key_F5);
    EXPECT_TRUE(log.lines().join('\n').contains("Refreshing photos")) << log.lines().join('\n').toStdString();
}

TEST_F(GalleryViewTest, ViewerKeysPageZoomAndKeepTheFocusAfterTheDeleteQuestion)
{
    startWithPhotos(4);
    const PhotoList sorted = sortedPhotos(store->photos());
    PhotoViewerDialog viewer(*store, sorted[1].id);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QApplication::setActiveWindow(&viewer);

    const struct {
        Qt::Key key;
        size_t shown;
    } paging[] = {{Qt::Key_End, 3}, {Qt::Key_PageUp, 2}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 1}, {Qt::Key_Home, 0}};
    for (const auto& step : paging) {
        QTest::keyClick(&viewer, step.key);
        EXPECT_EQ(viewer.model().selectedPhotoID(), sorted[step.shown].id) << QKeySequence(step.key).toString().toStdString();
    }

    const struct {
        Qt::Key key;
        bool zoomed;
    } zooming[] = {{Qt::Key_Plus, true}, {Qt::Key_0, false}, {Qt::Key_Equal, true}, {Qt::Key_Minus, false}, {Qt::Key_Minus, false}};
    for (const auto& step : zooming) {
        QTest::keyClick(&viewer, step.key);
        EXPECT_EQ(viewer.model().isZoomed(), step.zoomed) << QKeySequence(step.key).toString().toStdString();
    }

    // The photo's time of day stands beside its date.
    auto* time = viewer.findChild<QLabel*>(QStringLiteral("viewerTime"));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), shortTimeText(sorted[0].dateTime().toLocalTime().time()));
    EXPECT_TRUE(viewer.pages().accessibleName().contains(time->text()));

    QTest::keyClick(&viewer, Qt::Key_Delete);
    auto* box = viewer.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    QApplication::setActiveWindow(box);
    QSignalSpy activated(qApp, &QGuiApplication::focusWindowChanged);
    box->reject();
    // The window system answers the viewer's request to be active in a later event.
    if (QApplication::activeWindow() != &viewer)
        EXPECT_TRUE(activated.wait(5000));
    EXPECT_EQ(QApplication::activeWindow(), &viewer);
    EXPECT_EQ(viewer.focusWidget(), &viewer.pages());
    EXPECT_EQ(store->photos().size(), 4u);
}
