// Shows paths in their own left-to-right order, also inside the right-to-left Arabic layout,
// where a bare "/srv/data" would otherwise be drawn as "srv/data/". Only the drawn text changes:
// the item's text and data stay the exact path.
#pragma once

#include <QChar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace ostrel {

class PathDelegate : public QStyledItemDelegate {
public:
    // every_row: every item shows a path. Otherwise only items whose text equals their
    // Qt::UserRole data (the stored path) are treated as paths, so headers keep their order.
    explicit PathDelegate(QObject* parent, bool every_row = false)
        : QStyledItemDelegate(parent), every_row(every_row) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.isEmpty()) {
            return;
        }
        if (every_row || option->text == index.data(Qt::UserRole).toString()) {
            // A left-to-right embedding: its segments keep their order, an Arabic folder name
            // within still reads right to left.
            option->text = QChar(0x202A) + option->text + QChar(0x202C);
        }
    }

private:
    bool every_row;
};

} // namespace ostrel
