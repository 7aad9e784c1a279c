#include "trash/recorded.h"

#include "core/paths.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>

namespace ostrel {

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TrashedFile trashed_of(const HistoryFile& row) {
    return {row.original, {row.landed, row.note}, row.id, row.size, row.root};
}

#ifdef _WIN32
constexpr path_char SEPARATOR = L'\\';
#else
constexpr path_char SEPARATOR = '/';
#endif

} // namespace

path_text deepest_root(const path_text& path, const std::vector<path_text>& roots) {
    path_text best;
    for (const path_text& given : roots) {
        path_text root = normalise<path_char>(given, native_style);
        while (root.size() > 1 && root.back() == SEPARATOR) {
            root.pop_back();
        }
        const bool holds = path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                           (path[root.size()] == SEPARATOR || root.back() == SEPARATOR);
        if (holds && root.size() > best.size()) {
            best = root;
        }
    }
    return best;
}

std::size_t RecordedTrash::move(const MoveOrder& order, const MoveReport& done,
                                const std::function<bool()>& stop) {
    cleanup_ = history_.begin(now_seconds());
    struct Row {
        std::int64_t id = 0;
        path_text meant; // where the file was meant to land
    };
    std::unordered_map<std::size_t, Row> rows;
    BatchHook hook;
    hook.before = [&](const std::vector<PlannedMove>& planned) {
        std::vector<HistoryFile> files;
        files.reserve(planned.size());
        for (const PlannedMove& p : planned) {
            HistoryFile f;
            f.original = p.path;
            f.root = deepest_root(p.path, order.roots);
            f.landed = p.landing.file;
            f.note = p.landing.note;
            f.size = p.size;
            f.mtime = p.mtime;
            f.id = p.id;
            files.push_back(std::move(f));
        }
        const std::vector<std::int64_t> ids = history_.add_moving(cleanup_, files);
        for (std::size_t i = 0; i < ids.size() && i < planned.size(); ++i) {
            rows[planned[i].index] = {ids[i], planned[i].landing.file};
        }
    };
    hook.after = [&](const std::vector<SettledMove>& settled) {
        // Only the files that did not land where they were meant to change their rows.
        std::vector<RowChange> changes;
        std::int64_t through = 0;
        for (const SettledMove& s : settled) {
            const auto row = rows.find(s.index);
            if (row == rows.end()) {
                continue;
            }
            through = std::max(through, row->second.id);
            RowChange change{row->second.id, std::nullopt, s.landing.file, s.landing.note};
            if (s.outcome && s.outcome->fate == MoveFate::moved) {
                if (s.landing.file == row->second.meant) {
                    rows.erase(row);
                    continue;
                }
                change.state = FileState::in_bin;
            } else if (s.outcome && s.outcome->fate == MoveFate::failed) {
                // A rename whose answer was unclear may still have taken the file: only a look
                // tells, and a file in the trash must never lose its row.
                TrashedFile look;
                look.landing = s.landing;
                const FileInfo& record = order.files[s.index];
                look.original = normalise<path_char>(record.path, native_style);
                look.size = record.size;
                look.id = record.id ? *record.id : FileId{};
                look.root = deepest_root(look.original, order.roots);
                if (record.id && trash_.where(look) == Whereabouts::in_trash) {
                    change.state = FileState::in_bin;
                }
            }
            changes.push_back(std::move(change));
            rows.erase(row);
        }
        history_.change(changes, cleanup_, through);
    };
#ifndef _WIN32
    // The rows of a batch go to disk with the batch's notes, in the trash's one flush.
    if (!history_.folder().empty()) {
        hook.flush_with = history_.folder();
        history_.set_flushed_by_caller(true);
    }
#endif
    const std::size_t tried = trash_.move(order, done, stop, hook);
    history_.set_flushed_by_caller(false);
    history_.end(cleanup_, now_seconds());
    return tried;
}

RestoreSummary RecordedTrash::restore(const std::vector<std::int64_t>& ids) {
    RestoreSummary summary;
    std::vector<HistoryFile> rows = history_.rows(ids);
    std::erase_if(rows, [](const HistoryFile& f) { return f.state != FileState::in_bin; });
    std::vector<TrashedFile> files;
    files.reserve(rows.size());
    for (const HistoryFile& row : rows) {
        files.push_back(trashed_of(row));
    }
    const std::vector<RestoreOutcome> outcomes = trash_.restore(files);
    std::vector<std::pair<std::int64_t, FileState>> states;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        switch (outcomes[i].fate) {
        case RestoreFate::restored:
            ++summary.restored;
            summary.restored_bytes += rows[i].size;
            states.emplace_back(rows[i].row, FileState::restored);
            break;
        case RestoreFate::gone:
            ++summary.gone;
            states.emplace_back(rows[i].row, FileState::gone);
            break;
        case RestoreFate::taken:
            ++summary.taken;
            break;
        case RestoreFate::failed:
            ++summary.failed;
            summary.failed_codes.push_back(outcomes[i].code);
            break;
        }
    }
    history_.set_state(states);
    return summary;
}

std::size_t RecordedTrash::settle() {
    const std::vector<HistoryFile> moving = history_.rows_in(FileState::moving);
    std::vector<RowChange> changes;
    std::set<std::int64_t> touched;
    for (const HistoryFile& row : moving) {
        RowChange change{row.row, std::nullopt, row.landed, row.note};
        switch (trash_.where(trashed_of(row))) {
        case Whereabouts::in_trash:
            change.state = FileState::in_bin;
            break;
        case Whereabouts::nowhere:
            change.state = FileState::gone;
            break;
        case Whereabouts::in_place:
            trash_.drop_stray_note(trashed_of(row));
            break; // it never went: no row
        }
        changes.push_back(std::move(change));
        touched.insert(row.cleanup);
    }
    if (!changes.empty()) {
        history_.change(changes);
    }
    for (const Cleanup& c : history_.cleanups()) {
        if (c.ended == 0.0 || touched.count(c.id) != 0) {
            history_.end(c.id, c.ended != 0.0 ? c.ended : now_seconds());
        }
    }
    return changes.size();
}

} // namespace ostrel
