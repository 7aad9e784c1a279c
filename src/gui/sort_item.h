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
            const int order = QString::compare(a, b, path_case());
            // Paths equal but for case (on Windows) still go in one fixed order.
            return order != 0 ? order < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
        }
        return whole != that->whole ? whole < that->whole : real < that->real;
    }

private:
    explicit SortItem(const QString& text) : QTableWidgetItem(text) {}

    bool by_text = false;
    std::int64_t whole = 0;
    double real = 0.0;
};

} // namespace ostrel
