// Member rows of the duplicates tree. Each row remembers where its copy sits in its group and
// mirrors its own tick in a plain field, so recounting the selection after a tick reads one
// field per row instead of decoding item data and converting paths. The item data stays the
// truth that everything else reads; the field only follows it.
#pragma once

#include "core/types.h"
#include "gui/tag_delegate.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariant>
#include <cstddef>

namespace ostrel {

class MemberItem : public QTreeWidgetItem {
public:
    static constexpr int Kind = QTreeWidgetItem::UserType + 1;

    explicit MemberItem(std::size_t index) : QTreeWidgetItem(Kind), member(index) {}

    // Every change of the tick, by the user, the model or setCheckState, comes through here.
    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && role == Qt::CheckStateRole) {
            ticked = value.toInt() == Qt::Checked;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

    // Column 0 shows the path and carries it twice more, as the stored path and as the tool
    // tip. Both are answered from the shown text unless set on their own, which saves each of
    // tens of thousands of rows two more entries in its data.
    QVariant data(int column, int role) const override {
        if (column == 0 && (role == Qt::UserRole || role == Qt::ToolTipRole)) {
            QVariant own = QTreeWidgetItem::data(column, role);
            return own.isValid() ? own : QTreeWidgetItem::data(0, Qt::DisplayRole);
        }
        if (column == 1 && notes != 0 && (role == TAG_ROLE || role == Qt::ToolTipRole)) {
            return note(role);
        }
        return QTreeWidgetItem::data(column, role);
    }

    // The notes beside the size, as flags: the texts live once on the tree (see DuplicatesTree), so
    // a noted row costs no more memory than any other and the rows stay close together.
    enum Note : unsigned char { in_protected = 1, hard_link = 2 };
    unsigned char notes = 0;

    // The position of this row's copy in its group, in the group's own order.
    std::size_t member;
    bool ticked = false;

private:
    // The note texts of the tree's last fill; nothing outside a DuplicatesTree.
    QVariant note(int role) const;
};

// The member row behind a child of the tree, or null for any other item.
inline const MemberItem* as_member(const QTreeWidgetItem* item) {
    return item != nullptr && item->type() == MemberItem::Kind
               ? static_cast<const MemberItem*>(item)
               : nullptr;
}

} // namespace ostrel
