// The space map of the folder-sizes tab and the table's rows that open into subfolders: both
// show the tree that each fill of the folder view makes from the results.
#include "core/treemap.h"
#include "gui/duplicates_model.h"
#include "gui/folder_rows.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/space_map.h"
#include "gui/text.h"

#include <QDoubleSpinBox>
#include <QLocale>
#include <QTableWidget>
#include <unordered_map>
#include <utility>

namespace ostrel {

// Where each copy of the groups is, to mark its tile: striped, and outlined while the
// duplicates view's model has it ticked.
struct MapTicks {
    // A path may be a member twice (a root listed under two spellings); each place counts.
    std::unordered_multimap<path_text, std::pair<std::size_t, std::size_t>> places;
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
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t m = 0; m < groups[g].size(); ++m) {
            map_ticks->places.emplace(groups[g][m].path, std::pair{g, m});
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
        const auto [first, last] = ticks->places.equal_range(files[record].path);
        marks.copy = first != last;
        const bool counted = tree && tree->rows().describes(groups);
        for (auto at = first; at != last && counted && !marks.ticked; ++at) {
            marks.ticked = tree->rows().ticked(at->second.first, at->second.second);
        }
        return marks;
    });
    map->show_scan(&files, space_tree);
}

void MainWindow::map_ticks_changed() {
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
