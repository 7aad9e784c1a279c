// The rows of the duplicates view over the window's groups: one header row per shown group, its
// copies below it, oldest first. The model holds the one record of which copies are ticked, one
// entry per member of every group, those past the view's cap and those the filter hides alike,
// so that a tick costs one entry and a recount reads one vector.
#pragma once

#include "core/folders.h"
#include "core/keep.h"
#include "core/types.h"

#include <QAbstractItemModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ostrel {

// What the ticks would move: how many copies, their recorded bytes, and the bytes that really
// leave the disk.
struct Selection {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::int64_t freed = 0;

    Selection& operator+=(const Selection& other) {
        count += other.count;
        bytes += other.bytes;
        freed += other.freed;
        return *this;
    }
    Selection& operator-=(const Selection& other) {
        count -= other.count;
        bytes -= other.bytes;
        freed -= other.freed;
        return *this;
    }
};

// The bytes that moving the members of `group` marked in `going` would really free. A file
// leaves the disk only with its last name: a copy that shares its identity with one that stays
// frees nothing, and copies of one identity that go together free its size once. A copy without
// an identity is a file of its own.
std::int64_t freed_of(const Group& group, const std::vector<bool>& going);

class DuplicatesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The columns, in the order shown.
    enum Column { path_column, size_column, date_column, column_count };
    // A member row's stored path (column 0; empty on a header), and what a member row carries
    // beside its path.
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int KeptRole = Qt::UserRole + 1;
    static constexpr int ReasonRole = Qt::UserRole + 2;

    explicit DuplicatesModel(QObject* parent = nullptr);

    // Shows the first `cap` groups of `groups` that `filter` lets through (see set_filter), every
    // tick and reason cleared. `groups` must outlive the rows and not change until the next
    // reset. Copies in `guarded` and hard links carry a note beside their size.
    void reset(const std::vector<Group>& groups, std::size_t cap, const FolderSet& guarded,
               const QString& filter = {});

    // No rows, and no hold on the groups of the last reset: for a view that outlives them.
    void clear();

    // Rows whose path contains `text`, compared case-folded; a group is shown, whole, when any
    // of its copies matches. Empty: every group. Ticks are kept.
    void set_filter(const QString& text);
    const QString& filter() const { return filter_; }
    bool filtering() const { return !folded_filter_.isEmpty(); }

    // The groups the filter lets through, in group order; the first shown_count() have rows.
    const std::vector<std::size_t>& matching() const { return matching_; }
    std::size_t shown_count() const { return shown_; }
    std::size_t group_count() const { return groups_ != nullptr ? groups_->size() : 0; }
    bool matches(std::size_t group) const { return group < matched_.size() && matched_[group]; }
    // Whether the rows are those of this very list of groups.
    bool describes(const std::vector<Group>& groups) const {
        return groups_ == &groups && groups_data_ == groups.data() && group_total_ == groups.size();
    }

    // Ticks, by group and by member in group order.
    bool ticked(std::size_t group, std::size_t member) const {
        return ticks_[offsets_[group] + member] != 0;
    }
    std::size_t ticks_in(std::size_t group) const { return tick_counts_[group]; }
    // Sets the ticks of one group as `changes` says, member by member; `unmatched` for members
    // past its end.
    void change_ticks(std::size_t group, const std::vector<TickChange>& changes,
                      TickChange unmatched = TickChange::leave);
    void set_tick(std::size_t group, std::size_t member, bool on);

    // What the ticks would move, over every group; null when a path occurs twice among the
    // members, where only a count by paths is right.
    std::optional<Selection> selection() const;
    // The ticked copies of the groups that the filter hides.
    std::size_t hidden_ticks() const;
    // The ticked paths of one group that may go: never every member.
    std::vector<path_text> movable(std::size_t group) const;

    // A move left this copy behind: its row is tinted, the reason in its tool tip (empty: only
    // ticked).
    void set_reason(std::size_t group, std::size_t member, const QString& reason);

    // The row of a member, or of a group's header (member npos); invalid when not shown.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    QModelIndex index_of(std::size_t group, std::size_t member = npos, int column = 0) const;
    // The group and member a row shows; member npos on a header; nothing for an invalid index.
    std::optional<std::pair<std::size_t, std::size_t>> place(const QModelIndex& index) const;

    // The notes any shown row carries, as note bits.
    unsigned notes_shown() const { return notes_shown_; }
    // The tag texts of note bits, joined as a row shows them.
    QString note_text(unsigned notes, int role) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

signals:
    // A tick changed through setData: a click or a key on a row.
    void ticked_by_user(std::size_t group);

private:
    enum Note : unsigned char { in_protected = 1, hard_link = 2 };

    // The rows' order and notes of a group, made once it is first shown.
    void prepare(std::size_t group);
    // Puts the filter over the groups: which match, and which of them are shown.
    void apply_filter(bool within_last);
    // Every member's path as the rows show it, and folded as the filter compares it.
    void fold_paths();
    // Tells the view of a changed tick; then recounts a group's share of the selection after its
    // ticks changed, and redraws the copy that stays when that came or went (`was_every`: every
    // copy was ticked before).
    void tick_shown(std::size_t group, std::size_t member);
    void ticks_changed(std::size_t group, bool was_every);
    Selection count_group(std::size_t group) const;
    // Drawn as the copy that stays: every copy is ticked and this is the group's last.
    bool kept(std::size_t group, std::size_t member) const {
        const std::size_t size = (*groups_)[group].size();
        return tick_counts_[group] == size && member + 1 == size;
    }

    const std::vector<Group>* groups_ = nullptr;
    const Group* groups_data_ = nullptr;
    std::size_t group_total_ = 0;
    std::size_t cap_ = 0;
    FolderSet guarded_;

    // Entry offsets_[g] + m belongs to member m of group g, in group order.
    std::vector<std::size_t> offsets_;
    std::vector<unsigned char> ticks_;
    std::vector<std::size_t> tick_counts_;
    std::vector<Selection> counted_;
    Selection total_;
    bool unique_paths_ = true;
    // Per member: its position in group order for each shown row (rows_[offset + row]), its
    // notes; per group: whether those are made.
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> row_of_;
    std::vector<unsigned char> notes_;
    std::vector<bool> prepared_;
    // Per group: whether two of its copies are one file (-1: not yet looked at).
    mutable std::vector<signed char> linked_;
    unsigned notes_shown_ = 0;
    std::unordered_map<std::size_t, QString> reasons_;

    QString filter_;
    QString folded_filter_;
    std::vector<QString> paths_;
    std::vector<QString> folded_;
    std::vector<bool> matched_;
    std::vector<std::size_t> matching_;
    std::size_t shown_ = 0;
    // Per group: its header's row, or -1 when not shown.
    std::vector<int> shown_row_;

    QString note_tag_[2];
    QString note_tip_[2];
    QString kept_tip_;
    QString headers_[column_count];
};

} // namespace ostrel
