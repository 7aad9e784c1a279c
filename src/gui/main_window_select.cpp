// Ticks, auto-select and recycling. The selection lives only in the duplicates model's ticks,
// one per member of every group.
#include "common/why.h"
#include "core/folders.h"
#include "core/keep.h"
#include "gui/bidi.h"
#include "gui/dialogs.h"
#include "gui/duplicates_model.h"
#include "gui/history_view.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/text.h"
#include "trash/recorded.h"
#include "trash/trash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QProgressDialog>
#include <QTableWidget>
#include <algorithm>
#include <exception>
#include <optional>
#include <ranges>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace ostrel {

namespace {

// A move of more files than this shows its progress in a window of its own.
constexpr std::size_t LONG_MOVE = 200;

const QColor FAILED_TINT(255, 96, 80, 70);

// The recorded sizes of `paths` added up, each looked up among the FileInfo of `records`; a path
// given twice counts twice, one not recorded counts nothing.
template <class Paths, class Records>
std::int64_t bytes_of(const Paths& paths, const Records& records) {
    std::unordered_map<path_text, std::int64_t> recorded;
    if constexpr (std::ranges::sized_range<const Records>) {
        recorded.reserve(std::ranges::size(records));
    }
    for (const FileInfo& file : records) {
        recorded.emplace(file.path, file.size);
    }
    std::int64_t bytes = 0;
    for (const path_text& path : paths) {
        if (auto it = recorded.find(path); it != recorded.end()) {
            bytes += it->second;
        }
    }
    return bytes;
}

// The selection line: what the ticks would move, and when hard links among them free less,
// what they really free.
QString selection_line(const Selection& selection) {
    QString line = T("selected_info", {{"n", static_cast<long long>(selection.count)},
                                       {"size", human(selection.bytes)}});
    if (selection.freed != selection.bytes) {
        line += QString::fromUtf8(" \u00B7 ") + T("reclaimable", {{"w", human(selection.freed)}});
    }
    return line;
}

} // namespace

std::vector<path_text> MainWindow::selected_paths() const {
    std::vector<path_text> out;
    if (!tree || !tree->rows().describes(groups)) {
        return out;
    }
    const DuplicatesModel& rows = tree->rows();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<path_text> part = rows.movable(g);
        out.insert(out.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    }
    return out;
}

QString MainWindow::selection_text() const {
    Selection selection;
    const bool counted = tree && tree->rows().describes(groups);
    // This runs on every single tick. With unique paths the model keeps the count as the ticks
    // change; only a path recorded twice needs the count by paths below.
    if (auto kept = counted ? tree->rows().selection() : std::nullopt) {
        selection = *kept;
    } else {
        std::vector<path_text> paths = selected_paths();
        std::unordered_set<path_text> distinct(paths.begin(), paths.end());
        // One pass over every member with a hash lookup each: linear in the number of members.
        selection.count = static_cast<std::int64_t>(distinct.size());
        if (!distinct.empty()) {
            std::vector<bool> going;
            for (const Group& group : groups) {
                going.assign(group.size(), false);
                for (std::size_t m = 0; m < group.size(); ++m) {
                    if (distinct.count(group[m].path) != 0) {
                        going[m] = true;
                        selection.bytes += group[m].size;
                    }
                }
                selection.freed += freed_of(group, going);
            }
        }
    }
    QString line = selection_line(selection);
    // Ticks the filter hides still go with a move; the line says so before anyone asks.
    if (counted) {
        if (const std::size_t hidden = tree->rows().hidden_ticks(); hidden != 0) {
            line += QString::fromUtf8(" \u00B7 ") +
                    T("filter_hidden", {{"n", static_cast<long long>(hidden)}});
        }
    }
    return line;
}

void MainWindow::update_selected() {
    map_ticks_changed();
    if (sel_lbl) {
        sel_lbl->setText(selection_text());
    }
}

void MainWindow::auto_select(std::optional<std::string> rule) {
    if (!tree) {
        return;
    }
    const FolderSet guarded = protected_folders();
    tick_shown(
        [&](const Group& group) {
            std::vector<TickChange> changes;
            if (rule && !group.empty()) {
                for (bool tick : rule_ticks(group, *rule, guarded)) {
                    changes.push_back(tick ? TickChange::tick : TickChange::untick);
                }
            }
            return changes;
        },
        TickChange::untick);
    update_selected();
}

