// The duplicates view: one bold header row per shown group, its copies below it as member rows,
// over a DuplicatesModel that it owns.
#pragma once

#include "core/types.h"
#include "gui/duplicates_model.h"

#include <QTreeView>
#include <cstddef>
#include <vector>

namespace ostrel {

class FolderSet;

class DuplicatesTree : public QTreeView {
    Q_OBJECT
public:
    explicit DuplicatesTree(QWidget* parent = nullptr);

    DuplicatesModel& rows() { return *model_; }
    const DuplicatesModel& rows() const { return *model_; }

    // Shows the first `cap` of `groups` that `filter` lets through, every group open, every
    // tick cleared.
    void show_groups(const std::vector<Group>& groups, std::size_t cap, const FolderSet& guarded,
                     const QString& filter);
    // Shows the groups that `text` matches (see DuplicatesModel::set_filter), every group open.
    void set_filter(const QString& text);

private:
    // Opens every group and widens the size column for the notes the rows carry, measured once
    // rather than per row.
    void after_reset();

    DuplicatesModel* model_;
};

} // namespace ostrel
