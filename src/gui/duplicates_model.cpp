#include "gui/duplicates_model.h"

#include "common/format.h"
#include "core/links.h"
#include "gui/qpath.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_set>

namespace ostrel {

namespace {

const QColor KEPT_TINT(63, 185, 80, 60);
const QColor FAILED_TINT(255, 96, 80, 70);

// A row's internal id says whether it is a header, and for a member its header's row: the
// number 2 + 2 * header row, plus one for a member, spread over all bits by an odd factor. Qt
// hashes an index by its row, column and id added up: small ids of a few values would make the
// view's set of open groups and the model's persistent indexes hash into a few clustered
// buckets, which made opening every group take seconds.
constexpr quint64 SPREAD = 0x9E3779B97F4A7C15ULL;
constexpr quint64 inverse(quint64 odd) {
    quint64 x = odd; // Newton's step doubles the correct low bits: 5 steps make 64 of them.
    for (int i = 0; i < 5; ++i) {
        x *= 2 - odd * x;
    }
    return x;
}
constexpr quint64 UNSPREAD = inverse(SPREAD);
static_assert(SPREAD * UNSPREAD == 1);

quintptr header_id(int row) {
    return static_cast<quintptr>((2 + 2 * static_cast<quint64>(row)) * SPREAD);
}
quintptr member_id(int header_row) {
    return static_cast<quintptr>((3 + 2 * static_cast<quint64>(header_row)) * SPREAD);
}
bool is_header(const QModelIndex& index) {
    return ((static_cast<quint64>(index.internalId()) * UNSPREAD) & 1) == 0;
}
// The header row of a member's index.
std::size_t header_of(const QModelIndex& index) {
    return static_cast<std::size_t>((static_cast<quint64>(index.internalId()) * UNSPREAD - 3) / 2);
}

// Whether no path occurs twice among the members of all groups. A path repeats only when one
// file was recorded twice, as under two listed roots of which one holds the other.
bool paths_unique(const std::vector<Group>& groups, std::size_t members) {
    std::unordered_set<std::basic_string_view<path_char>> seen;
    seen.reserve(members);
    for (const Group& group : groups) {
        for (const FileInfo& member : group) {
            if (!seen.insert(member.path).second) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::int64_t freed_of(const Group& group, const std::vector<bool>& going) {
    std::int64_t freed = 0;
    // Groups are mostly a few copies, compared pairwise; a large one goes through sets.
    constexpr std::size_t PAIRWISE = 32;
    if (group.size() <= PAIRWISE) {
        for (std::size_t m = 0; m < group.size() && m < going.size(); ++m) {
            if (!going[m]) {
                continue;
            }
            bool shared = false;
            for (std::size_t k = 0; k < group.size() && !shared && group[m].id; ++k) {
                const bool counted_or_staying = k < m || k >= going.size() || !going[k];
                shared = k != m && counted_or_staying && group[k].id == group[m].id;
            }
            if (!shared) {
                freed += group[m].size;
            }
        }
        return freed;
    }
    std::unordered_set<FileId, FileIdHash> staying;
    for (std::size_t k = 0; k < group.size(); ++k) {
        if ((k >= going.size() || !going[k]) && group[k].id) {
            staying.insert(*group[k].id);
        }
    }
    std::unordered_set<FileId, FileIdHash> gone;
    for (std::size_t m = 0; m < group.size() && m < going.size(); ++m) {
        if (going[m] && (!group[m].id ||
                         (staying.count(*group[m].id) == 0 && gone.insert(*group[m].id).second))) {
            freed += group[m].size;
        }
    }
    return freed;
}

DuplicatesModel::DuplicatesModel(QObject* parent) : QAbstractItemModel(parent) {
    headers_[path_column] = T("col_file");
    headers_[size_column] = T("col_size");
    headers_[date_column] = T("col_modified");
    note_tag_[0] = T("mark_protected");
    note_tip_[0] = T("protected_tip");
    note_tag_[1] = T("hard_link");
    note_tip_[1] = T("hard_link_tip");
    kept_tip_ = T("kept_copy");
}

void DuplicatesModel::reset(const std::vector<Group>& groups, std::size_t cap,
                            const FolderSet& guarded, const QString& filter) {
    beginResetModel();
    filter_ = filter;
    folded_filter_ = filter.toCaseFolded();
    groups_ = &groups;
    groups_data_ = groups.data();
    group_total_ = groups.size();
    cap_ = cap;
    guarded_ = guarded;
    offsets_.assign(groups.size() + 1, 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        offsets_[g + 1] = offsets_[g] + groups[g].size();
    }
    const std::size_t members = offsets_.back();
    ticks_.assign(members, 0);
    tick_counts_.assign(groups.size(), 0);
    counted_.assign(groups.size(), Selection{});
    total_ = {};
    unique_paths_ = paths_unique(groups, members);
    rows_.assign(members, 0);
    row_of_.assign(members, 0);
    notes_.assign(members, 0);
    prepared_.assign(groups.size(), false);
    linked_.assign(groups.size(), -1);
    reasons_.clear();
    fold_paths();
    apply_filter(false);
    endResetModel();
}

void DuplicatesModel::clear() {
    static const std::vector<Group> none;
    reset(none, 0, FolderSet(), filter_);
}

void DuplicatesModel::set_filter(const QString& text) {
    const QString folded = text.toCaseFolded();
    filter_ = text;
    if (folded == folded_filter_) {
        return;
    }
    // A longer text can only match among what the shorter one matched: typing on narrows.
    const bool within = !folded_filter_.isEmpty() && folded.contains(folded_filter_);
    beginResetModel();
    folded_filter_ = folded;
    apply_filter(within);
    endResetModel();
}

void DuplicatesModel::fold_paths() {
    paths_.resize(offsets_.back());
    folded_.resize(offsets_.back());
    std::size_t k = 0;
    for (const Group& group : *groups_) {
        for (const FileInfo& member : group) {
            paths_[k] = to_qstring(member.path);
            // A path that folds to itself shares its text: most paths cost nothing twice.
            QString folded = paths_[k].toCaseFolded();
            folded_[k] = folded == paths_[k] ? paths_[k] : std::move(folded);
            ++k;
        }
    }
}

void DuplicatesModel::apply_filter(bool within_last) {
    const std::size_t count = group_count();
    if (folded_filter_.isEmpty()) {
        matching_.resize(count);
        std::iota(matching_.begin(), matching_.end(), std::size_t{0});
        matched_.assign(count, true);
    } else {
        std::vector<std::size_t> candidates;
        if (within_last) {
            candidates = std::move(matching_);
        } else {
            candidates.resize(count);
            std::iota(candidates.begin(), candidates.end(), std::size_t{0});
        }
        matching_.clear();
        matched_.assign(count, false);
        for (std::size_t g : candidates) {
            for (std::size_t k = offsets_[g]; k < offsets_[g + 1]; ++k) {
                if (folded_[k].contains(folded_filter_)) {
                    matching_.push_back(g);
                    matched_[g] = true;
                    break;
                }
            }
        }
    }
    shown_ = std::min(cap_, matching_.size());
    shown_row_.assign(count, -1);
    notes_shown_ = 0;
    for (std::size_t row = 0; row < shown_; ++row) {
        const std::size_t g = matching_[row];
        shown_row_[g] = static_cast<int>(row);
        prepare(g);
        for (std::size_t k = offsets_[g]; k < offsets_[g + 1]; ++k) {
            notes_shown_ |= notes_[k];
        }
    }
}

void DuplicatesModel::prepare(std::size_t g) {
    if (prepared_[g]) {
        return;
    }
    prepared_[g] = true;
    const Group& group = (*groups_)[g];
    const std::size_t first = offsets_[g];
    // Oldest copy first.
    auto* order = rows_.data() + first;
    std::iota(order, order + group.size(), std::uint32_t{0});
    std::stable_sort(order, order + group.size(), [&](std::uint32_t a, std::uint32_t b) {
        return group[a].mtime < group[b].mtime;
    });
    for (std::size_t row = 0; row < group.size(); ++row) {
        row_of_[first + order[row]] = static_cast<std::uint32_t>(row);
    }
    const std::vector<bool> linked = hard_linked(group);
    linked_[g] = std::any_of(linked.begin(), linked.end(), [](bool b) { return b; }) ? 1 : 0;
    for (std::size_t m = 0; m < group.size(); ++m) {
        // The folder test runs only when a folder is protected at all.
        const bool is_guarded = !guarded_.empty() && guarded_.contains(group[m].path);
        notes_[first + m] = static_cast<unsigned char>((is_guarded ? in_protected : 0) |
                                                       (linked[m] ? hard_link : 0));
    }
}

void DuplicatesModel::change_ticks(std::size_t g, const std::vector<TickChange>& changes,
                                   TickChange unmatched) {
    const std::size_t size = (*groups_)[g].size();
    const bool was_every = tick_counts_[g] == size;
    bool changed = false;
    for (std::size_t m = 0; m < size; ++m) {
        const TickChange change = m < changes.size() ? changes[m] : unmatched;
        if (change == TickChange::leave) {
            continue;
        }
        const unsigned char on = change == TickChange::tick ? 1 : 0;
        unsigned char& tick = ticks_[offsets_[g] + m];
        if (tick != on) {
            tick = on;
            tick_counts_[g] += on != 0 ? 1 : static_cast<std::size_t>(-1);
            changed = true;
            tick_shown(g, m);
        }
    }
    if (changed) {
        ticks_changed(g, was_every);
    }
}

void DuplicatesModel::set_tick(std::size_t g, std::size_t m, bool on) {
    unsigned char& tick = ticks_[offsets_[g] + m];
    if ((tick != 0) == on) {
        return;
    }
    const bool was_every = tick_counts_[g] == (*groups_)[g].size();
    tick = on ? 1 : 0;
    tick_counts_[g] += on ? 1 : static_cast<std::size_t>(-1);
    tick_shown(g, m);
    ticks_changed(g, was_every);
}

void DuplicatesModel::tick_shown(std::size_t g, std::size_t m) {
    // One index at a time: the tree finds a changed range's rows one by one among all its rows,
    // but a single row near the one it found last.
    if (shown_row_[g] >= 0) {
        const QModelIndex row = index_of(g, m);
        emit dataChanged(row, row, {Qt::CheckStateRole});
    }
}

void DuplicatesModel::ticks_changed(std::size_t g, bool was_every) {
    total_ -= counted_[g];
    counted_[g] = count_group(g);
    total_ += counted_[g];
    const std::size_t size = (*groups_)[g].size();
    if (was_every != (tick_counts_[g] == size) && shown_row_[g] >= 0 && size != 0) {
        // The copy drawn as the one that stays came or went.
        const QModelIndex kept = index_of(g, size - 1);
        emit dataChanged(kept, kept.siblingAtColumn(column_count - 1));
    }
}

Selection DuplicatesModel::count_group(std::size_t g) const {
    Selection out;
    const std::size_t ticked = tick_counts_[g];
    if (ticked == 0) {
        return out;
    }
    const Group& group = (*groups_)[g];
    const unsigned char* ticks = ticks_.data() + offsets_[g];
    // Every copy ticked: the last one in group order stays.
    const std::size_t going_to = ticked == group.size() ? group.size() - 1 : group.size();
    for (std::size_t m = 0; m < going_to; ++m) {
        if (ticks[m] != 0) {
            ++out.count;
            out.bytes += group[m].size;
        }
    }
    if (linked_[g] < 0) {
        const std::vector<bool> linked = hard_linked(group);
        linked_[g] = std::any_of(linked.begin(), linked.end(), [](bool b) { return b; }) ? 1 : 0;
    }
    if (linked_[g] == 0) {
        out.freed = out.bytes;
        return out;
    }
    std::vector<bool> going(group.size(), false);
    for (std::size_t m = 0; m < going_to; ++m) {
        going[m] = ticks[m] != 0;
    }
    out.freed = freed_of(group, going);
    return out;
}

std::optional<Selection> DuplicatesModel::selection() const {
    if (!unique_paths_) {
        return std::nullopt;
    }
    return total_;
}

std::size_t DuplicatesModel::hidden_ticks() const {
    std::size_t hidden = 0;
    for (std::size_t g = 0; g < tick_counts_.size(); ++g) {
        if (!matched_[g]) {
            hidden += tick_counts_[g];
        }
    }
    return hidden;
}

std::vector<path_text> DuplicatesModel::movable(std::size_t g) const {
    if (tick_counts_[g] == 0) {
        return {};
    }
    const Group& group = (*groups_)[g];
    std::unordered_set<path_text> chosen;
    for (std::size_t m = 0; m < group.size(); ++m) {
        if (ticked(g, m)) {
            chosen.insert(group[m].path);
        }
    }
    return safe_to_delete(group, chosen);
}

void DuplicatesModel::set_reason(std::size_t g, std::size_t m, const QString& reason) {
    if (reason.isEmpty()) {
        return;
    }
    reasons_[offsets_[g] + m] = reason;
    const QModelIndex row = index_of(g, m);
    if (row.isValid()) {
        emit dataChanged(row, row.siblingAtColumn(column_count - 1));
    }
}

QModelIndex DuplicatesModel::index_of(std::size_t g, std::size_t member, int column) const {
    if (g >= shown_row_.size() || shown_row_[g] < 0) {
        return {};
    }
    const int header = shown_row_[g];
    if (member == npos) {
        return createIndex(header, column, header_id(header));
    }
    if (member >= (*groups_)[g].size()) {
        return {};
    }
    return createIndex(static_cast<int>(row_of_[offsets_[g] + member]), column, member_id(header));
}

std::optional<std::pair<std::size_t, std::size_t>>
DuplicatesModel::place(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return std::nullopt;
    }
    if (is_header(index)) {
        return std::pair{matching_[static_cast<std::size_t>(index.row())], npos};
    }
    const std::size_t g = matching_[header_of(index)];
    return std::pair{
        g, static_cast<std::size_t>(rows_[offsets_[g] + static_cast<std::size_t>(index.row())])};
}

QString DuplicatesModel::note_text(unsigned notes, int role) const {
    QStringList parts;
    for (int bit = 0; bit < 2; ++bit) {
        if ((notes & (1u << bit)) != 0) {
            parts << (role == TAG_ROLE ? note_tag_[bit] : note_tip_[bit]);
        }
    }
    return role == TAG_ROLE ? parts.join(QStringLiteral(" \u00B7 "))
                            : parts.join(QLatin1Char('\n'));
}

int DuplicatesModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(shown_);
    }
    if (!is_header(parent) || parent.column() != 0) {
        return 0;
    }
    return static_cast<int>((*groups_)[matching_[static_cast<std::size_t>(parent.row())]].size());
}

int DuplicatesModel::columnCount(const QModelIndex&) const {
    return column_count;
}

bool DuplicatesModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QModelIndex DuplicatesModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= column_count) {
        return {};
    }
    if (!parent.isValid()) {
        return static_cast<std::size_t>(row) < shown_ ? createIndex(row, column, header_id(row))
                                                      : QModelIndex();
    }
    if (row >= rowCount(parent)) {
        return {};
    }
    return createIndex(row, column, member_id(parent.row()));
}

