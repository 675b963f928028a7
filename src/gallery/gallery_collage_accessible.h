#pragma once

#include <QUuid>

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
// "Photo, Mar 5, 2025" in the user's locale.
QString galleryTileAccessibleName(const Photo& photo);

}  // namespace dayloom
