// A small tag at the trailing end of a row: the folder list's "protected" and "excluded" marks,
// the duplicates tree's notes beside a size. The tag text is item data of its own, so the
// shown text and the stored path stay exactly what they were.
#pragma once

#include "common/theme.h"
#include "gui/path_delegate.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

namespace ostrel {

// The role of a row's tag text (empty: no tag). Folder list rows hold their mark's name under
// MARK_ROLE and its shown label under TAG_ROLE.
inline constexpr int TAG_ROLE = Qt::UserRole + 10;
inline constexpr int MARK_ROLE = Qt::UserRole + 11;

class TagDelegate : public PathDelegate {
public:
    using PathDelegate::PathDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        PathDelegate::paint(painter, option, index);
        const QString tag = index.data(TAG_ROLE).toString();
        if (tag.isEmpty()) {
            return;
        }
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 8.0);
        font.setBold(true);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(tag) + 12;
        const int height = metrics.height() + 2;
        const QRect row = option.rect;
        const int top = row.top() + (row.height() - height) / 2;
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect box(rtl ? row.left() + 4 : row.right() - 4 - width, top, width, height);
        // Filled with the row's own background so a long path under it can't garble the tag. On
        // a light background the accent is too pale for text; its darker form reads.
        const QColor ground = option.palette.color(QPalette::Base);
        const std::string_view ink_name = ground.lightnessF() > 0.5 ? ACCENT_TEXT_LIGHT : ACCENT;
        const QColor accent(
            QString::fromLatin1(ink_name.data(), static_cast<qsizetype>(ink_name.size())));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(ground);
        painter->setPen(QPen(accent, 1.0));
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4.0, 4.0);
        painter->setFont(font);
        painter->setPen(accent);
        painter->drawText(box, Qt::AlignCenter, tag);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = PathDelegate::sizeHint(option, index);
        const QString tag = index.data(TAG_ROLE).toString();
        if (!tag.isEmpty()) {
            size.rwidth() += QFontMetrics(option.font).horizontalAdvance(tag) + 20;
        }
        return size;
    }
};

} // namespace ostrel
