// The three result views. Each fill rewrites its whole view from files, groups and scan_roots.
#include "common/format.h"
#include "core/folder_sizes.h"
#include "core/folders.h"
#include "gui/folder_rows.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/sort_item.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"

#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>
#include <charconv>

namespace ostrel {

namespace {

constexpr std::size_t MAX_GROUPS = 2000;
constexpr std::size_t MAX_BIG = 300;
constexpr std::size_t MAX_FOLDERS = 500;

QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QTableWidgetItem* path_item(const path_text& path) {
    return SortItem::path(to_qstring(path));
}

// A fill writes the rows in their own order; a sort the user asked for is undone with it.
void clear_sort(QTableWidget* table) {
    table->horizontalHeader()->setSortIndicatorShown(false);
    table->setProperty(SORTED_BY, QVariant());
}

// U+200E, then the percentage with one decimal. to_chars rounds the exact binary value
// correctly, so an exact tie such as 12.25 goes to the even digit.
QString share_text(std::int64_t bytes, std::int64_t total) {
    double share = static_cast<double>(bytes) * 100.0 / static_cast<double>(total);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, share, std::chars_format::fixed, 1);
    std::string digits = ec == std::errc() ? std::string(buf, end) : std::string("0.0");
    return QString(QChar(0x200E)) + QString::fromLatin1(digits.c_str()) + QLatin1Char('%');
}

} // namespace

void MainWindow::fill_all() {
    fill_dups();
    fill_big();
    map_ticks.reset(); // the results changed: the folder fill makes the map's tree anew
    fill_folders();
}

void MainWindow::fill_dups() {
    if (!tree) {
        return;
    }
    tree->show_groups(groups, MAX_GROUPS, protected_folders(), filter_text);
    show_groups_left_out();
    // After a scan that found no copies, the empty view says so.
    if (no_dups) {
        no_dups->setVisible(scan_found_none && groups.empty());
    }
    update_selected();
}

void MainWindow::show_groups_left_out() {
    if (!more_lbl || !tree) {
        return;
    }
    // Groups the tree leaves out are still counted, moved by "Apply to every group" and
    // exported; this says how many there are, of those the filter lets through.
    const DuplicatesModel& rows = tree->rows();
    const std::vector<std::size_t>& matching = rows.matching();
    const std::size_t shown = rows.shown_count();
    std::int64_t rest = 0;
    for (std::size_t i = shown; i < matching.size(); ++i) {
        const Group& group = groups[matching[i]];
        if (!group.empty()) {
            rest += group.front().size * static_cast<std::int64_t>(group.size() - 1);
        }
    }
    more_lbl->setText(T("more_groups", {{"shown", static_cast<long long>(shown)},
                                        {"g", static_cast<long long>(matching.size())},
                                        {"w", human(rest)}}));
    more_lbl->setVisible(matching.size() > shown);
}

void MainWindow::set_filter(const QString& text) {
    filter_text = text;
    if (tree) {
        tree->set_filter(text);
        show_groups_left_out();
        update_selected();
    }
    filter_big();
}

void MainWindow::filter_big() {
    if (!big) {
        return;
    }
    const QString folded = filter_text.toCaseFolded();
    for (int row = 0; row < big->rowCount(); ++row) {
        const QTableWidgetItem* item = big->item(row, 0);
        const bool shown = folded.isEmpty() ||
                           (item != nullptr &&
                            item->data(Qt::UserRole).toString().toCaseFolded().contains(folded));
        big->setRowHidden(row, !shown);
    }
}

void MainWindow::fill_big() {
    if (!big) {
        return;
    }
    // Ranked by the space each file takes here: a file whose contents are elsewhere is listed
    // with its size and tagged, and ranks as taking none.
    const std::vector<std::size_t> order = largest_files(files, MAX_BIG);
    const QString elsewhere = T("cloud_only");
    clear_sort(big);
    big->setRowCount(static_cast<int>(order.size()));
    for (int row = 0; row < static_cast<int>(order.size()); ++row) {
        const FileInfo& file = files[order[static_cast<std::size_t>(row)]];
        big->setItem(row, 0, path_item(file.path));
        QTableWidgetItem* size = SortItem::number(H(file.size), bytes_here(file));
        if (file.offline) {
            size->setData(TAG_ROLE, elsewhere);
        }
        big->setItem(row, 1, size);
        big->setItem(row, 2, SortItem::number(q(when(file.mtime)), 0, file.mtime));
    }
    filter_big();
}

void MainWindow::fill_folders() {
    if (!map_is_current()) {
        fill_map();
    }
    if (!fold || !depth) {
        return;
    }
    // With no files there is nothing to total; empty the table too, so that it never shows rows
    // of an earlier scan beside two empty views.
    if (files.empty()) {
        fold->setRowCount(0);
        return;
    }
    int level = depth->value();
    std::vector<FolderRow> rows;
    for (const path_text& root : scan_roots) {
        std::vector<FolderRow> part = folder_sizes(files, root, level);
        rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                    std::make_move_iterator(part.end()));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FolderRow& a, const FolderRow& b) { return a.bytes > b.bytes; });

    std::int64_t total = 0;
    for (const FileInfo& file : files) {
        total += bytes_here(file);
    }
    if (total == 0) {
        total = 1;
    }

    int count = static_cast<int>(std::min(rows.size(), MAX_FOLDERS));
    clear_sort(fold);
    fold->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const FolderRow& r = rows[static_cast<std::size_t>(row)];
        fold->setItem(row, 0, path_item(r.path));
        fold->setItem(row, 1, SortItem::number(H(r.bytes), r.bytes));
        fold->setItem(row, 2, SortItem::number(QString::number(r.files), r.files));
        QTableWidgetItem* share = SortItem::number(share_text(r.bytes, total), r.bytes);
        share->setData(SHARE_ROLE, static_cast<double>(r.bytes) / static_cast<double>(total));
        fold->setItem(row, 3, share);
    }
    mark_folder_rows(fold, space_tree.get());
}

} // namespace ostrel
