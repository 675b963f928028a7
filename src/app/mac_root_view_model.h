#pragma once

#include "app/mac_section.h"

#include <QObject>

#include <optional>

namespace dayloom {

// The main window's state without widgets: the selected section and whether the sidebar column
// shows. Main thread only.
class MacRootViewModel : public QObject {
    Q_OBJECT

public:
    explicit MacRootViewModel(QObject* parent = nullptr) : QObject(parent) {}

    std::optional<MacSection> selection() const { return selection_; }
    // A change of selection also decides the columns: the camera takes the whole window.
    void setSelection(std::optional<MacSection> section);

    bool sidebarVisible() const { return sidebarVisible_; }
    // What the detail column shows: no selection shows the library.
    MacSection shownSection() const { return selection_.value_or(MacSection::Library); }
    // The camera's way back to the other sections, since its sidebar is hidden.
    bool showsSectionButtons() const { return shownSection() == MacSection::Camera; }
    QString detailTitle() const { return title(shownSection()); }
    QString detailSubtitle() const;

signals:
    void selectionChanged();
    void sidebarVisibleChanged();

private:
    std::optional<MacSection> selection_ = MacSection::Library;
    bool sidebarVisible_ = true;
};

}  // namespace dayloom
