/*
 * Keeps the window's section choice: setSelection ignores a repeat, otherwise stores it, signals,
 * and hides the sidebar only for the camera.
 */
#include "app/mac_root_view_model.h"

namespace dayloom {

void MacRootViewModel::setSelection(std::optional<MacSection> section)
{
    if (section == selection_)
        return;
    selection_ = section;
    emit selectionChanged();
    sidebarVisible_ = section != MacSection::Camera;
    emit sidebarVisibleChanged();
}

QString MacRootViewModel::detailSubtitle() const
{
    return shownSection() == MacSection::Camera ? QStringLiteral("Take your daily photo") : QString();
}

}  // namespace dayloom
