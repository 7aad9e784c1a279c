#include "gui/duplicates_tree.h"

#include "common/format.h"
#include "core/folders.h"
#include "core/links.h"
#include "gui/member_item.h"
#include "gui/path_delegate.h"
#include "gui/qpath.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_set>

namespace ostrel {

namespace {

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

bool of_one_size(const Group& group) {
    return std::all_of(group.begin(), group.end(),
                       [&](const FileInfo& member) { return member.size == group.front().size; });
}

QTreeWidgetItem* group_header(const Group& group) {
    auto members = static_cast<long long>(group.size());
    std::int64_t size = group.empty() ? 0 : group.front().size;
    auto* header = new QTreeWidgetItem;
    header->setText(0,
                    T("group_title",
                      {{"n", members}, {"size", human(size)}, {"w", human(size * (members - 1))}}));
    header->setText(1, QString());
    header->setText(2, QString());
    header->setFlags(Qt::ItemIsEnabled);
    QFont font = header->font(0);
    font.setBold(true);
    header->setFont(0, font);
    return header;
}

// Makes the rows of one group after another. The buffers serve every group, so that between two
// groups' rows nothing else is allocated: the recount after each tick walks all the rows.
class RowMaker {
public:
    explicit RowMaker(const FolderSet& guarded) : guarded_(guarded) {}

    // The group's header with its member rows, oldest copy first. `linked`: which members are
    // hard links of another.
    QTreeWidgetItem* group(const Group& group, const std::vector<bool>& linked) {
        QTreeWidgetItem* header = group_header(group);
        order_.resize(group.size());
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return group[a].mtime < group[b].mtime;
        });
        children_.clear();
        children_.reserve(static_cast<qsizetype>(order_.size()));
        // Copies share their size; so can their size texts.
        std::int64_t shown_size = -1;
        QString size_text;
        for (std::size_t index : order_) {
            const FileInfo& member = group[index];
            if (member.size != shown_size) {
                shown_size = member.size;
                size_text = H(member.size);
            }
            children_.append(member_row(member, index, size_text, linked[index]));
        }
        // One insertion per group: item by item, the list grows and the model announces every
        // row.
        header->addChildren(children_);
        return header;
    }

    // The notes any row carries, as MemberItem::Note bits.
    unsigned notes() const { return notes_; }

private:
    MemberItem* member_row(const FileInfo& member, std::size_t index, const QString& size_text,
                           bool linked) {
        auto* row = new MemberItem(index);
        // The stored path and the tool tip are the shown path (see MemberItem).
        row->setText(0, to_qstring(member.path));
        row->setText(1, size_text);
        row->setText(2, QString::fromStdString(when(member.mtime)));
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        row->setCheckState(0, Qt::Unchecked);
        // The folder test runs only when a folder is protected at all.
        const bool is_guarded = !guarded_.empty() && guarded_.contains(member.path);
        if (is_guarded || linked) {
            row->notes = static_cast<unsigned char>((is_guarded ? MemberItem::in_protected : 0) |
                                                    (linked ? MemberItem::hard_link : 0));
            notes_ |= row->notes;
        }
        return row;
    }

    const FolderSet& guarded_;
    std::vector<std::size_t> order_;
    QList<QTreeWidgetItem*> children_;
    unsigned notes_ = 0;
};

} // namespace

DuplicatesTree::DuplicatesTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderLabels({T("col_file"), T("col_size"), T("col_modified")});
    setColumnWidth(0, 560);
    // The path takes whatever width the size and date leave, and loses its middle rather than
    // its end, so the file name always shows.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    setTextElideMode(Qt::ElideMiddle);
    setItemDelegateForColumn(0, new PathDelegate(this));
    setItemDelegateForColumn(1, new TagDelegate(this));
    // Every row is one line of text. With uniform heights the view takes one row's height for
    // all, instead of measuring each row above a changed tick box to find where it is drawn:
    // without it one tick in a tree of tens of thousands of rows costs most of a second.
    setUniformRowHeights(true);
}

void DuplicatesTree::show_groups(const std::vector<Group>& groups, std::size_t shown,
                                 const FolderSet& guarded) {
    const QSignalBlocker quiet(this);
    setUpdatesEnabled(false);
    last_fill_.reset();
    clear();
    // Found for every shown group before any row is made, so the rows are allocated one after
    // another.
    std::vector<std::vector<bool>> links(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        links[i] = hard_linked(groups[i]);
    }
    RowMaker rows(guarded);
    QList<QTreeWidgetItem*> headers;
    headers.reserve(static_cast<qsizetype>(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        headers.append(rows.group(groups[i], links[i]));
    }
    // One insertion for all headers. Only an item that is already in a tree can be expanded;
    // the view lays the rows out once, later, rather than once per group.
    insertTopLevelItems(0, headers);
    for (QTreeWidgetItem* header : headers) {
        header->setExpanded(true);
    }

    FillFacts facts;
    facts.note_tag[0] = T("mark_protected");
    facts.note_tip[0] = T("protected_tip");
    facts.note_tag[1] = T("hard_link");
    facts.note_tip[1] = T("hard_link_tip");
    facts.groups = groups.data();
    facts.group_count = groups.size();
    facts.unique_paths = paths_unique(groups);
    facts.one_size = std::all_of(groups.begin(),
                                 groups.begin() + static_cast<std::ptrdiff_t>(shown), of_one_size);
    last_fill_ = std::move(facts);
    make_room_for_notes(rows.notes());
    setUpdatesEnabled(true);
}

void DuplicatesTree::make_room_for_notes(unsigned notes) {
    if (notes == 0 || !last_fill_) {
        return;
    }
    QStringList tags;
    for (int bit = 0; bit < 2; ++bit) {
        if ((notes & (1u << bit)) != 0) {
            tags << last_fill_->note_tag[bit];
        }
    }
    // Beside the longest size text.
    const QFontMetrics metrics(font());
    const int wanted = metrics.horizontalAdvance(QStringLiteral("\u200E1023.9 MB")) +
                       metrics.horizontalAdvance(tags.join(QStringLiteral(" \u00B7 "))) + 48;
    setColumnWidth(1, std::max(columnWidth(1), wanted));
}

std::size_t DuplicatesTree::member_of(const QTreeWidgetItem* row, const Group& group,
                                      bool by_position) {
    if (const MemberItem* member = as_member(row);
        by_position && member != nullptr && member->member < group.size()) {
        return member->member;
    }
    const path_text stored = from_qstring(row->data(0, Qt::UserRole).toString());
    for (std::size_t k = 0; k < group.size(); ++k) {
        if (group[k].path == stored) {
            return k;
        }
    }
    return group.size();
}

QVariant MemberItem::note(int role) const {
    const auto* tree = qobject_cast<const DuplicatesTree*>(treeWidget());
    const FillFacts* facts = tree != nullptr ? tree->facts() : nullptr;
    if (facts == nullptr) {
        return {};
    }
    QStringList parts;
    for (int bit = 0; bit < 2; ++bit) {
        if ((notes & (1u << bit)) != 0) {
            parts << (role == TAG_ROLE ? facts->note_tag[bit] : facts->note_tip[bit]);
        }
    }
    return role == TAG_ROLE ? parts.join(QStringLiteral(" \u00B7 "))
                            : parts.join(QLatin1Char('\n'));
}

} // namespace ostrel
