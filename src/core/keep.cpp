#include "core/keep.h"

#include "core/paths.h"

#include <unordered_map>
#include <unordered_set>

namespace ostrel {

const FileInfo& choose_keep(const Group& group, std::string_view rule) {
    const FileInfo* best = &group.front();
    if (rule == "newest") {
        for (const FileInfo& f : group) {
            if (f.mtime > best->mtime) {
                best = &f;
            }
        }
    } else if (rule == "oldest") {
        for (const FileInfo& f : group) {
            if (f.mtime < best->mtime) {
                best = &f;
            }
        }
    } else {
        std::size_t best_length = code_points(best->path);
        for (const FileInfo& f : group) {
            const std::size_t length = code_points(f.path);
            if (length < best_length || (length == best_length && f.mtime < best->mtime)) {
                best = &f;
                best_length = length;
            }
        }
    }
    return *best;
}

std::vector<bool> rule_ticks(const Group& group, std::string_view rule, const FolderSet& guarded) {
    std::vector<bool> ticks(group.size(), false);
    if (group.empty()) {
        return ticks;
    }
    std::vector<bool> kept(group.size(), false);
    bool any_kept = false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        kept[i] = guarded.contains(group[i].path);
        any_kept = any_kept || kept[i];
    }
    if (!any_kept) {
        kept[static_cast<std::size_t>(&choose_keep(group, rule) - group.data())] = true;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        ticks[i] = !kept[i];
    }
    return ticks;
}

std::vector<TickChange> folder_ticks(const Group& group, const FolderSet& folder,
                                     FolderAction action, const FolderSet& guarded) {
    std::vector<TickChange> out(group.size(), TickChange::leave);
    std::vector<bool> here(group.size(), false);
    bool any_here = false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        here[i] = folder.contains(group[i].path);
        any_here = any_here || here[i];
    }
    if (!any_here) {
        return out;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        const bool guarded_copy = guarded.contains(group[i].path);
        if (action == FolderAction::tick_here) {
            if (here[i] && !guarded_copy) {
                out[i] = TickChange::tick;
            }
        } else if (here[i]) {
            out[i] = TickChange::untick;
        } else if (!guarded_copy) {
            out[i] = TickChange::tick;
        }
    }
    return out;
}

std::vector<path_text> safe_to_delete(const Group& group,
                                      const std::unordered_set<path_text>& selected) {
    std::vector<path_text> out;
    for (const FileInfo& f : group) {
        if (selected.count(f.path) != 0) {
            out.push_back(f.path);
        }
    }
    if (!out.empty() && out.size() == group.size()) {
        out.pop_back();
    }
    return out;
}

namespace {

// Files one trash operation handled, sorted into the result. Some trash operations report success
// for a file they left behind, so a success counts only once the file is gone from its folder.
void record_outcome(RecycleResult& result, const path_text& path, const path_text& native,
                    const std::optional<std::string>& failure) {
    if (failure) {
        result.failed.emplace_back(path, *failure);
        result.failed_codes.push_back(0);
    } else if (!_gone(native)) {
        result.failed.emplace_back(path, "the file is still in its folder after the move");
        result.failed_codes.push_back(0);
    } else {
        result.moved.push_back(path);
    }
}

// A batch's stop question from a recycle step: the step is asked before each move, as recycle()
// asks it, and not again once it said stop. `path` names the file of each index.
template <class PathOf>
std::function<bool()> stop_asking(const RecycleStep& step, std::size_t total, PathOf path) {
    return [step, total, path, go_on = true, next = std::size_t{0}]() mutable {
        if (go_on && step && next < total) {
            go_on = step(next, total, path(next));
        }
        ++next;
        return !go_on;
    };
}

} // namespace

RecycleResult recycle(const std::vector<path_text>& paths, const TrashOperation& trash,
                      const RecycleStep& step) {
    RecycleResult result;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const path_text& path = paths[i];
        if (step && !step(i, paths.size(), path)) {
            break;
        }
        const path_text native = normalise<path_char>(path, native_style);
        std::optional<std::string> failure;
        try {
            failure = trash(native);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        record_outcome(result, path, native, failure);
    }
    return result;
}

RecycleResult recycle_batched(const std::vector<path_text>& paths, const TrashBatch& trash,
                              const RecycleStep& step) {
    RecycleResult result;
    if (paths.empty()) {
        return result;
    }
    std::vector<path_text> native;
    native.reserve(paths.size());
    for (const path_text& path : paths) {
        native.push_back(normalise<path_char>(path, native_style));
    }
    const std::function<bool()> stop = stop_asking(
        step, paths.size(), [&](std::size_t i) -> const path_text& { return paths[i]; });
    const TrashOutcome done = [&](std::size_t index, const std::optional<std::string>& failure) {
        record_outcome(result, paths[index], native[index], failure);
    };
    try {
        trash(native, done, stop);
    } catch (const std::exception&) {
        // What was reported stands; the rest counts as not tried, and stays where it was.
    }
    return result;
}

