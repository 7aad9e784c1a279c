#include "gui/folder_rows.h"

#include "common/theme.h"
#include "gui/qpath.h"
#include "gui/sort_item.h"
#include "gui/text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <charconv>

namespace ostrel {

namespace {

constexpr int NODE_ROLE = Qt::UserRole + 24;
constexpr int MAX_SUBFOLDERS = 500;

QString share_of(std::int64_t bytes, std::int64_t whole) {
    const double share =
        whole > 0 ? static_cast<double>(bytes) * 100.0 / static_cast<double>(whole) : 0.0;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, share, std::chars_format::fixed, 1);
    const std::string digits = ec == std::errc() ? std::string(buf, end) : std::string("0.0");
    return QString(QChar(0x200E)) + QString::fromLatin1(digits.c_str()) + QLatin1Char('%');
}

bool has_subfolders(const SpaceTree& tree, std::uint32_t node) {
    const SpaceNode& n = tree.node(node);
    for (std::uint32_t c = n.first; c < n.first + n.count; ++c) {
        if (!tree.is_file(c)) {
            return true;
        }
    }
    return false;
}

// The rows below `row` that are deeper than it: its open subfolders, theirs, and so on.
int rows_below(const QTableWidget* table, int row) {
    const int level = table->item(row, 0)->data(LEVEL_ROLE).toInt();
    int end = row + 1;
    while (end < table->rowCount() && table->item(end, 0) != nullptr &&
           table->item(end, 0)->data(LEVEL_ROLE).toInt() > level) {
        ++end;
    }
    return end - row - 1;
}

} // namespace

void mark_folder_rows(QTableWidget* table, const SpaceTree* tree) {
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, 0);
        if (item == nullptr) {
            continue;
        }
        item->setData(LEVEL_ROLE, 0);
        item->setData(OPEN_ROLE, false);
        std::optional<std::uint32_t> node;
        if (tree != nullptr) {
            node = tree->find_folder(from_qstring(item->data(Qt::UserRole).toString()));
        }
        item->setData(KIDS_ROLE, node && has_subfolders(*tree, *node));
        item->setData(NODE_ROLE, node ? QVariant(*node) : QVariant());
    }
}

void set_folder_row_open(QTableWidget* table, int row, const SpaceTree& tree, bool open) {
    QTableWidgetItem* item = table->item(row, 0);
    if (item == nullptr || item->data(OPEN_ROLE).toBool() == open) {
        return;
    }
    const QVariant stored = item->data(NODE_ROLE);
    if (open && (!stored.isValid() || !item->data(KIDS_ROLE).toBool())) {
        return;
    }
    const bool blocked = table->blockSignals(true);
    if (!open) {
        const int below = rows_below(table, row);
        for (int k = 0; k < below; ++k) {
            table->removeRow(row + 1);
        }
        item->setData(OPEN_ROLE, false);
        table->blockSignals(blocked);
        return;
    }
    const std::uint32_t node = stored.toUInt();
    const SpaceNode& folder = tree.node(node);
    const int level = item->data(LEVEL_ROLE).toInt() + 1;
    int at = row + 1;
    // The children are largest first already; only the folders among them become rows.
    for (std::uint32_t c = folder.first;
         c < folder.first + folder.count && at - row <= MAX_SUBFOLDERS; ++c) {
        if (tree.is_file(c)) {
            continue;
        }
        const SpaceNode& sub = tree.node(c);
        table->insertRow(at);
        QTableWidgetItem* name = SortItem::path(to_qstring(path_text(tree.path(c))));
        name->setText(to_qstring(path_text(tree.name(c))));
        name->setToolTip(name->data(Qt::UserRole).toString());
        name->setData(LEVEL_ROLE, level);
        name->setData(OPEN_ROLE, false);
        name->setData(KIDS_ROLE, has_subfolders(tree, c));
        name->setData(NODE_ROLE, c);
        table->setItem(at, 0, name);
        table->setItem(at, 1, SortItem::number(H(sub.bytes), sub.bytes));
        table->setItem(at, 2, SortItem::number(QString::number(sub.files), sub.files));
        QTableWidgetItem* share = SortItem::number(share_of(sub.bytes, folder.bytes), sub.bytes);
        share->setData(SHARE_ROLE, folder.bytes > 0 ? static_cast<double>(sub.bytes) /
                                                          static_cast<double>(folder.bytes)
                                                    : 0.0);
        table->setItem(at, 3, share);
        ++at;
    }
    item->setData(OPEN_ROLE, true);
    table->blockSignals(blocked);
}

void close_folder_rows(QTableWidget* table) {
    const bool blocked = table->blockSignals(true);
    for (int row = table->rowCount(); row-- > 0;) {
        QTableWidgetItem* item = table->item(row, 0);
        if (item == nullptr) {
            continue;
        }
        if (item->data(LEVEL_ROLE).toInt() > 0) {
            table->removeRow(row);
        } else {
            item->setData(OPEN_ROLE, false);
        }
    }
    table->blockSignals(blocked);
}

namespace {

// The arrow's square in a cell: `level` steps in from the cell's leading edge.
QRect arrow_box(const QRect& cell, Qt::LayoutDirection direction, int level) {
    const int step = FolderRowDelegate::STEP;
    const int from = step * level;
    if (direction == Qt::RightToLeft) {
        return {cell.right() - from - step + 1, cell.top(), step, cell.height()};
    }
    return {cell.left() + from, cell.top(), step, cell.height()};
}

QRect arrow_box(const QStyleOptionViewItem& option, int level) {
    return arrow_box(option.rect, option.direction, level);
}

} // namespace