void MainWindow::tick_shown(const std::function<std::vector<TickChange>(const Group&)>& changes_of,
                            TickChange others) {
    if (!tree || !tree->rows().describes(groups)) {
        return;
    }
    DuplicatesModel& rows = tree->rows();
    const std::vector<std::size_t>& matching = rows.matching();
    for (std::size_t i = 0; i < matching.size(); ++i) {
        const std::size_t g = matching[i];
        if (i < rows.shown_count() || apply_every) {
            rows.change_ticks(g, changes_of(groups[g]), others);
        } else if (others != TickChange::leave) {
            rows.change_ticks(g, {}, others);
        }
    }
}

void MainWindow::mark_rows(const std::vector<std::pair<path_text, QString>>& reasons) {
    if (reasons.empty()) {
        return;
    }
    std::unordered_map<QString, QString> by_path;
    for (const auto& [path, reason] : reasons) {
        by_path.emplace(to_qstring(path), reason);
    }
    if (tree) {
        mark_tree_rows(by_path);
    }
    if (big) {
        mark_big_rows(by_path);
    }
    update_selected();
}

void MainWindow::mark_tree_rows(const std::unordered_map<QString, QString>& by_path) {
    if (!tree->rows().describes(groups)) {
        return;
    }
    DuplicatesModel& rows = tree->rows();
    for (std::size_t i = 0; i < rows.shown_count(); ++i) {
        const std::size_t g = rows.matching()[i];
        const Group& group = groups[g];
        for (std::size_t m = 0; m < group.size(); ++m) {
            auto it = by_path.find(to_qstring(group[m].path));
            if (it == by_path.end()) {
                continue;
            }
            rows.set_tick(g, m, true);
            rows.set_reason(g, m, it->second);
        }
    }
}