RecycleResult recycle_checked(const MoveOrder& order, const CheckedBatch& trash,
                              const RecycleStep& step) {
    RecycleResult result;
    const std::vector<FileInfo>& files = order.files;
    if (files.empty()) {
        return result;
    }
    const std::function<bool()> stop = stop_asking(
        step, files.size(), [&](std::size_t i) -> const path_text& { return files[i].path; });
    const MoveReport done = [&](std::size_t index, const MoveOutcome& outcome) {
        const path_text& path = files[index].path;
        switch (outcome.fate) {
        case MoveFate::moved:
            record_outcome(result, path, normalise<path_char>(path, native_style), std::nullopt);
            break;
        case MoveFate::failed:
            result.failed.emplace_back(path, outcome.reason);
            result.failed_codes.push_back(outcome.code);
            break;
        case MoveFate::changed:
            result.changed.push_back(path);
            break;
        case MoveFate::same_file:
            result.put_back.push_back(path);
            break;
        }
    };
    try {
        trash(order, done, stop);
    } catch (const std::exception&) {
        // What was reported stands; the rest counts as not tried, and stays where it was.
    }
    return result;
}

MoveOrder move_order(const std::vector<path_text>& paths, const std::vector<Group>& groups,
                     const std::vector<FileInfo>& files, const std::vector<path_text>& roots,
                     std::vector<path_text>* unknown) {
    MoveOrder order;
    for (const path_text& root : roots) {
        order.roots.push_back(normalise<path_char>(root, native_style));
    }
    const std::unordered_set<path_text> going(paths.begin(), paths.end());
    // A file's record is its group's member where it is one: the identity of the hashed file.
    std::unordered_map<path_text, std::pair<const FileInfo*, std::size_t>> record;
    for (const Group& group : groups) {
        std::size_t stays = MoveOrder::NO_GROUP;
        for (const FileInfo& member : group) {
            if (going.count(member.path) == 0) {
                continue;
            }
            if (stays == MoveOrder::NO_GROUP) {
                stays = order.stays.size();
                auto& kept = order.stays.emplace_back();
                for (const FileInfo& other : group) {
                    if (going.count(other.path) == 0) {
                        kept.push_back(other);
                    }
                }
            }
            record.try_emplace(member.path, &member, stays);
        }
    }
    for (const FileInfo& file : files) {
        if (going.count(file.path) != 0) {
            record.try_emplace(file.path, &file, MoveOrder::NO_GROUP);
        }
    }
    for (const path_text& path : paths) {
        const auto found = record.find(path);
        if (found == record.end()) {
            if (unknown) {
                unknown->push_back(path);
            }
            continue;
        }
        order.files.push_back(*found->second.first);
        order.files.back().path = path;
        order.group.push_back(found->second.second);
    }
    return order;
}

bool still_scanned_file(const FileInfo& record, const std::optional<OnDisk>& now) {
    return now && now->regular && now->size == record.size && now->mtime == record.mtime &&
           (!record.id || *record.id == now->id);
}

MoveCheck check_before_move(const std::vector<path_text>& paths, const std::vector<Group>& groups,
                            const std::vector<FileInfo>& files, const DiskLook& look) {
    MoveCheck out;
    if (paths.empty()) {
        return out;
    }
    const std::unordered_set<path_text> going(paths.begin(), paths.end());
    // The record each path is checked against: the group member where there is one.
    std::unordered_map<path_text, const FileInfo*> record;
    std::unordered_map<path_text, std::vector<const Group*>> groups_of;
    for (const Group& group : groups) {
        bool involved = false;
        for (const FileInfo& member : group) {
            involved = involved || going.count(member.path) != 0;
        }
        if (!involved) {
            continue;
        }
        for (const FileInfo& member : group) {
            record.try_emplace(member.path, &member);
            if (going.count(member.path) != 0) {
                groups_of[member.path].push_back(&group);
            }
        }
    }
    for (const FileInfo& file : files) {
        if (going.count(file.path) != 0) {
            record.try_emplace(file.path, &file);
        }
    }
    // Each file looked at once, whether it goes or stays.
    std::unordered_map<path_text, bool> sound;
    auto is_sound = [&](const path_text& path) {
        auto [it, fresh] = sound.try_emplace(path, false);
        if (fresh) {
            const auto r = record.find(path);
            it->second = r != record.end() && still_scanned_file(*r->second, look(path));
        }
        return it->second;
    };
    std::unordered_map<const Group*, bool> keeps_a_copy;
    auto group_keeps = [&](const Group* group) {
        auto [it, fresh] = keeps_a_copy.try_emplace(group, false);
        if (fresh) {
            for (const FileInfo& member : *group) {
                if (going.count(member.path) == 0 && is_sound(member.path)) {
                    it->second = true;
                    break;
                }
            }
        }
        return it->second;
    };
    for (const path_text& path : paths) {
        bool ok = is_sound(path);
        if (const auto g = groups_of.find(path); ok && g != groups_of.end()) {
            for (const Group* group : g->second) {
                ok = ok && group_keeps(group);
            }
        }
        (ok ? out.cleared : out.held).push_back(path);
    }
    return out;
}

} // namespace ostrel
