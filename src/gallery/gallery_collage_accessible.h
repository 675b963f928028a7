#pragma once

#include <QString>
#include <QUuid>

class QAccessibleEvent;
class QWidget;

namespace dayloom {

struct Photo;

// Assistive technology sees the painted collage as a list whose items are the month headers and
// photo tiles on screen: tiles are named by their photo's date ("Photo, Mar 5, 2025"), described
// as unreadable when their photo cannot be read, can be pressed and report their selection in
// selection mode.

// Registers the accessibility factory once per process.
void installGalleryCollageAccessibility();
// Announces that the tile of `photoID` has the keyboard focus.
void galleryTileFocused(QWidget* viewport, const QUuid& photoID);
// Where the collage's selection announcements go: QAccessible::updateAccessibility, which passes
// them on only while assistive technology listens. Tests put a recorder here; returns the one
// before.
using GalleryAccessibilitySink = void (*)(QAccessibleEvent* event);
GalleryAccessibilitySink setGalleryAccessibilitySink(GalleryAccessibilitySink sink);
// Announces that the tile of `photoID` was added to (`selected`) or removed from the selection:
// a SelectionAdd or SelectionRemove event of the tile, and its changed "selected" state. Tiles
// off screen have no accessible object and are passed over.
void galleryTileSelectionChanged(QWidget* viewport, const QUuid& photoID, bool selected);
// "Photo, Mar 5, 2025, 08:30" in the user's locale: the time of day tells apart the photos of
// one day.
QString galleryTileAccessibleName(const Photo& photo);

}  // namespace dayloom
