// A narrow way into the window for its tests and benchmarks: its widgets as they stand, its
// results read-only, the seams that replace the system, and a way to show results without a
// scan. The program itself never includes this.
#pragma once

#include "gui/main_window.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel {

struct WindowProbe {
    explicit WindowProbe(MainWindow& w)
        : window(w), lang(w.lang), theme(w.theme), roots(w.roots), minmb(w.minmb),
          scan_btn(w.scan_btn), stop_btn(w.stop_btn), bar(w.bar), status(w.status), tabs(w.tabs),
          tree(w.tree), sel_lbl(w.sel_lbl), more_lbl(w.more_lbl), apply_all(w.apply_all),
          rec_btn(w.rec_btn), big(w.big), depth(w.depth), fold(w.fold), no_dups(w.no_dups),
          preview(w.preview), filter(w.filter_box), map_panel(w.map_panel), undo_btn(w.undo_btn),
          history_view(w.history_view), use_cache(w.use_cache), files(w.files), groups(w.groups),
          scan_roots(w.scan_roots), settings(w.settings), bridge(w.bridge), stop_flag(w.stop_flag),
          trash_reach_answer(w.trash_reach_answer), compare_block_hook(w.compare_block_hook) {}

    // Puts these results in the window as a finished scan of `roots` would, and fills the views.
    void show_results(std::vector<FileInfo> new_files, std::vector<Group> new_groups,
                      std::vector<path_text> roots_scanned = {}) {
        window.files = std::move(new_files);
        window.groups = std::move(new_groups);
        if (!roots_scanned.empty()) {
            window.scan_roots = std::move(roots_scanned);
        }
        window.fill_all();
    }
    // The same results shown in the duplicates tree alone, the other views left as they are.
    void show_groups(std::vector<Group> new_groups) {
        window.groups = std::move(new_groups);
        window.fill_dups();
    }

    MainWindow& window;
    const QPointer<QComboBox>& lang;
    const QPointer<QComboBox>& theme;
    const QPointer<QListWidget>& roots;
    const QPointer<QDoubleSpinBox>& minmb;
    const QPointer<QPushButton>& scan_btn;
    const QPointer<QPushButton>& stop_btn;
    const QPointer<QProgressBar>& bar;
    const QPointer<QLabel>& status;
    const QPointer<QTabWidget>& tabs;
    const QPointer<DuplicatesTree>& tree;
    const QPointer<QLabel>& sel_lbl;
    const QPointer<QLabel>& more_lbl;
    const QPointer<QCheckBox>& apply_all;
    const QPointer<QPushButton>& rec_btn;
    const QPointer<QTableWidget>& big;
    const QPointer<QSpinBox>& depth;
    const QPointer<QTableWidget>& fold;
    const QPointer<QLabel>& no_dups;
    const QPointer<PreviewPane>& preview;
    const QPointer<QLineEdit>& filter;
    const QPointer<SpaceMapPanel>& map_panel;
    const QPointer<QPushButton>& undo_btn;
    const QPointer<HistoryView>& history_view;
    const QPointer<QCheckBox>& use_cache;
    const std::vector<FileInfo>& files;
    const std::vector<Group>& groups;
    const std::vector<path_text>& scan_roots;
    const Settings& settings;
    const std::shared_ptr<Bridge>& bridge;
    const std::shared_ptr<std::atomic<bool>>& stop_flag;
    // Seams: set to answer in place of the system (see MainWindow).
    TrashReachHook& trash_reach_answer;
    std::function<void()>& compare_block_hook;
};

inline WindowProbe probe(MainWindow& w) {
    return WindowProbe(w);
}

} // namespace ostrel
