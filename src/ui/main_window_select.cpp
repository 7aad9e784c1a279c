// Ticks, auto-select and recycling. The selection lives only in the tree's tick boxes; top-level
// item i of the tree always shows entry i of groups.
#include "core/keep.h"
#include "trash.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/member_item.h"
#include "ui/qpath.h"
#include "ui/text.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>

namespace ostrel {

namespace {

path_text stored_path(const QTreeWidgetItem* item) {
    return from_qstring(item->data(0, Qt::UserRole).toString());
}

} // namespace

std::vector<std::pair<const Group*, std::unordered_set<path_text>>>
MainWindow::checked_by_group() const {
    std::vector<std::pair<const Group*, std::unordered_set<path_text>>> out;
    if (!tree) {
        return out;
    }
    int count = tree->topLevelItemCount();
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count && static_cast<std::size_t>(i) < groups.size(); ++i) {
        const QTreeWidgetItem* header = tree->topLevelItem(i);
        std::unordered_set<path_text> ticked;
        for (int j = 0; j < header->childCount(); ++j) {
            const QTreeWidgetItem* child = header->child(j);
            if (child->checkState(0) == Qt::Checked) {
                ticked.insert(stored_path(child));
            }
        }
        out.emplace_back(&groups[static_cast<std::size_t>(i)], std::move(ticked));
    }
    return out;
}