QModelIndex DuplicatesModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || is_header(child)) {
        return {};
    }
    const auto row = static_cast<int>(header_of(child));
    return createIndex(row, 0, header_id(row));
}

QVariant DuplicatesModel::data(const QModelIndex& index, int role) const {
    const auto at = place(index);
    if (!at) {
        return {};
    }
    const auto [g, m] = *at;
    const Group& group = (*groups_)[g];
    const int column = index.column();
    if (m == npos) {
        if (column != path_column) {
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        }
        if (role == Qt::DisplayRole) {
            const auto members = static_cast<long long>(group.size());
            const std::int64_t size = group.empty() ? 0 : group.front().size;
            return T("group_title",
                     {{"n", members}, {"size", human(size)}, {"w", human(size * (members - 1))}});
        }
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    const FileInfo& member = group[m];
    const std::size_t entry = offsets_[g] + m;
    const bool is_kept = kept(g, m);
    const auto reason = reasons_.find(entry);
    if (role == Qt::BackgroundRole) {
        if (is_kept) {
            return QBrush(KEPT_TINT);
        }
        return reason != reasons_.end() ? QVariant(QBrush(FAILED_TINT)) : QVariant();
    }
    switch (column) {
    case path_column:
        switch (role) {
        case Qt::DisplayRole:
        case PathRole:
            return paths_[entry];
        case Qt::ToolTipRole:
            if (is_kept) {
                return kept_tip_;
            }
            return reason != reasons_.end() ? reason->second : paths_[entry];
        case Qt::CheckStateRole:
            return ticks_[entry] != 0 ? Qt::Checked : Qt::Unchecked;
        case Qt::FontRole:
            if (is_kept) {
                QFont font;
                font.setItalic(true);
                return font;
            }
            return {};
        case KeptRole:
            return is_kept ? QVariant(true) : QVariant();
        case ReasonRole:
            return reason != reasons_.end() ? QVariant(reason->second) : QVariant();
        default:
            return {};
        }
    case size_column:
        if (role == Qt::DisplayRole) {
            return H(member.size);
        }
        if ((role == TAG_ROLE || role == Qt::ToolTipRole) && notes_[entry] != 0) {
            return note_text(notes_[entry], role);
        }
        return {};
    case date_column:
        return role == Qt::DisplayRole ? QVariant(QString::fromStdString(when(member.mtime)))
                                       : QVariant();
    default:
        return {};
    }
}

bool DuplicatesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto at = place(index);
    if (!at || at->second == npos || role != Qt::CheckStateRole || index.column() != path_column) {
        return false;
    }
    set_tick(at->first, at->second, value.toInt() == Qt::Checked);
    emit ticked_by_user(at->first);
    return true;
}

Qt::ItemFlags DuplicatesModel::flags(const QModelIndex& index) const {
    const auto at = place(index);
    if (!at) {
        return Qt::NoItemFlags;
    }
    if (at->second == npos) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable |
           (index.column() == path_column ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
}

QVariant DuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= column_count) {
        return {};
    }
    return headers_[section];
}

} // namespace ostrel