void MainWindow::mark_big_rows(const std::unordered_map<QString, QString>& by_path) {
    for (int row = 0; row < big->rowCount(); ++row) {
        QTableWidgetItem* first = big->item(row, 0);
        if (first == nullptr) {
            continue;
        }
        auto it = by_path.find(first->data(Qt::UserRole).toString());
        if (it == by_path.end()) {
            continue;
        }
        big->selectionModel()->select(big->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (it->second.isEmpty()) {
            continue;
        }
        for (int column = 0; column < big->columnCount(); ++column) {
            if (QTableWidgetItem* cell = big->item(row, column)) {
                cell->setBackground(FAILED_TINT);
                cell->setToolTip(it->second);
            }
        }
    }
}

namespace {

// The files that passed the check before the move, sorted by whether a trash would take them.
struct ByReach {
    std::vector<path_text> attempted; // a trash takes them; in the given order
    long long no_bin = 0;
    long long too_long = 0;
};

ByReach sort_by_reach(const std::vector<path_text>& cleared, const std::vector<TrashReach>& reach) {
    ByReach out;
    out.attempted.reserve(cleared.size());
    for (std::size_t i = 0; i < cleared.size(); ++i) {
        const TrashReach r = i < reach.size() ? reach[i] : TrashReach::reachable;
        if (r == TrashReach::no_trash) {
            ++out.no_bin;
        } else if (r == TrashReach::too_long) {
            ++out.too_long;
        } else {
            out.attempted.push_back(cleared[i]);
        }
    }
    return out;
}

// The window of a long move. Where no window manager frames it (a bare X server), it draws a
// thin edge of its own, so that it does not melt into the rows under it.
class MoveProgress : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

protected:
    void paintEvent(QPaintEvent* event) override {
        QProgressDialog::paintEvent(event);
        if (frameGeometry() != geometry()) {
            return;
        }
        QPainter painter(this);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlpha(90);
        painter.setPen(edge);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A long move gets a window of its own: the count, the file being moved and Cancel, which stops
// once that file is done. The moves stay on this thread and in this order; the events handled
// between two files keep the windows painted.
RecycleResult move_with_progress(QWidget* parent, const MoveOrder& order,
                                 const CheckedBatch& trash) {
    const std::vector<FileInfo>& paths = order.files;
    std::unique_ptr<MoveProgress> progress;
    RecycleStep step;
    QElapsedTimer shown;
    if (paths.size() > LONG_MOVE) {
        progress = std::make_unique<MoveProgress>(parent);
        progress->setObjectName("move_progress");
        progress->setWindowTitle(T("recycle"));
        progress->setCancelButtonText(T("cancel"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        progress->setMinimumWidth(480);
        progress->setRange(0, static_cast<int>(paths.size()));
        progress->show();
        step = [&](std::size_t done, std::size_t total, const path_text& next) {
            // Often enough to be seen moving, also on a fast disk, and never per file.
            if (done % 25 == 0 || shown.elapsed() >= 50) {
                progress->setLabelText(T("moving", {{"a", static_cast<long long>(done + 1)},
                                                    {"b", static_cast<long long>(total)}}) +
                                       QLatin1Char('\n') + ltr_path(to_qstring(next)));
                progress->setValue(static_cast<int>(done));
                shown.restart();
            }
            QCoreApplication::processEvents();
            return !progress->wasCanceled();
        };
    }
    return recycle_checked(order, trash, step);
}

// Drops the moved files from the records. The remaining groups keep their order although their
// wasted bytes may have shrunk; a group left with one copy is no group any more.
void forget_moved(const std::unordered_set<path_text>& moved, std::vector<FileInfo>& files,
                  std::vector<Group>& groups) {
    std::erase_if(files, [&](const FileInfo& file) { return moved.count(file.path) != 0; });
    for (Group& group : groups) {
        std::erase_if(group, [&](const FileInfo& member) { return moved.count(member.path) != 0; });
    }
    std::erase_if(groups, [](const Group& group) { return group.size() < 2; });
}

// Keeps what a move takes out of the lists, for a restore to put back: the moved records, and
// each group that loses a member as it was before.
void remember_moved(const std::unordered_set<path_text>& moved, const std::vector<FileInfo>& files,
                    const std::vector<Group>& groups,
                    std::unordered_map<path_text, FileInfo>& moved_files,
                    std::vector<Group>& moved_groups) {
    moved_files.clear();
    moved_groups.clear();
    for (const FileInfo& file : files) {
        if (moved.count(file.path) != 0) {
            moved_files.emplace(file.path, file);
        }
    }
    for (const Group& group : groups) {
        if (std::any_of(group.begin(), group.end(),
                        [&](const FileInfo& member) { return moved.count(member.path) != 0; })) {
            moved_groups.push_back(group);
        }
    }
}

// A failure's reason in the user's language where the system said why, else as it was worded.
std::string reason_text(long code, const std::string& message) {
    if (code == 0) {
        return message;
    }
    return tr(why_key(why_of(code)), {{"code", static_cast<long long>(code)}});
}

// What stayed behind, each with the reason its row shows: the failures, the files a cancel left
// untried (no reason: only ticked), the files no trash would take, and the changed files.
std::vector<std::pair<path_text, QString>> left_in_place(const RecycleResult& result,
                                                         const std::vector<path_text>& attempted,
                                                         const MoveCheck& check,
                                                         const std::vector<TrashReach>& reach) {
    std::vector<std::pair<path_text, QString>> left;
    for (std::size_t i = 0; i < result.failed.size(); ++i) {
        const auto& [path, reason] = result.failed[i];
        const long code = i < result.failed_codes.size() ? result.failed_codes[i] : 0;
        left.emplace_back(path, T("not_moved", {{"r", reason_text(code, reason)}}));
    }
    for (const path_text& path : result.changed) {
        left.emplace_back(path, T("changed_n", {{"n", 1LL}}));
    }
    for (const path_text& path : result.put_back) {
        left.emplace_back(path, T("same_file_n", {{"n", 1LL}}));
    }
    const std::size_t tried =
        result.moved.size() + result.failed.size() + result.changed.size() + result.put_back.size();
    for (std::size_t i = tried; i < attempted.size(); ++i) {
        left.emplace_back(attempted[i], QString());
    }
    const std::vector<path_text>& cleared = check.cleared;
    for (std::size_t i = 0; i < cleared.size() && i < reach.size(); ++i) {
        if (reach[i] == TrashReach::no_trash) {
            left.emplace_back(cleared[i], T("no_bin_n", {{"n", 1LL}}));
        } else if (reach[i] == TrashReach::too_long) {
            left.emplace_back(cleared[i], T("too_long_n", {{"n", 1LL}}));
        }
    }
    for (const path_text& path : check.held) {
        left.emplace_back(path, T("changed_n", {{"n", 1LL}}));
    }
    return left;
}

// The status line after a move: what went, then each kind of file left in place on a line of
// its own, changed files right after the failures, then the files no trash would take.
QString move_summary(const RecycleResult& result, std::int64_t moved_bytes, std::size_t changed,
                     const ByReach& by_reach) {
    QString line = T("recycled", {{"n", static_cast<long long>(result.moved.size())},
                                  {"size", human(moved_bytes)}});
    if (!result.failed.empty()) {
        line += QLatin1Char('\n') +
                T("failed_n", {{"n", static_cast<long long>(result.failed.size())}});
    }
    changed += result.changed.size();
    if (changed != 0) {
        line += QLatin1Char('\n') + T("changed_n", {{"n", static_cast<long long>(changed)}});
    }
    if (!result.put_back.empty()) {
        line += QLatin1Char('\n') +
                T("same_file_n", {{"n", static_cast<long long>(result.put_back.size())}});
    }
    if (by_reach.no_bin > 0) {
        line += QLatin1Char('\n') + T("no_bin_n", {{"n", by_reach.no_bin}});
    }
    if (by_reach.too_long > 0) {
        line += QLatin1Char('\n') + T("too_long_n", {{"n", by_reach.too_long}});
    }
    return line;
}

} // namespace

bool MainWindow::_confirm_and_recycle(const std::vector<path_text>& paths, std::int64_t size,
                                      const char* question_key, bool keeps_a_copy) {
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

    // The disk may have changed since the scan, also while the question was open: a copy
    // deleted or rewritten elsewhere, a file replaced by a folder or a link. Only what is still
    // the scanned file goes, and only while a scanned copy of its group stays.
    static const std::vector<Group> no_groups;
    // This is the quick answer; the mover looks at every file again right before its own move.
    const std::vector<Group>& kept_groups = keeps_a_copy ? groups : no_groups;
    const MoveCheck check = check_before_move(paths, kept_groups, files);
    // Files no trash would take are not tried: the move could only fail, and the reason the
    // user needs is where they are, not that they were refused.
    const std::vector<TrashReach> reach =
        trash_reach(check.cleared, trash_reach_answer, scan_roots);
    const ByReach by_reach = sort_by_reach(check.cleared, reach);
    // The order holds copies of the records: what the window does while the move runs (it
    // handles events between files) can't change what is moved or what must stay.
    const MoveOrder order = move_order(by_reach.attempted, kept_groups, files, scan_roots);
    // Every file is recorded in the history around its batch's renames, for Undo and Restore.
    open_history(true);
    RecordedTrash recorded(*history);
    const RecycleResult result = move_with_progress(
        this, order,
        [&](const MoveOrder& o, const MoveReport& done, const std::function<bool()>& stop) {
            return recorded.move(o, done, stop);
        });

    const std::unordered_set<path_text> moved(result.moved.begin(), result.moved.end());
    const std::int64_t moved_bytes = bytes_of(moved, files);
    remember_moved(moved, files, groups, moved_files, moved_groups);
    undo_cleanup = moved.empty() ? 0 : recorded.cleanup();
    forget_moved(moved, files, groups);
    fill_all();
    // What stayed behind stays in view, ticked, until the next fill.
    mark_rows(left_in_place(result, by_reach.attempted, check, reach));
    if (status) {
        status->setText(move_summary(result, moved_bytes, check.held.size(), by_reach));
    }
    show_undo();
    if (history_view) {
        history_view->refill();
    }
    return true;
}

void MainWindow::recycle_dups() {
    const std::vector<path_text> paths = selected_paths();
    const std::int64_t size = bytes_of(paths, groups | std::views::join);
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
    const std::int64_t size = bytes_of(paths, files);
    try {
        _confirm_and_recycle(paths, size, "confirm_big_msg", false);
    } catch (const std::exception&) {
        // A slot never lets a failure end the program.
    }
}

} // namespace ostrel