std::vector<path_text> MainWindow::selected_paths() const {
    std::vector<path_text> out;
    for (const auto& [group, ticked] : checked_by_group()) {
        if (ticked.empty()) {
            continue;
        }
        std::vector<path_text> part = safe_to_delete(*group, ticked);
        out.insert(out.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    }
    return out;
}

namespace {

// The count and bytes of what would go, read from the rows' own tick fields. Answers nothing
// when the tree is not exactly the rows the last fill made from `groups` with no path
// repeated; then only the general count by paths is right.
std::optional<std::pair<std::int64_t, std::int64_t>>
count_by_position(const QTreeWidget& tree, const std::vector<Group>& groups) {
    const FillFacts* facts = FillFacts::of(&tree);
    if (facts == nullptr || !facts->unique_paths || !facts->describes(groups)) {
        return std::nullopt;
    }
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    const int headers = tree.topLevelItemCount();
    for (int i = 0; i < headers && static_cast<std::size_t>(i) < groups.size(); ++i) {
        const Group& group = groups[static_cast<std::size_t>(i)];
        const QTreeWidgetItem* header = tree.topLevelItem(i);
        const int rows = header->childCount();
        if (static_cast<std::size_t>(rows) != group.size()) {
            return std::nullopt;
        }
        std::int64_t ticked = 0;
        std::int64_t ticked_bytes = 0;
        for (int j = 0; j < rows; ++j) {
            const MemberItem* row = as_member(header->child(j));
            if (row == nullptr || row->member >= group.size()) {
                return std::nullopt;
            }
            if (row->ticked) {
                ++ticked;
                ticked_bytes += group[row->member].size;
            }
        }
        // Every copy ticked: the last one in group order stays.
        if (ticked != 0 && static_cast<std::size_t>(ticked) == group.size()) {
            --ticked;
            ticked_bytes -= group.back().size;
        }
        count += ticked;
        bytes += ticked_bytes;
    }
    return std::make_pair(count, bytes);
}

} // namespace

void MainWindow::update_selected() {
    if (!sel_lbl) {
        return;
    }
    // This runs on every single tick. With unique paths, the rows' positions give the same
    // count and bytes as the general way below without touching a path.
    if (tree) {
        if (auto fast = count_by_position(*tree, groups)) {
            sel_lbl->setText(T("selected_info", {{"n", static_cast<long long>(fast->first)},
                                                 {"size", human(fast->second)}}));
            return;
        }
    }
    std::vector<path_text> paths = selected_paths();
    std::unordered_set<path_text> distinct(paths.begin(), paths.end());
    // One pass over every member with a hash lookup each: linear in the number of members.
    std::int64_t bytes = 0;
    if (!distinct.empty()) {
        for (const Group& group : groups) {
            for (const FileInfo& member : group) {
                if (distinct.count(member.path) != 0) {
                    bytes += member.size;
                }
            }
        }
    }
    sel_lbl->setText(T("selected_info",
                       {{"n", static_cast<long long>(distinct.size())}, {"size", human(bytes)}}));
}

void MainWindow::auto_select(std::optional<std::string> rule) {
    if (!tree) {
        return;
    }
    // The rows' positions stand for their paths only while the rows are the last fill's of
    // these very groups.
    const FillFacts* facts = FillFacts::of(tree);
    const bool by_position = facts != nullptr && facts->describes(groups);
    tree->blockSignals(true);
    int count = tree->topLevelItemCount();
    for (int i = 0; i < count && static_cast<std::size_t>(i) < groups.size(); ++i) {
        const Group& group = groups[static_cast<std::size_t>(i)];
        path_text keep;
        if (rule && !group.empty()) {
            keep = choose_keep(group, *rule).path;
        }
        QTreeWidgetItem* header = tree->topLevelItem(i);
        for (int j = 0; j < header->childCount(); ++j) {
            QTreeWidgetItem* child = header->child(j);
            bool tick = false;
            if (rule.has_value()) {
                const MemberItem* row = as_member(child);
                tick = by_position && row != nullptr && row->member < group.size()
                           ? group[row->member].path != keep
                           : stored_path(child) != keep;
            }
            const Qt::CheckState state = tick ? Qt::Checked : Qt::Unchecked;
            // A box that already shows the state is left alone: each change makes the view
            // find and repaint its row.
            if (child->checkState(0) != state) {
                child->setCheckState(0, state);
            }
        }
    }
    tree->blockSignals(false);
    update_selected();
}

bool MainWindow::_confirm_and_recycle(const std::vector<path_text>& paths, std::int64_t size,
                                      const char* question_key) {
    if (paths.empty()) {
        if (status) {
            status->setText(T("nothing_selected"));
        }
        return false;
    }
    QString text =
        T(question_key, {{"n", static_cast<long long>(paths.size())}, {"size", human(size)}});
    if (dialogs::question(this, T("confirm_title"), text) != QMessageBox::Yes) {
        return false;
    }

    RecycleResult result = recycle(paths, move_to_trash);

    std::unordered_map<path_text, std::int64_t> recorded;
    recorded.reserve(files.size());
    for (const FileInfo& file : files) {
        recorded.emplace(file.path, file.size);
    }
    std::unordered_set<path_text> moved(result.moved.begin(), result.moved.end());
    std::int64_t moved_bytes = 0;
    for (const path_text& path : moved) {
        if (auto it = recorded.find(path); it != recorded.end()) {
            moved_bytes += it->second;
        }
    }

    std::erase_if(files, [&](const FileInfo& file) { return moved.count(file.path) != 0; });
    // The remaining groups keep their order although their wasted bytes may have shrunk.
    for (Group& group : groups) {
        std::erase_if(group, [&](const FileInfo& member) { return moved.count(member.path) != 0; });
    }
    std::erase_if(groups, [](const Group& group) { return group.size() < 2; });

    fill_all();

    QString line = T("recycled", {{"n", static_cast<long long>(result.moved.size())},
                                  {"size", human(moved_bytes)}});
    if (!result.failed.empty()) {
        line += QLatin1Char('\n') +
                T("failed_n", {{"n", static_cast<long long>(result.failed.size())}});
    }
    if (status) {
        status->setText(line);
    }
    return true;
}

void MainWindow::recycle_dups() {
    std::vector<path_text> paths = selected_paths();
    std::unordered_map<path_text, std::int64_t> recorded;
    for (const Group& group : groups) {
        for (const FileInfo& member : group) {
            recorded.emplace(member.path, member.size);
        }
    }
    std::int64_t size = 0;
    for (const path_text& path : paths) {
        if (auto it = recorded.find(path); it != recorded.end()) {
            size += it->second;
        }
    }
    try {
        _confirm_and_recycle(paths, size);
    } catch (const std::exception&) {
        // A slot never lets a failure end the program.
    }
}

void MainWindow::recycle_big() {
    if (!big) {
        return;
    }
    std::set<int> rows;
    for (const QModelIndex& index : big->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    std::vector<path_text> paths;
    for (int row : rows) {
        if (const QTableWidgetItem* item = big->item(row, 0)) {
            paths.push_back(from_qstring(item->data(Qt::UserRole).toString()));
        }
    }
    std::unordered_map<path_text, std::int64_t> recorded;
    for (const FileInfo& file : files) {
        recorded.emplace(file.path, file.size);
    }
    std::int64_t size = 0;
    for (const path_text& path : paths) {
        if (auto it = recorded.find(path); it != recorded.end()) {
            size += it->second;
        }
    }
    try {
        _confirm_and_recycle(paths, size, "confirm_big_msg");
    } catch (const std::exception&) {
        // A slot never lets a failure end the program.
    }
}

} // namespace ostrel
