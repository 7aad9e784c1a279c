// The space map of the folder-sizes tab and the table's rows that open into subfolders: both
// show the tree that each fill of the folder view makes from the results.
#include "core/treemap.h"
#include "gui/folder_rows.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/space_map.h"
#include "gui/text.h"

#include <QDoubleSpinBox>
#include <QLocale>
#include <QTableWidget>
#include <QTreeWidget>
#include <unordered_set>

namespace ostrel {

// The copies the map outlines as ticked, gathered from the tree (and the ticks past its cap)
// the first time the map asks after a change.
struct MapTicks {
    std::unordered_set<path_text> copies; // every member of every group
    std::unordered_set<path_text> ticked;
    bool stale = true;
    // The results the tree was made from, to tell when they changed.
    const FileInfo* data = nullptr;
    std::size_t size = 0;
    std::size_t group_count = 0;
};

bool MainWindow::map_is_current() const {
    return map_ticks && map_ticks->data == files.data() && map_ticks->size == files.size() &&
           map_ticks->group_count == groups.size();
}

void MainWindow::fill_map() {
    space_tree = files.empty() ? nullptr : std::make_shared<const SpaceTree>(files, scan_roots);
    map_ticks = std::make_shared<MapTicks>();
    map_ticks->data = files.data();
    map_ticks->size = files.size();
    map_ticks->group_count = groups.size();
    for (const Group& group : groups) {
        for (const FileInfo& member : group) {
            map_ticks->copies.insert(member.path);
        }
    }
    if (!map_panel) {
        return;
    }
    SpaceMap* map = map_panel->map();
    map->set_scope_note(minmb ? T("min_size") + QStringLiteral(": ") +
                                    QLocale::c().toString(minmb->value())
                              : QString());
    map->set_marks([this, ticks = map_ticks](std::size_t record) {
        TileMarks marks;
        if (record >= files.size()) {
            return marks;
        }
        const path_text& path = files[record].path;
        marks.copy = ticks->copies.contains(path);
        if (!marks.copy) {
            return marks;
        }
        if (ticks->stale) {
            ticks->stale = false;
            ticks->ticked.clear();
            for (const auto& [group, paths] : checked_by_group()) {
                ticks->ticked.insert(paths.begin(), paths.end());
            }
            const auto first = static_cast<std::size_t>(tree ? tree->topLevelItemCount() : 0);
            for (std::size_t k = 0; k < beyond_ticks.size() && first + k < groups.size(); ++k) {
                const Group& group = groups[first + k];
                for (std::size_t m = 0; m < group.size() && m < beyond_ticks[k].size(); ++m) {
                    if (beyond_ticks[k][m]) {
                        ticks->ticked.insert(group[m].path);
                    }
                }
            }
        }
        marks.ticked = ticks->ticked.contains(path);
        return marks;
    });
    map->show_scan(&files, space_tree);
}

void MainWindow::map_ticks_changed() {
    if (map_ticks) {
        map_ticks->stale = true;
    }
    if (map_panel) {
        map_panel->map()->ticks_changed();
    }
}

void MainWindow::toggle_folder_row(int row) {
    if (!fold || !space_tree || row < 0 || row >= fold->rowCount() ||
        fold->item(row, 0) == nullptr) {
        return;
    }
    const bool open = fold->item(row, 0)->data(OPEN_ROLE).toBool();
    set_folder_row_open(fold, row, *space_tree, !open);
}

} // namespace ostrel
