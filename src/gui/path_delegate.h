// Shows paths in their own left-to-right order, also inside the right-to-left Arabic layout,
// where a bare "/srv/data" would otherwise be drawn as "srv/data/". Only the drawn text changes:
// the item's text and data stay the exact path.
#pragma once

#include "gui/bidi.h"

#include <QChar>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QWidget>

namespace ostrel {

class PathDelegate : public QStyledItemDelegate {
public:
    // every_row: every item shows a path. Otherwise only items whose text equals their
    // Qt::UserRole data (the stored path) are treated as paths, so headers keep their order.
    explicit PathDelegate(QObject* parent, bool every_row = false)
        : QStyledItemDelegate(parent), every_row(every_row) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!opt.features.testFlag(QStyleOptionViewItem::HasCheckIndicator)) {
            return;
        }
        // The style outlines an empty tick box in a shade of the window colour, which all but
        // vanishes on the dark theme's background. Ring it in the text colour, faded, so it
        // follows either theme.
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style == nullptr) {
            return;
        }
        const QRect box =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        if (!box.isValid()) {
            return;
        }
        QColor ring = opt.palette.color(QPalette::Text);
        ring.setAlpha(150);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(ring, 1.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
        painter->restore();
    }

    // The text as drawn: a path wrapped in a left-to-right embedding, anything else unchanged.
    QString shown_text(const QModelIndex& index) const {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty() || (!every_row && text != index.data(Qt::UserRole).toString())) {
            return text;
        }
        return ltr_path(text);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!option->text.isEmpty()) {
            option->text = shown_text(index);
        }
    }

private:
    bool every_row;
};

} // namespace ostrel
