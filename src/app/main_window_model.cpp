/*
 * Derives the main window's header subtitle and window title from the shown section; setSelection
 * ignores a repeat and shows the sidebar everywhere but in the camera.
 */
#include "app/main_window_model.h"

namespace dayloom {

void MainWindowModel::setSelection(std::optional<Section> section)
{
    if (section == selection_)
        return;
    selection_ = section;
    emit selectionChanged();
    sidebarVisible_ = section != Section::Camera;
    emit sidebarVisibleChanged();
}

QString MainWindowModel::detailSubtitle() const
{
    return shownSection() == Section::Camera ? tr("Take your daily photo") : QString();
}

QString MainWindowModel::headerSubtitle() const
{
    switch (shownSection()) {
    case Section::Library:
        return {};
    case Section::Camera:
        return detailSubtitle();
    case Section::Settings:
        // Settings has its own subtitle here, which the window title leaves out, because
        // windowTitle uses detailSubtitle.
        return tr("Changes are saved as you make them");
    }
    return {};
}

QString MainWindowModel::windowTitle() const
{
    const QString subtitle = detailSubtitle();
    // Library gives "Library — Dayloom"; Camera, the only section with a detail subtitle, gives
    // "Camera — Take your daily photo — Dayloom".
    return subtitle.isEmpty() ? tr("%1 — Dayloom").arg(detailTitle())
                              : tr("%1 — %2 — Dayloom").arg(detailTitle(), subtitle);
}

}  // namespace dayloom
