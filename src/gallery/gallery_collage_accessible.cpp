/*
 * Gives the painted collage an accessibility tree: a factory gives the collage viewport a list
 * interface whose children are the headers and tiles that the collage reports on screen. Each
 * child keeps only the viewport and a photo id or month key, and looks its item up again on every
 * question, so it answers for the current layout and reports itself invalid once scrolled away.
 * The list registers its children with QAccessible, keeps them by key and deletes them when it
 * goes. The focus and selection announcements find the visible tile through the list and send
 * events, the selection ones through a sink that can be replaced.
 */
#include "gallery/gallery_collage_accessible.h"

#include "gallery/date_text.h"
#include "gallery/gallery_collage_widget.h"
#include "gallery/gallery_model.h"
#include "gallery/unreadable_photo_mark.h"
#include "store/photo_store.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include <utility>

namespace dayloom {
namespace {

GalleryCollageWidget* collageOf(QWidget* viewport)
{
    // The viewport's parent widget is the collage; qobject_cast yields null for a null or other
    // parent, so every caller must handle a missing collage.
    return viewport ? qobject_cast<GalleryCollageWidget*>(viewport->parentWidget()) : nullptr;
}

// One header or tile on screen, found again by its month key or photo id whenever asked, so it
// stays correct while the collage scrolls and relayouts.
class CollageItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CollageItemAccessible(QWidget* viewport, bool isTile, QUuid photoID, QString monthKey)
        : viewport_(viewport), isTile_(isTile), photoID_(photoID), monthKey_(std::move(monthKey))
    {
    }

    // A linear search of the items on screen, so the result is nullopt once the item is scrolled
    // off or the collage is gone.
    std::optional<GalleryCollageWidget::Item> item() const
    {
        GalleryCollageWidget* collage = collageOf(viewport_);
        if (!collage)
            return std::nullopt;
        for (const auto& candidate : collage->visibleItems()) {
            if (isTile_ ? candidate.kind == GalleryCollageWidget::Item::Tile && candidate.photo.id == photoID_
                        : candidate.kind == GalleryCollageWidget::Item::Header && candidate.monthKey == monthKey_)
                return candidate;
        }
        return std::nullopt;
    }