namespace {

class RowKeys : public QObject {
public:
    RowKeys(QTableWidget* table, std::function<void(int)> toggle)
        : QObject(table), table_(table), viewport_(table->viewport()), toggle_(std::move(toggle)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A double click on an arrow is two clicks on it, not a double click on the row, which
        // would open the folder in the file manager.
        // The event's type first: while the table goes, its parts are no longer what they were.
        if (event->type() == QEvent::MouseButtonDblClick && watched == viewport_) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = table_->indexAt(at);
            return index.isValid() && index.column() == 0 && index.data(KIDS_ROLE).toBool() &&
                   arrow_box(table_->visualRect(index), table_->layoutDirection(),
                             index.data(LEVEL_ROLE).toInt())
                       .contains(at);
        }
        if (event->type() != QEvent::KeyPress || watched != table_) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const int row = table_->currentRow();
        const QTableWidgetItem* item = row >= 0 ? table_->item(row, 0) : nullptr;
        if (item == nullptr || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        const bool rtl = table_->layoutDirection() == Qt::RightToLeft;
        const int opens = rtl ? Qt::Key_Left : Qt::Key_Right;
        const int closes = rtl ? Qt::Key_Right : Qt::Key_Left;
        const bool open = item->data(OPEN_ROLE).toBool();
        if ((key->key() == opens || key->key() == Qt::Key_Plus) && !open &&
            item->data(KIDS_ROLE).toBool()) {
            toggle_(row);
            return true;
        }
        if ((key->key() == closes || key->key() == Qt::Key_Minus) && open) {
            toggle_(row);
            return true;
        }
        return false;
    }

private:
    QTableWidget* table_;
    QObject* viewport_;
    std::function<void(int)> toggle_;
};

} // namespace

void install_folder_row_keys(QTableWidget* table, std::function<void(int row)> toggle) {
    auto* keys = new RowKeys(table, std::move(toggle));
    table->installEventFilter(keys);
    table->viewport()->installEventFilter(keys);
}

FolderRowDelegate::FolderRowDelegate(QObject* parent, std::function<void(int row)> toggle)
    : PathDelegate(parent), toggle_(std::move(toggle)) {}

void FolderRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int level = index.data(LEVEL_ROLE).toInt();
    const int indent = STEP * (level + 1);
    // The cell's ground over its whole width, then the text after the indent.
    QStyleOptionViewItem ground = option;
    initStyleOption(&ground, index);
    ground.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &ground, painter, widget);
    QStyleOptionViewItem moved = option;
    if (option.direction == Qt::RightToLeft) {
        moved.rect.setRight(moved.rect.right() - indent);
    } else {
        moved.rect.setLeft(moved.rect.left() + indent);
    }
    PathDelegate::paint(painter, moved, index);
    if (!index.data(KIDS_ROLE).toBool()) {
        return;
    }
    const QRectF box = arrow_box(option, level);
    const QPointF centre = box.center();
    const qreal half = 3.5;
    QPointF points[3];
    if (index.data(OPEN_ROLE).toBool()) {
        points[0] = centre + QPointF(-half, -half / 2);
        points[1] = centre + QPointF(0, half / 2 + 1);
        points[2] = centre + QPointF(half, -half / 2);
    } else {
        // Pointing the way the text reads.
        const qreal way = option.direction == Qt::RightToLeft ? -1 : 1;
        points[0] = centre + QPointF(-way * half / 2, -half);
        points[1] = centre + QPointF(way * (half / 2 + 1), 0);
        points[2] = centre + QPointF(-way * half / 2, half);
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    painter->drawPolyline(points, 3);
    painter->restore();
}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QSize size = PathDelegate::sizeHint(option, index);
    size.rwidth() += STEP * (index.data(LEVEL_ROLE).toInt() + 1);
    return size;
}

bool FolderRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if ((event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick) &&
        index.data(KIDS_ROLE).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && arrow_box(option, index.data(LEVEL_ROLE).toInt())
                                                     .contains(mouse->position().toPoint())) {
            if (event->type() == QEvent::MouseButtonRelease && toggle_) {
                toggle_(index.row());
            }
            return true;
        }
    }
    return PathDelegate::editorEvent(event, model, option, index);
}

void ShareBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect cell = option.rect.adjusted(6, 0, -6, 0);
    const int bar_height = std::max(6, cell.height() / 3);
    const int top = cell.top() + (cell.height() - bar_height) / 2;
    QRect track(rtl ? cell.right() - BAR + 1 : cell.left(), top, BAR, bar_height);
    const double share = std::clamp(index.data(SHARE_ROLE).toDouble(), 0.0, 1.0);
    const int filled = static_cast<int>(share * BAR + 0.5);
    QRect fill = track;
    fill.setWidth(filled);
    if (rtl) {
        fill.moveRight(track.right());
    }
    QColor faint = opt.palette.color(QPalette::Text);
    faint.setAlpha(45);
    painter->save();
    painter->fillRect(track, faint);
    painter->fillRect(fill,
                      QColor(QString::fromLatin1(ACCENT.data(), static_cast<int>(ACCENT.size()))));
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    QRect words = cell;
    if (rtl) {
        words.setRight(track.left() - 6);
    } else {
        words.setLeft(track.right() + 6);
    }
    painter->drawText(words, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text);
    painter->restore();
}

QSize ShareBarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += BAR + 12;
    return size;
}

} // namespace ostrel
