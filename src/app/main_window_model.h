#pragma once

#include "app/section.h"

#include <QObject>

#include <optional>

namespace dayloom {

// The main window's state without widgets: the selected section and whether the sidebar column
// shows. Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT

public:
    explicit MainWindowModel(QObject* parent = nullptr) : QObject(parent) {}

    std::optional<Section> selection() const { return selection_; }
    // A change of selection also decides the columns: the camera takes the whole window.
    void setSelection(std::optional<Section> section);

    bool sidebarVisible() const { return sidebarVisible_; }
    // What the detail column shows: no selection shows the library.
    Section shownSection() const { return selection_.value_or(Section::Library); }
    // The camera's way back to the other sections, since its sidebar is hidden.
    bool showsSectionButtons() const { return shownSection() == Section::Camera; }
    QString detailTitle() const { return title(shownSection()); }
    QString detailSubtitle() const;
    // The section header's subtitle under the title: the camera's task, or what the settings do
    // with a change. The library's is its summary line, which its own screen computes.
    QString headerSubtitle() const;
    // "Library — Dayloom": the screen first, the application's name once, last. Desktops add the
    // application's display name to a title that does not already end with it.
    QString windowTitle() const;

signals:
    void selectionChanged();
    void sidebarVisibleChanged();

private:
    std::optional<Section> selection_ = Section::Library;
    bool sidebarVisible_ = true;
};

}  // namespace dayloom
