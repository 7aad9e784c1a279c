// The three result views. Each fill rewrites its whole view from files, groups and scan_roots.
#include "common/format.h"
#include "core/folder_sizes.h"
#include "core/folders.h"
#include "core/links.h"
#include "gui/main_window.h"
#include "gui/member_item.h"
#include "gui/qpath.h"
#include "gui/sort_item.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <charconv>
#include <numeric>
#include <string_view>
#include <unordered_set>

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

// Whether no path occurs twice among the members of all groups. A path repeats only when one
// file was recorded twice, as under two listed roots of which one holds the other.
bool paths_unique(const std::vector<Group>& groups) {
    std::size_t members = 0;
    for (const Group& group : groups) {
        members += group.size();
    }
    std::unordered_set<std::basic_string_view<path_char>> seen;
    seen.reserve(members);
    for (const Group& group : groups) {
        for (const FileInfo& member : group) {
            if (!seen.insert(member.path).second) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void MainWindow::fill_all() {
    fill_dups();
    fill_big();
    fill_folders();
}

void MainWindow::fill_dups() {
    if (!tree) {
        return;
    }
    // Every row is one line of text. With uniform heights the view takes one row's height for
    // all, instead of measuring each row above a changed tick box to find where it is drawn:
    // without it one tick in a tree of tens of thousands of rows costs most of a second.
    tree->setUniformRowHeights(true);
    tree->blockSignals(true);
    tree->setUpdatesEnabled(false);
    delete FillFacts::of(tree);
    tree->clear();
    beyond_ticks.clear();
    std::size_t shown = std::min(groups.size(), MAX_GROUPS);
    if (more_lbl) {
        // Groups the tree leaves out are still counted, moved by "Apply to every group" and
        // exported; this says how many there are.
        std::int64_t rest = 0;
        for (std::size_t i = shown; i < groups.size(); ++i) {
            const Group& group = groups[i];
            if (!group.empty()) {
                rest += group.front().size * static_cast<std::int64_t>(group.size() - 1);
            }
        }
        more_lbl->setText(T("more_groups", {{"shown", static_cast<long long>(shown)},
                                            {"g", static_cast<long long>(groups.size())},
                                            {"w", human(rest)}}));
        more_lbl->setVisible(groups.size() > shown);
    }
    // Protected copies and hard links carry a note beside their size; the folder test runs
    // only when a folder is protected at all.
    const FolderSet guarded = protected_folders();
    unsigned widest_notes = 0;
    // Found for every shown group before any row is made, so the rows are allocated one after
    // another: the recount after each tick walks them all.
    std::vector<std::vector<bool>> links(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        links[i] = hard_linked(groups[i]);
    }
    QList<QTreeWidgetItem*> headers;
    headers.reserve(static_cast<qsizetype>(shown));
    std::vector<std::size_t> order;
    QList<QTreeWidgetItem*> children;
    for (std::size_t i = 0; i < shown; ++i) {
        const Group& group = groups[i];
        auto members = static_cast<long long>(group.size());
        std::int64_t size = group.empty() ? 0 : group.front().size;
        auto* header = new QTreeWidgetItem;
        header->setText(
            0, T("group_title",
                 {{"n", members}, {"size", human(size)}, {"w", human(size * (members - 1))}}));
        header->setText(1, QString());
        header->setText(2, QString());
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font(0);
        font.setBold(true);
        header->setFont(0, font);

        order.resize(group.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return group[a].mtime < group[b].mtime;
        });
        const std::vector<bool>& linked = links[i];
        children.clear();
        children.reserve(static_cast<qsizetype>(order.size()));
        // Copies share their size; so can their size texts.
        std::int64_t shown_size = -1;
        QString size_text;
        for (std::size_t index : order) {
            const FileInfo& member = group[index];
            QString path = to_qstring(member.path);
            if (member.size != shown_size) {
                shown_size = member.size;
                size_text = H(member.size);
            }
            auto* child = new MemberItem(index);
            child->setText(0, path);
            child->setText(1, size_text);
            child->setText(2, q(when(member.mtime)));
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            child->setCheckState(0, Qt::Unchecked);
            const bool is_guarded = !guarded.empty() && guarded.contains(member.path);
            if (is_guarded || linked[index]) {
                child->notes =
                    static_cast<unsigned char>((is_guarded ? MemberItem::in_protected : 0) |
                                               (linked[index] ? MemberItem::hard_link : 0));
                widest_notes |= child->notes;
            }
            // The stored path and the tool tip are the shown path (see MemberItem).
            children.append(child);
        }
        // One insertion per group and one for all headers: item by item, the lists grow and
        // the model announces every row.
        header->addChildren(children);
        headers.append(header);
    }
    tree->insertTopLevelItems(0, headers);
    // Only an item that is already in a tree can be expanded. The view lays the rows out once,
    // later, rather than once per group.
    for (QTreeWidgetItem* header : headers) {
        header->setExpanded(true);
    }
    auto* facts = new FillFacts;
    facts->note_tag[0] = T("mark_protected");
    facts->note_tip[0] = T("protected_tip");
    facts->note_tag[1] = T("hard_link");
    facts->note_tip[1] = T("hard_link_tip");
    if (widest_notes != 0) {
        // Room for the notes beside the longest size text, measured once rather than per row.
        QStringList tags;
        for (int bit = 0; bit < 2; ++bit) {
            if ((widest_notes & (1u << bit)) != 0) {
                tags << facts->note_tag[bit];
            }
        }
        const QFontMetrics metrics(tree->font());
        const int wanted = metrics.horizontalAdvance(QStringLiteral("\u200E1023.9 MB")) +
                           metrics.horizontalAdvance(tags.join(QStringLiteral(" \u00B7 "))) + 48;
        tree->setColumnWidth(1, std::max(tree->columnWidth(1), wanted));
    }
    facts->setObjectName(FillFacts::name());
    facts->groups = groups.data();
    facts->group_count = groups.size();
    facts->unique_paths = paths_unique(groups);
    facts->one_size =
        std::all_of(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(shown),
                    [](const Group& group) {
                        return std::all_of(group.begin(), group.end(), [&](const FileInfo& member) {
                            return member.size == group.front().size;
                        });
                    });
    facts->setParent(tree);

    tree->setUpdatesEnabled(true);
    tree->blockSignals(false);
    // After a scan that found no copies, the empty view says so.
    if (no_dups) {
        no_dups->setVisible(scan_found_none && groups.empty());
    }
    update_selected();
}

void MainWindow::fill_big() {
    if (!big) {
        return;
    }
    // Only the first 300 of the stable order are shown: a partial sort that breaks ties by
    // position in files gives exactly those, without ordering the other records.
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t kept = std::min(order.size(), MAX_BIG);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          if (files[a].size != files[b].size) {
                              return files[a].size > files[b].size;
                          }
                          return a < b;
                      });
    order.resize(kept);
    clear_sort(big);
    big->setRowCount(static_cast<int>(order.size()));
    for (int row = 0; row < static_cast<int>(order.size()); ++row) {
        const FileInfo& file = files[order[static_cast<std::size_t>(row)]];
        big->setItem(row, 0, path_item(file.path));
        big->setItem(row, 1, SortItem::number(H(file.size), file.size));
        big->setItem(row, 2, SortItem::number(q(when(file.mtime)), 0, file.mtime));
    }
}

void MainWindow::fill_folders() {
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
        total += file.size;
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
        fold->setItem(row, 3, SortItem::number(share_text(r.bytes, total), r.bytes));
    }
}

} // namespace ostrel
