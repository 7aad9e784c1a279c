// Rows of the folder-size table that open into their subfolders, and the share column's bar.
// The rows a fill writes are the top level; a row's subfolders are added below it when it is
// opened, largest first, and go again when it is closed.
#pragma once

#include "core/treemap.h"
#include "gui/path_delegate.h"

#include <QStyledItemDelegate>
#include <functional>

class QTableWidget;

namespace ostrel {

// Column 0: how deep the row is (0 for the rows of a fill), whether it is open, whether its
// folder has subfolders. Column 3: the row's share of its parent, from 0 to 1, for the bar.
inline constexpr int LEVEL_ROLE = Qt::UserRole + 20;
inline constexpr int OPEN_ROLE = Qt::UserRole + 21;
inline constexpr int KIDS_ROLE = Qt::UserRole + 22;
inline constexpr int SHARE_ROLE = Qt::UserRole + 23;

// Marks the fill's rows with what they hold in `tree` (the rows stay as they are).
void mark_folder_rows(QTableWidget* table, const SpaceTree* tree);
// Opens (adds the subfolders of) or closes row `row`; `open` empty turns it round. Rows past a
// cap of subfolders are left out, as the fill leaves out rows.
void set_folder_row_open(QTableWidget* table, int row, const SpaceTree& tree, bool open);
// Closes every open row, so that only the fill's rows are left.
void close_folder_rows(QTableWidget* table);
// The keyboard's way to open and close the current row: the arrow key that points the way the
// text reads (Right, or Left in a right-to-left layout) or +, and the other one or -; and a
// double click on a row's arrow kept from opening the row's folder.
void install_folder_row_keys(QTableWidget* table, std::function<void(int row)> toggle);

// Column 0: the path (or a subfolder's name) indented by its depth, after an arrow that opens
// and closes the row; a click on the arrow calls `toggle` with the row.
class FolderRowDelegate : public PathDelegate {
public:
    FolderRowDelegate(QObject* parent, std::function<void(int row)> toggle);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static constexpr int STEP = 18; // indent per level, and the arrow's room

private:
    std::function<void(int)> toggle_;
};

// Column 3: a bar of the row's share in the accent, the number beside it.
class ShareBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int BAR = 60;
};

} // namespace ostrel