    // Going invalid when scrolled away lets assistive technology drop the stale object instead of
    // reading an old rect.
    bool isValid() const override { return viewport_ && item().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return viewport_ ? viewport_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(viewport_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        // A tile is described as unreadable only while photos are shown in the gallery; with them
        // hidden, every tile is painted as the same placeholder, so no tile is set apart.
        if (t == QAccessible::Description) {
            // What the tile shows in place of a picture that cannot be read.
            GalleryCollageWidget* collage = collageOf(viewport_);
            const bool unreadable = isTile_ && collage && collage->model().isUnreadable(photoID_) &&
                                    !collage->model().store().hidePhotosInGallery();
            return unreadable ? UnreadablePhotoMark::description() : QString();
        }
        if (t != QAccessible::Name)
            return {};
        // A header's name is its month key without any lookup; a tile's name needs the item, so it
        // is empty once the tile is off screen.
        if (!isTile_)
            return monthKey_;
        const auto found = item();
        return found ? galleryTileAccessibleName(found->photo) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        GalleryCollageWidget* collage = collageOf(viewport_);
        const auto found = item();
        if (!collage || !found)
            return {};
        // The item's rect is in content coordinates; subtracting the scroll value gives viewport
        // coordinates, which are then mapped to the screen.
        const QRect local = found->rect.translated(0, -collage->verticalScrollBar()->value()).toAlignedRect();
        return QRect(viewport_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return isTile_ ? QAccessible::ListItem : QAccessible::StaticText; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        GalleryCollageWidget* collage = collageOf(viewport_);
        if (!collage || !isTile_)
            return s;
        s.focusable = true;
        // A tile reads as focused only while the collage itself has keyboard focus and this tile
        // is its focused photo.
        s.focused = collage->hasFocus() && collage->focusedPhoto() && collage->focusedPhoto()->id == photoID_;
        // Selection states are reported only in selection mode, matching the check marks that
        // paintTile draws only then.
        if (collage->model().isSelectionMode()) {
            s.selectable = true;
            s.multiSelectable = true;
            s.selected = collage->model().isSelected(photoID_);
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only tiles offer actions; headers answer nullptr, so their action list is never reached.
        return isTile_ && type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    void doAction(const QString& name) override
    {
        GalleryCollageWidget* collage = collageOf(viewport_);
        const auto found = item();
        if (!collage || !found)
            return;
        if (name == pressAction()) {
            // Pressing does what a click or Return does: the model's tap handling.
            collage->model().handleTap(found->photo);
        } else if (name == showMenuAction()) {
            // The menu opens at the centre of the tile in screen coordinates, as rect() gives
            // them.
            collage->showContextMenu(found->photo, rect().center());
        } else if (name == setFocusAction()) {
            // The widget takes focus first; setFocusedPhoto then scrolls the tile into view and
            // announces it.
            collage->setFocus(Qt::OtherFocusReason);
            collage->setFocusedPhoto(photoID_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> viewport_;
    bool isTile_;
    QUuid photoID_;
    QString monthKey_;
};

// The collage's viewport as a list of what is on screen.
class CollageViewportAccessible : public QAccessibleWidget {
public:
    explicit CollageViewportAccessible(QWidget* viewport) : QAccessibleWidget(viewport, QAccessible::List) {}
    ~CollageViewportAccessible() override
    {
        // The children were registered with QAccessible, so they are freed through it when the
        // list goes.
        for (QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            if (GalleryCollageWidget* collage = collageOf(widget()))
                return collage->accessibleName();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override
    {
        GalleryCollageWidget* collage = collageOf(widget());
        // The count changes with every scroll, since only items on screen are children.
        return collage ? int(collage->visibleItems().size()) : 0;
    }

    QAccessibleInterface* child(int index) const override
    {
        GalleryCollageWidget* collage = collageOf(widget());
        if (!collage)
            return nullptr;
        const auto items = collage->visibleItems();
        if (index < 0 || index >= int(items.size()))
            return nullptr;
        // Indices refer to the items on screen at the moment of the call, in the collage's order.
        return childFor(items[size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because childFor hands back the same cached interface for the
        // same key on every call.
        for (int i = 0, n = childCount(); i < n; ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0, n = childCount(); i < n; ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

    QAccessibleInterface* childFor(const GalleryCollageWidget::Item& item) const
    {
        const bool tile = item.kind == GalleryCollageWidget::Item::Tile;
        // Tiles are keyed by photo id, headers by "header:" and the month key, so the two kinds
        // never share a key.
        const QString key = tile ? item.photo.id.toString() : QStringLiteral("header:") + item.monthKey;
        // An interface already made for this key is found again through its registered id, so one
        // tile keeps one object across calls and scrolling.
        if (const auto found = children_.constFind(key); found != children_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* created = new CollageItemAccessible(widget(), tile, tile ? item.photo.id : QUuid(), item.monthKey);
        // Registering gives QAccessible the object and an id; the list keeps the id so that its
        // destructor can delete it.
        children_.insert(key, QAccessible::registerAccessibleInterface(created));
        return created;
    }

private:
    mutable QHash<QString, QAccessible::Id> children_;
};

QAccessibleInterface* collageFactory(const QString& className, QObject* object)
{
    // The factory matches the viewport's class by its name, namespace included, and answers
    // nullptr for every other object.
    if (className == QLatin1String("dayloom::GalleryCollageViewport") && object && object->isWidgetType())
        return new CollageViewportAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void installGalleryCollageAccessibility()
{
    // A function-local static is initialized once, so the comma expression installs the factory
    // only on the first call.
    static const bool installed = (QAccessible::installFactory(collageFactory), true);
    Q_UNUSED(installed);
}

namespace {

// Selection announcements go to QAccessible::updateAccessibility until a test puts another sink
// here.
GalleryAccessibilitySink accessibilitySink = &QAccessible::updateAccessibility;

// The accessible tile of a photo shown in the collage of `viewport`; none when it is not shown.
QAccessibleInterface* visibleTile(QWidget* viewport, const QUuid& photoID)
{
    // dynamic_cast yields null unless this viewport's interface is one that the factory made.
    auto* list = dynamic_cast<CollageViewportAccessible*>(QAccessible::queryAccessibleInterface(viewport));
    GalleryCollageWidget* collage = collageOf(viewport);
    if (!list || !collage)
        return nullptr;
    for (const auto& item : collage->visibleItems()) {
        if (item.kind == GalleryCollageWidget::Item::Tile && item.photo.id == photoID)
            return list->childFor(item);
    }
    return nullptr;
}

}  // namespace

void galleryTileFocused(QWidget* viewport, const QUuid& photoID)
{
    if (QAccessibleInterface* tile = visibleTile(viewport, photoID)) {
        QAccessibleEvent focus(tile, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

GalleryAccessibilitySink setGalleryAccessibilitySink(GalleryAccessibilitySink sink)
{
    // A null sink restores the default, so a test can hand back whatever it was given.
    return std::exchange(accessibilitySink, sink ? sink : &QAccessible::updateAccessibility);
}

void galleryTileSelectionChanged(QWidget* viewport, const QUuid& photoID, bool selected)
{
    // Only the default sink is skipped while no assistive technology listens; a recorder set by a
    // test gets the events either way.
    if (accessibilitySink == &QAccessible::updateAccessibility && !QAccessible::isActive())
        return;
    QAccessibleInterface* tile = visibleTile(viewport, photoID);
    if (!tile)
        return;
    QAccessibleEvent changed(tile, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    accessibilitySink(&changed);
    // The state passed marks which flag changed, not its new value; listeners read the value from
    // the tile's state(), which then says whether it is selected.
    QAccessible::State state;
    state.selected = true;
    QAccessibleStateChangeEvent stateChanged(tile, state);
    accessibilitySink(&stateChanged);
}

QString galleryTileAccessibleName(const Photo& photo)
{
    // The photo's time is turned to local time so the name shows the date and time of day where
    // the user is.
    const QDateTime taken = photo.dateTime().toLocalTime();
    return QObject::tr("Photo, %1, %2")
        .arg(mediumDateText(taken.date()), shortTimeText(taken.time()));
}

}  // namespace dayloom
