// Cells of the largest-files and folder-size tables that sort by what they show: sizes, counts
// and shares by their number, dates by their time, paths by the platform's case rules.
#pragma once

#include "gui/qpath.h"

#include <QString>
#include <QTableWidgetItem>
#include <cstdint>

namespace ostrel {

// The table property that holds the column and order of the last sort: column * 2, plus 1 when
// descending. A fill removes it.
inline constexpr const char* SORTED_BY = "sorted_by";

class SortItem : public QTableWidgetItem {
public:
    // A path cell: the path as text and as the stored path under Qt::UserRole.
    static SortItem* path(const QString& path) {
        auto* item = new SortItem(path);
        item->setData(Qt::UserRole, path);
        item->by_text = true;
        return item;
    }
    // A cell that shows part of a path (a file's name, its folder) and sorts by that text, then
    // by the whole path for rows alike; the path is its tool tip.
    static SortItem* part(const QString& text, const QString& path) {
        auto* item = new SortItem(text);
        item->setToolTip(path);
        item->by_text = true;
        item->tie = path;
        return item;
    }
    // A cell shown as `text` that sorts by `whole`, then by `real`.
    static SortItem* number(const QString& text, std::int64_t whole, double real = 0.0) {
        auto* item = new SortItem(text);
        item->whole = whole;
        item->real = real;
        return item;
    }

    bool operator<(const QTableWidgetItem& other) const override {
        const auto* that = dynamic_cast<const SortItem*>(&other);
        if (that == nullptr) {
            return QTableWidgetItem::operator<(other);
        }
        if (by_text) {
            const QString a = text();
            const QString b = that->text();
            int order = QString::compare(a, b, path_case());
            if (order == 0) {
                order = QString::compare(tie, that->tie, path_case());
            }
            // Paths equal but for case (on Windows) still go in one fixed order.
            return order != 0 ? order < 0
                              : QString::compare(a + tie, b + that->tie, Qt::CaseSensitive) < 0;
        }
        return whole != that->whole ? whole < that->whole : real < that->real;
    }

    // Text first from A, numbers and dates first from the largest or latest.
    bool sorts_by_text() const { return by_text; }

private:
    explicit SortItem(const QString& text) : QTableWidgetItem(text) {}

    bool by_text = false;
    QString tie;
    std::int64_t whole = 0;
    double real = 0.0;
};

} // namespace ostrel
