// The duplicates view: one bold header row per shown group, its copies below it as member rows
// (see MemberItem). The tree keeps what its last fill found out about the groups it showed, so
// that those facts live and die with the rows they describe: a rebuild makes a new tree, a
// refill replaces them.
#pragma once

#include "core/types.h"

#include <QString>
#include <QTreeWidget>
#include <cstddef>
#include <optional>
#include <vector>

namespace ostrel {

class FolderSet;

struct FillFacts {
    // The list of groups the rows were made from, to tell whether it has changed since.
    const Group* groups = nullptr;
    std::size_t group_count = 0;
    // No path occurs twice among the members of all groups. Only then is every tick one
    // distinct path of one group, and the recount can go by positions alone.
    bool unique_paths = false;
    // Every shown group's copies have one size, as the duplicate search makes them; then a
    // group's ticked bytes are its tick count times that size.
    bool one_size = false;
    // The texts of the member rows' notes, in the language of the fill: the tag and the tool
    // tip of each note.
    QString note_tag[2];
    QString note_tip[2];

    bool describes(const std::vector<Group>& now) const {
        return groups == now.data() && group_count == now.size();
    }
};

class DuplicatesTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit DuplicatesTree(QWidget* parent = nullptr);

    // Replaces every row by the first `shown` of `groups`, each group's copies oldest first.
    // Copies in `guarded` and hard links carry a note beside their size. Emits no signal.
    void show_groups(const std::vector<Group>& groups, std::size_t shown, const FolderSet& guarded);

    // What the last fill found; null before the first.
    const FillFacts* facts() const { return last_fill_ ? &*last_fill_ : nullptr; }
    // Whether the rows are still the last fill's of these very groups, so that a member row's
    // position stands for its path.
    bool shows(const std::vector<Group>& groups) const {
        return last_fill_ && last_fill_->describes(groups);
    }

    // The position in `group` of the copy that `row` shows: the row's own when `by_position`
    // (see shows), else found by its path; group.size() when it is not in the group.
    static std::size_t member_of(const QTreeWidgetItem* row, const Group& group, bool by_position);

private:
    // Widens the size column for the notes whose bits are set in `notes`, measured once rather
    // than per row.
    void make_room_for_notes(unsigned notes);

    std::optional<FillFacts> last_fill_;
};

} // namespace ostrel
